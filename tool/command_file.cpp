//===- command_file.cpp - Tokens of an @command file -----------------------===//

#include "tool/command_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/memory.h"

namespace {

// Token buffers start this large and grow by the same step.
constexpr uint32_t kTokenStep = 80;
// How much of an unterminated quoted section the error message shows.
constexpr size_t kQuoteExcerpt = 30;

struct TokenBuffer {
  char *text;
  uint32_t length;    // characters stored; text[length] is always writable
  uint32_t capacity;
};

// White space as the C locale's isspace knows it, whatever locale the
// process may have set.
bool is_white(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// getc with the line-end translation of a text-mode stream: a carriage
// return directly before a newline is dropped. Command files written on
// Windows then read the same everywhere, inside quotes too, where a stray
// "\r" would otherwise end up in a file name. A lone carriage return stays.
int next_char(FILE *stream) {
  int c = getc(stream);
  if (c == '\r') {
    int following = getc(stream);
    if (following == '\n')
      return '\n';
    if (following != EOF)
      ungetc(following, stream);
  }
  return c;
}

// Appends c, growing the buffer as soon as it is full so that the
// terminating NUL always has room.
void store(TokenBuffer &token, int c) {
  token.text[token.length++] = static_cast<char>(c);
  if (token.length >= token.capacity) {
    token.capacity += kTokenStep;
    token.text = static_cast<char *>(xrealloc(token.text, token.capacity));
  }
}

// Skips the rest of the line, its newline included.
void skip_line_comment(FILE *stream) {
  int c;
  do
    c = next_char(stream);
  while (c != EOF && c != '\n');
}

// Skips a block comment whose opening "/*" has been read, up to and
// including the first "*/"; the opening asterisk cannot close it. False
// when the file ends first.
bool skip_block_comment(FILE *stream) {
  bool after_asterisk = false;
  for (;;) {
    int c = next_char(stream);
    if (c == EOF)
      return false;
    if (after_asterisk && c == '/')
      return true;
    after_asterisk = c == '*';
  }
}

// A hash inside a token like -D#x or a-b#c belongs to an option or name;
// it starts a comment when no dash precedes it within the current word.
bool hash_starts_comment(const TokenBuffer &token) {
  for (uint32_t i = token.length; i-- > 0;) {
    if (token.text[i] == '-')
      return false;
    if (is_white(static_cast<unsigned char>(token.text[i])))
      return true;
  }
  return true;
}

// The message for a quoted section that the file ends inside: the first
// line, then up to 30 characters of the section from where it starts.
std::string unterminated_quote_message(TokenBuffer &token, uint32_t start) {
  token.text[token.length] = '\0';
  std::string message = ">> Unterminated quote in command file; aborting\n";

  const char *quoted = token.text + start;
  // A quote opened at the very end of the last line shows nothing useful.
  if (strcmp(quoted, "\n") == 0)
    return message;

  size_t excerpt = strnlen(quoted, kQuoteExcerpt);
  while (excerpt > 0 && quoted[excerpt - 1] == '\n')
    --excerpt;

  message += "   Quote starts at ";
  if (excerpt == 0 || quoted[0] != '"')
    message += '"';
  for (size_t i = 0; i < excerpt; ++i) {
    if (quoted[i] == '\t')
      message += "\\t";
    else if (quoted[i] == '\n')
      message += "\\n";
    else
      message += quoted[i];
  }
  message += '\n';
  return message;
}

// Reads a quoted section whose opening double quote has been read. White
// space and comment characters are ordinary here, and the section may span
// lines; backslash escapes a double quote, a backslash or a NUL byte. The
// quotes themselves are not stored. False, with the message, when the file
// ends inside the section.
bool read_quoted_section(FILE *stream, TokenBuffer &token, std::string *syntax_error) {
  const uint32_t start = token.length;
  bool after_backslash = false;
  for (int c = next_char(stream); c != '"' || after_backslash;
       c = next_char(stream)) {
    if (c == EOF) {
      *syntax_error = unterminated_quote_message(token, start);
      return false;
    }
    if (after_backslash && (c == '"' || c == '\\' || c == '\0')) {
      token.text[token.length - 1] = static_cast<char>(c);
      after_backslash = false;
    } else {
      store(token, c);
      after_backslash = c == '\\';
    }
  }
  return true;
}

} // namespace

char *read_command_token(FILE *stream, std::string *syntax_error) {
  syntax_error->clear();
  if (!stream)
    return nullptr;

  TokenBuffer token{static_cast<char *>(xmalloc(kTokenStep)), 0, kTokenStep};
  // Set right after a backslash was stored outside quotes, so that the next
  // character can replace it.
  bool escape_pending = false;

  for (int c = next_char(stream); c != EOF; c = next_char(stream)) {
    bool backslash_stored = false;
    if (c == '*' && token.length > 0 && token.text[token.length - 1] == '/') {
      // The slash was the comment's opening; the token goes on after it.
      --token.length;
      if (!skip_block_comment(stream)) {
        *syntax_error = ">> Unterminated comment in command file; aborting!\n";
        free(token.text);
        return nullptr;
      }
    } else if (escape_pending && (c == '"' || c == '\\' || c == '\0')) {
      token.text[token.length - 1] = static_cast<char>(c);
    } else if (c == '\\') {
      store(token, c);
      backslash_stored = true;
    } else if (c == ';' || (c == '#' && hash_starts_comment(token))) {
      // The comment swallows its newline, so the token may go on with the
      // next line's text.
      skip_line_comment(stream);
    } else if (c == '"') {
      if (!read_quoted_section(stream, token, syntax_error)) {
        free(token.text);
        return nullptr;
      }
    } else if (is_white(c)) {
      if (token.length > 0)
        break;
    } else {
      store(token, c);
    }
    escape_pending = backslash_stored;
  }

  if (token.length == 0) {
    free(token.text);
    return nullptr;
  }
  token.text[token.length] = '\0';
  return token.text;
}
