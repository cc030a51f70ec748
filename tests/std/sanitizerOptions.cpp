// Lets the tests exhaust the heap: with the sanitizers' default, a huge
// request ends the process inside the sanitizer instead of returning null.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char *__tsan_default_options() { return "allocator_may_return_null=1"; }
