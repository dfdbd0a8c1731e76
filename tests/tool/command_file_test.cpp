//===- command_file_test.cpp - Tokens of an @command file ------------------===//

#include "tool/command_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Tokens = std::vector<std::string>;

// A temporary stream holding contents, positioned at its start.
FILE *stream_with(const std::string &contents) {
  // tmpfile gives an anonymous file that goes away when closed; on failure nullptr is returned.
  FILE *stream = tmpfile();
  if (!stream)
    return nullptr;
  // Writes every byte, then rewinds so the tokenizer reads from the first one.
  fwrite(contents.data(), 1, contents.size(), stream);
  rewind(stream);
  return stream;
}

// Every token of contents, up to the end or a syntax error, whose message
// goes to *syntax_error.
Tokens read_all(const std::string &contents, std::string *syntax_error = nullptr) {
  FILE *stream = stream_with(contents);
  Tokens tokens;
  std::string error;
  // Each token is a heap string that is copied and then freed. A null result ends the loop both at
  // end of input and on a syntax error, and error says which.
  while (char *token = read_command_token(stream, &error)) {
    // The token is copied as a C string, so anything after an embedded NUL is lost; the escaped
    // NUL case depends on this.
    tokens.push_back(token);
    free(token);
  }
  fclose(stream);
  // Tokens read before a syntax error are still returned along with the message.
  if (syntax_error)
    *syntax_error = error;
  return tokens;
}

struct TokenCase {
  const char *what;
  std::string contents;
  Tokens tokens;
};

// std::string literals that may hold NUL bytes.
using namespace std::string_literals;

const TokenCase kTokenCases[] = {
    {"empty file", "", {}},
    {"white space only", " \t\n\v\f\r\n", {}},
    {"comments only", "; line\n# hash\n/* block */\n  ;last", {}},
    {"plain request", "r lib.a one.o\n\ttwo.o\n", {"r", "lib.a", "one.o", "two.o"}},
    {"no newline at the end", "abc", {"abc"}},

    // A comment swallows its newline, so the next line continues the token.
    {"line comment joins lines", "abc;note\ndef\n", {"abcdef"}},
    {"space ends token before comment", "abc ;note\ndef\n", {"abc", "def"}},
    {"line comment at end of file", "abc;note", {"abc"}},

    {"block comment inside token", "ab/*x*/cd", {"abcd"}},
    {"slash asterisk slash does not close", "a/*/b*/c", {"ac"}},
    {"empty block comment", "a/**/b", {"ab"}},
    {"asterisks before close", "a/***/b", {"ab"}},
    {"leading block comment", "/* x */ abc", {"abc"}},
    {"slash ending a quote opens comment", "\"x/\"*c*/d", {"xd"}},

    {"hash without dash is comment", "abc#x y\n def", {"abc", "def"}},
    {"hash after dash is kept", "a-b#c -D#x", {"a-b#c", "-D#x"}},
    {"hash at token start is comment", "#x\nab", {"ab"}},
    {"dash in quoted text keeps hash", "\"a -b\"#c\nd", {"a -b#c", "d"}},
    {"quoted space before hash makes comment", "\"a- b\"#c\nd", {"a- bd"}},

    {"backslash before letter kept", "a\\b", {"a\\b"}},
    {"two backslashes give one", "a\\\\b", {"a\\b"}},
    {"escaped quote is literal", "a\\\"b c", {"a\"b", "c"}},
    {"quote after escaped backslash opens", "\\\\\"x y\"", {"\\x y"}},
    {"escaped NUL ends the string", "a\\\0b c"s, {"a", "c"}},

    {"escaped quote inside quotes", "\"a\\\"b\"", {"a\"b"}},
    {"escaped backslash then closing quote", "\"a\\\\\"b", {"a\\b"}},
    {"backslash before letter inside quotes", "\"a\\b\"", {"a\\b"}},
    {"empty quotes make no token", "\"\" x \"\"", {"x"}},
    {"empty quotes inside token", "a\"\"b", {"ab"}},
    {"quoted and unquoted joined", "ab\"c d\"e", {"abc de"}},
    {"quoted text spans lines", "\"multi\nline\"", {"multi\nline"}},
    {"comment characters inside quotes", "\"a;b#c/*d*/\"", {"a;b#c/*d*/"}},

    // Line ends written on Windows read as plain newlines, in quotes too.
    {"CRLF line ends", "r\r\nlib\r\n\"a\r\nb\"\r\n", {"r", "lib", "a\nb"}},
    {"lone CR in quotes kept", "\"a\rb\"", {"a\rb"}},
    {"lone CR outside quotes separates", "a\rb", {"a", "b"}},

    // Tokens longer than the first buffer grow it.
    {"long token", std::string(200, 'x'), {std::string(200, 'x')}},
    {"long quoted token", "\"" + std::string(159, 'q') + " \"z",
     {std::string(159, 'q') + " z"}},
};

// The error string is primed with text so the test proves that a read without a syntax error
// clears it to empty.
TEST(CommandFileTest, tokens_of_each_case) {
  for (const TokenCase &c : kTokenCases) {
    std::string syntax_error = "(not cleared)";
    EXPECT_EQ(read_all(c.contents, &syntax_error), c.tokens) << c.what;
    EXPECT_EQ(syntax_error, "") << c.what;
  }
}

// A null stream yields no token and sets no message.
TEST(CommandFileTest, null_stream_gives_no_token) {
  std::string syntax_error;
  EXPECT_EQ(read_command_token(nullptr, &syntax_error), nullptr);
  EXPECT_EQ(syntax_error, "");
}

TEST(CommandFileTest, reading_stops_after_the_token) {
  // The white space after a token is consumed, nothing further: the next
  // call starts where the previous one stopped.
  FILE *stream = stream_with("one two");
  std::string syntax_error;
  // After "one" only the separating space is consumed, so the stream's next character is the t of
  // "two".
  char *first = read_command_token(stream, &syntax_error);
  EXPECT_STREQ(first, "one");
  EXPECT_EQ(getc(stream), 't');
  free(first);
  fclose(stream);
}

const char kUnterminatedComment[] =
    ">> Unterminated comment in command file; aborting!\n";
const char kUnterminatedQuote[] =
    ">> Unterminated quote in command file; aborting\n";

struct SyntaxErrorCase {
  const char *what;
  std::string contents;
  std::string err;
};

// The excerpt holds up to 30 stored characters after the quote. For example, "hello", a tab,
// "world and more text beyo" is 5+1+24 = 30, with the tab printed as two characters. Trailing
// newlines are dropped, and the excerpt stops at a NUL.
const SyntaxErrorCase kSyntaxErrorCases[] = {
    {"comment open at end of file", "abc /* never closed",
     kUnterminatedComment},
    {"slash asterisk slash", "/*/", kUnterminatedComment},
    {"comment opened in a later token", "a b/*", kUnterminatedComment},

    // The excerpt: 30 stored characters, tab and newline spelt out.
    {"excerpt cut at 30", "r \"hello\tworld and more text beyond\n",
     std::string(kUnterminatedQuote) +
         "   Quote starts at \"hello\\tworld and more text beyo\n"},
    {"excerpt starts at the quote", "abc\"def",
     std::string(kUnterminatedQuote) + "   Quote starts at \"def\n"},
    {"inner newline shown", "\"a\nb\n",
     std::string(kUnterminatedQuote) + "   Quote starts at \"a\\nb\n"},
    {"trailing newlines dropped", "\"abc\n\n\n",
     std::string(kUnterminatedQuote) + "   Quote starts at \"abc\n"},
    {"quote of only a newline", "x \"\n", kUnterminatedQuote},
    {"quote of two newlines", "\"\n\n",
     std::string(kUnterminatedQuote) + "   Quote starts at \"\n"},
    {"quote at end of file", "x \"",
     std::string(kUnterminatedQuote) + "   Quote starts at \"\n"},
    {"excerpt beginning with a quote", "\"\\\"quoted",
     std::string(kUnterminatedQuote) + "   Quote starts at \"quoted\n"},
    {"excerpt stops at NUL", "\"ab\0cd"s,
     std::string(kUnterminatedQuote) + "   Quote starts at \"ab\n"},
};

// The front end prints the message and exits with 255 (the end-to-end
// tests see that); the tokenizer only gives the message.
TEST(CommandFileTest, syntax_errors_give_their_message) {
  // Every case is read to its end, and only the message is checked, not the tokens.
  for (const SyntaxErrorCase &c : kSyntaxErrorCases) {
    std::string syntax_error;
    read_all(c.contents, &syntax_error);
    EXPECT_EQ(syntax_error, c.err) << c.what;
  }
}

TEST(CommandFileTest, tokens_before_a_syntax_error_are_read) {
  std::string syntax_error;
  // The three tokens before the open quote are returned, and the message's excerpt starts at that
  // quote.
  EXPECT_EQ(read_all("r lib.a one.o \"two", &syntax_error), (Tokens{"r", "lib.a", "one.o"}));
  EXPECT_EQ(syntax_error, std::string(kUnterminatedQuote) + "   Quote starts at \"two\n");
}

} // namespace
