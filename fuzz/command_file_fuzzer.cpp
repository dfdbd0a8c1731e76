//===- command_file_fuzzer.cpp - The tokens of an @command file -----------===//
//
// The input is a command file. Its tokens are read to the end with the
// tokenizer kvlib uses for "@file", from a stream over the bytes, up to the
// end or a syntax error (an unterminated quote or block comment), whose
// message must then be one of the two the tokenizer knows.
//
//===----------------------------------------------------------------------===//

#include "tool/command_file.h"
#include "fuzz/fuzz_common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  kvfuzz::allow_unlimited_errors();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0; // a stream over no bytes cannot be made; it holds no token
  FILE *stream = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  if (!stream)
    kvfuzz::property_failed("fmemopen failed");
  // Tokens together are never longer than the file (an escaped NUL byte may
  // make one look empty); reading stops.
  size_t total = 0;
  std::string syntax_error;
  while (char *token = read_command_token(stream, &syntax_error)) {
    size_t length = strlen(token);
    total += length;
    KVFUZZ_CHECK(total <= size);
    free(token);
  }
  KVFUZZ_CHECK(syntax_error.empty() ||
               syntax_error == ">> Unterminated comment in command file; aborting!\n" ||
               syntax_error.starts_with(">> Unterminated quote in command file; aborting\n"));
  fclose(stream);
  return 0;
}
