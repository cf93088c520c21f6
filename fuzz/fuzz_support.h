// Shared pieces of the fuzz harnesses: a private scratch folder per process
// for readers that take a path, whole-file reads and writes, and a quiet
// stdout (the readers' log lines would drown libFuzzer's own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The process's scratch folder (created on first use, removed at exit), on
// /dev/shm when there is one.
const std::string& fuzzDir();
// Writes size bytes to fuzzDir()/name and returns the path ("" on failure).
std::string fuzzWrite(const char* name, const uint8_t* data, size_t size);
// The whole file, or "" when it cannot be read.
std::string fuzzRead(const std::string& path);
// Sends stdout to /dev/null; libFuzzer reports on stderr.
void fuzzQuiet();
// Reports a broken property on stderr and aborts, so libFuzzer keeps the
// input as a crash.
[[noreturn]] void fuzzFail(const char* what, const std::string& detail = "");
