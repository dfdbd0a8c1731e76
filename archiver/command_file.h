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

// Reads the next token from stream. Returns a new NUL-terminated string
// (xmalloc'd, owned by the caller), or nullptr when stream is null or no
// token remains before the end of the file. An unterminated block comment or
// quoted section is a syntax error: its message goes to standard error and
// the process ends with exit(-1); this function then does not return.
char *read_command_token(FILE *stream);
