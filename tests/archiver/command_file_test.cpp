//===- command_file_test.cpp - Tokens of an @command file ------------------===//

#include "archiver/command_file.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Tokens = std::vector<std::string>;

// A temporary stream holding contents, positioned at its start.
FILE *stream_with(const std::string &contents) {
  FILE *stream = tmpfile();
  if (!stream)
    return nullptr;
  // Writing the whole size, not up to the first NUL, keeps NUL bytes that sit inside contents,
  // which the NUL cases below rely on; the rewind puts the first read back at offset 0.
  fwrite(contents.data(), 1, contents.size(), stream);
  rewind(stream);
  return stream;
}

Tokens read_all(const std::string &contents) {
  FILE *stream = stream_with(contents);
  Tokens tokens;
  // Each token comes back as a heap string that is copied and then freed here. A null result means
  // the input is used up and ends the loop.
  while (char *token = read_command_token(stream)) {
    tokens.push_back(token);
    free(token);
  }
  fclose(stream);
  return tokens;
}

struct TokenCase {
  const char *what;
  std::string contents;
  Tokens tokens;
};

// std::string literals that may hold NUL bytes.
using namespace std::string_literals;

// Each case gives the file's bytes and every token the reader must return, in order. Literals with
// the s suffix keep a NUL that a char pointer would cut off.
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

// The case's description follows a failed comparison, so the failing case can be found in the one
// loop.
TEST(CommandFileTest, tokens_of_each_case) {
  for (const TokenCase &c : kTokenCases)
    EXPECT_EQ(read_all(c.contents), c.tokens) << c.what;
}

TEST(CommandFileTest, null_stream_gives_no_token) {
  EXPECT_EQ(read_command_token(nullptr), nullptr);
}

TEST(CommandFileTest, reading_stops_after_the_token) {
  // The white space after a token is consumed, nothing further: the next
  // call starts where the previous one stopped.
  FILE *stream = stream_with("one two");
  // Only one token is read before the stream is checked, so any byte read ahead past the token
  // would show as a getc result other than 't'.
  char *first = read_command_token(stream);
  EXPECT_STREQ(first, "one");
  EXPECT_EQ(getc(stream), 't');
  free(first);
  fclose(stream);
}

// What a process reading every token of a file left behind.
struct Ending {
  int status;
  std::string err;
};

// Reads every token of contents in a child process whose standard error is
// captured; a child that reads to the end exits 0.
Ending read_in_child(const std::string &contents) {
  // The pipe is made before the fork so that parent and child hold both ends of it.
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0)
    return {-1, "pipe failed"};
  // Output still buffered in the parent's stdio streams is flushed now; left in the buffers, the
  // child would inherit it and could write it a second time.
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    // Standard error of the child now goes into the pipe, so any message read_command_token prints
    // reaches the parent's err.
    dup2(pipe_ends[1], 2);
    FILE *stream = stream_with(contents);
    while (char *token = read_command_token(stream))
      free(token);
    // _exit skips the exit handlers and stdio flushing inherited from the test process. Getting
    // here means every token was read without the reader ending the process.
    _exit(0);
  }
  // The parent closes its copy of the write end; otherwise the pipe would keep a writer and read
  // would never return 0 after the child exits.
  close(pipe_ends[1]);
  std::string err;
  char block[256];
  ssize_t got;
  while ((got = read(pipe_ends[0], block, sizeof block)) > 0)
    err.append(block, static_cast<size_t>(got));
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A child that did not exit normally, for example one killed by a signal, reports -1. An exit
  // code is always 0 to 255.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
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

// Each case runs in its own child, because the error ends the process. In "excerpt cut at 30", the
// 30 characters after the quote are "hello", tab, "world and more text beyo", with the tab printed
// as \t. A quote followed by one newline prints no excerpt line, while one followed by two
// newlines prints an empty excerpt.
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

TEST(CommandFileTest, syntax_errors_exit_255_with_message) {
  for (const SyntaxErrorCase &c : kSyntaxErrorCases) {
    Ending ending = read_in_child(c.contents);
    EXPECT_EQ(ending.status, 255) << c.what;
    EXPECT_EQ(ending.err, c.err) << c.what;
  }
}

// Status 0 can only come from the child's _exit(0), so it shows that the reader returned null at
// the end instead of exiting.
TEST(CommandFileTest, complete_file_reads_to_the_end_without_message) {
  Ending ending = read_in_child("r \"a b\" /* c */ d");
  EXPECT_EQ(ending.status, 0);
  EXPECT_EQ(ending.err, "");
}

} // namespace
