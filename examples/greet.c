/* A small member for the quick start: one global function, one global
   variable and a call to a function defined in another member. */
extern int farewell_count(void);
int greeting_count = 1;
int greet(void) { return greeting_count + farewell_count(); }
