/*
 * Returns its argument doubled, so kv_twice(21) gives 42.
 */
#include "kvcalc.h"

int kv_twice(int x) { return 2 * x; }
