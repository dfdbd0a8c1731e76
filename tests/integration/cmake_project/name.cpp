// Returns the fixed name "kvlib" with C linkage, which kv_greeting puts into its text.
extern "C" const char *kv_name() { return "kvlib"; }
