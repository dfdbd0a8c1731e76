//===- win32_text.cpp - UTF-8, UTF-16 and command lines on Windows --------===//

#include "tests/common/kvtest_win32.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace kvtest {

std::wstring wide(const std::string &text) {
  if (text.empty())
    return {};
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring out(size_t(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), length);
  return out;
}

std::string utf8(const std::wstring &text) {
  if (text.empty())
    return {};
  // Sized, then converted, as in wide().
  int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                   nullptr, nullptr);
  std::string out(size_t(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), length, nullptr,
                      nullptr);
  return out;
}

std::wstring command_line(const std::vector<std::string> &arguments) {
  std::wstring line;
  for (const std::string &argument : arguments) {
    if (!line.empty())
      line += L' ';
    std::wstring text = wide(argument);
    if (!text.empty() && text.find_first_of(L" \t\"") == std::wstring::npos) {
      line += text;
      continue;
    }
    // Backslashes count only before a quote: doubled there (and before the
    // closing quote), a quote inside gets one of its own.
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : text) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      // For example, a\"b becomes "a\\\"b": one backslash before a quote gives 2·1+1 = 3.
      line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
      backslashes = 0;
      line += c;
    }
    // Trailing backslashes are doubled so that the closing quote stays a quote.
    line.append(2 * backslashes, L'\\');
    line += L'"';
  }
  return line;
}

} // namespace kvtest
