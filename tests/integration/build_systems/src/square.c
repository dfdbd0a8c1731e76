/*
 * Returns its argument times itself, so kv_square(7) gives 49.
 */
#include "kvcalc.h"

int kv_square(int x) { return x * x; }
