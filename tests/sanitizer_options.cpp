// Linked into the programs of the sanitizer build only: the defaults of the
// sanitizer runtimes. LeakSanitizer cannot run in a process that strace
// traces, and the end-to-end tests trace the programs to inject failures, so
// the programs do not look for leaks unless ASAN_OPTIONS=detect_leaks=1 asks
// for it; the unit tests do.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
