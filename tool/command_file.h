//===- command_file.h - Tokens of an @command file --------------*- C++ -*-===//
//
// A command file holds the whole request (option word, archive name, file
// names) as white-space separated tokens. Double quotes group text that may
// contain white space, a backslash escapes a double quote or a backslash, and
// ";", "#" and "/* */" start comments.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdio>
#include <string>

// Reads the next token from stream. Returns a new NUL-terminated string
// (xmalloc'd, owned by the caller), or nullptr when stream is null, when no
// token remains before the end of the file, or on a syntax error: an
// unterminated block comment or quoted section. A syntax error sets
// *syntax_error to its message, the lines for standard error with their
// newlines; otherwise it is left empty.
char *read_command_token(FILE *stream, std::string *syntax_error);
