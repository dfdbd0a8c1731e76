/* The other quick-start member; a static helper stays out of the index. */
static int twice(int n) { return 2 * n; }
int farewell_count(void) { return twice(21); }
