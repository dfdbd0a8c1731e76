/*
 * Builds the greeting from kv_name and kv_answer only on the first call, in a static string, so
 * the returned pointer stays valid afterwards.
 */
#include <string>

extern "C" const int kv_answer;
extern "C" const char *kv_name();

extern "C" const char *kv_greeting() {
  static const std::string text =
      std::string("hello from ") + kv_name() + " archives, answer " + std::to_string(kv_answer);
  return text.c_str();
}
