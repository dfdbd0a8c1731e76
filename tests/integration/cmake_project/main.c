/*
 * Prints the text that kv_greeting returns, with puts adding the newline.
 */
#include <stdio.h>

const char *kv_greeting(void);

int main(void) {
  puts(kv_greeting());
  return 0;
}
