//===- sanitizer_options.cpp - kvlib's defaults under AddressSanitizer ----===//
//
// Built into kvlib only in the sanitizer build. kvlib frees nothing before it
// ends, by design (the process is short-lived), so leak reports are off for
// it by default: build systems that start it with an environment of their
// own (SCons passes none of the caller's) would otherwise see every run fail.
// ASAN_OPTIONS still overrides this.
//
//===----------------------------------------------------------------------===//

extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }
