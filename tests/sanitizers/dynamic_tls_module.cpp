// A library with a block of thread-local storage, loaded at run time by
// dynamic_tls_test.cpp: its block is allocated on the heap by each thread
// that first touches it. 48 bytes, so the block often begins 16 bytes into
// a page under AddressSanitizer's allocator.
thread_local int g_moduleBlock[12];

extern "C" __attribute__((visibility("default"))) int* moduleBlock() { return g_moduleBlock; }
