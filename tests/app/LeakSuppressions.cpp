// The font library keeps a cache for the life of the process; the leak checker of the
// sanitizer build is told so (the function is read only when it runs).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
