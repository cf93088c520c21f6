// Options of the sanitizer runtime, built into every test program of a
// sanitizer build (ASAN_OPTIONS in the environment adds to them).
//
// intercept_tls_get_addr=0: this runtime takes a dynamic TLS block (one of a
// library loaded at run time, such as the GL driver) that begins 16 bytes
// into a page for a block of an old C library with a header in front of it,
// and reads an address and a length from that "header". Now and then a block
// lands there, and the leak check at exit scans the made-up range: the
// tracer crashed with signal 11 after GL tests that had passed. Without the
// interception the blocks are still found, as heap blocks the thread's
// vector of TLS blocks points to.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
