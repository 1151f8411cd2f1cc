// Linked into every sanitized test and fuzzer.
//
// The address sanitizer of this toolchain records each dynamic TLS block
// that __tls_get_addr hands out to a library loaded with dlopen (kelvo and
// the platform layer have thread-local state). When such a block happens
// to start 16 bytes into a page, the runtime takes the bytes before it for a
// glibc 2.19 block header and records a bogus range, and the leak check at
// exit crashes in its tracer scanning it ("Tracer caught signal 11 ...
// LeakSanitizer has encountered a fatal error"). Where a block lands depends
// on the allocation history, so one test in one checkout folder fails every
// time and nowhere else. The blocks are ordinary heap chunks reachable from
// the thread's DTV, so the leak check still sees through them without the
// interception; turning it off loses nothing it would find.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
