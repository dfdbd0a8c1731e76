/* The library of the build-system tests: two sources, one header. */
#ifndef KVCALC_H
#define KVCALC_H
int kv_twice(int x);
int kv_square(int x);
#endif
