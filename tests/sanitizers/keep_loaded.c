/* Preloaded into the AddressSanitizer flavour's test processes: a library loaded at run time stays loaded
 * until the process exits. LeakSanitizer looks for leaks at exit, after such a library was closed, and
 * then whatever the library still held through its own globals looks leaked, with a call stack that can
 * no longer be named (an "<unknown module>"). The GL driver that Qt closes with its X connection is one:
 * it keeps a heap for generated code until exit. Keeping every library loaded lets those globals count as
 * references, as they would in a process that never closes the library; allocations that nothing refers
 * to are still reported, now with names. */
int dlclose(void *handle) {
  (void)handle;
  return 0;
}
