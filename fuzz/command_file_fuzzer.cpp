//===- command_file_fuzzer.cpp - The tokens of an @command file -----------===//
//
// The input is a command file. Its tokens are read to the end with the
// tokenizer kvlib uses for "@file", from a stream over the bytes.
//
// An unterminated quote or block comment ends the process with status 255 by
// design, inside the tokenizer. libFuzzer counts any exit as a finding, so
// this target is fuzzed in fork mode with crashes ignored (fuzz/run_fuzzers.sh),
// and the script replays every saved input afterwards: an input that ends in
// that exit and nothing else is the designed end, anything else is a finding.
// The tokenizer's code is run unchanged, its exit road included.
//
//===----------------------------------------------------------------------===//

#include "archiver/command_file.h"
#include "fuzz/fuzz_common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  while (char *token = read_command_token(stream)) {
    size_t length = strlen(token);
    total += length;
    KVFUZZ_CHECK(total <= size);
    free(token);
  }
  fclose(stream);
  return 0;
}
