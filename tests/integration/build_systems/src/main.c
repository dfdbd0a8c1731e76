/*
 * Prints kvcalc's results for twice 21 and 7 squared, that is 42 and 49.
 */
#include <stdio.h>

#include "kvcalc.h"

int main(void) {
  printf("kvcalc: twice 21 is %d, 7 squared is %d\n", kv_twice(21), kv_square(7));
  return 0;
}
