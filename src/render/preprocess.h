// Conditional reduction of family shader texts and the program-cache key.
//
// preprocessForHash keeps only the lines that the define block switches on:
// it understands #ifdef/#ifndef/#elif defined()/#else/#endif on names that
// begin "HAS_" and passes every other line (and conditionals on other names)
// through unchanged. The reduced text is both what the cache key hashes and
// what the driver compiles for a family program. No GL here.
#pragma once
#include <cstdint>

// Newly allocated (malloc), zero-terminated reduced copy of source; the
// caller frees it. defines may be null or empty (no names switched on).
char* preprocessForHash(const char* source, const char* defines);

// FNV-1a 64 of a zero-terminated string (null hashes like "").
uint64_t fnv1a64(const char* text);
// The combine step of the cache key.
uint64_t hashCombine(uint64_t seed, uint64_t h);

// The driver identity every cache key hashes: "renderer|version" of the GL
// context, set by shaderCacheInit ("" before).
extern char g_glDriverKey[512];

// Cache key of a program from its vertex text, its fragment text (reduced
// with the defines) and the define text (null: no define step), together
// with the driver identity g_glDriverKey.
uint64_t computeShaderHash(const char* vertex, const char* fragment, const char* defines);
// The same with an explicit driver identity.
uint64_t computeShaderHashWithKey(const char* vertex, const char* fragment, const char* defines, const char* driverKey);
