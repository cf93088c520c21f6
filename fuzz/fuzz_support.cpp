/*
 * Gives the harnesses one lazily made folder, whose path s_dir keeps for the life of the process:
 * fuzzWrite puts its files there through fuzzDir, and a folder that cannot be made ends the run in
 * fuzzFail.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

static std::string s_dir;

static void removeDir()
{
    std::error_code ec;
    if (!s_dir.empty())
        fs::remove_all(s_dir, ec);
}

const std::string& fuzzDir()
{
    if (s_dir.empty()) {
        std::error_code ec;
        std::string base = fs::is_directory("/dev/shm", ec) ? "/dev/shm" : fs::temp_directory_path(ec).string();
        std::string tmpl = base + "/kesta-fuzz-XXXXXX";
        // mkdtemp overwrites the six X's in place, so tmpl holds the real path afterwards.
        if (mkdtemp(tmpl.data())) {
            s_dir = tmpl;
            // Registered once, as s_dir is now set; abort skips exit handlers, so a run ended by
            // fuzzFail leaves the folder behind.
            std::atexit(removeDir);
        } else {
            fuzzFail("cannot create a scratch folder", tmpl);
        }
    }
    return s_dir;
}

std::string fuzzWrite(const char* name, const uint8_t* data, size_t size)
{
    std::string path = fuzzDir() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return "";
    bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
    // fclose comes first so the file is closed even after a short write, and an error flushing
    // buffered bytes counts as failure.
    ok = std::fclose(f) == 0 && ok;
    return ok ? path : "";
}

std::string fuzzRead(const std::string& path)
{
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

void fuzzQuiet()
{
    std::fflush(stdout);
    if (!std::freopen("/dev/null", "w", stdout))
        std::fprintf(stderr, "[fuzz] cannot silence stdout\n");
}

void fuzzFail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "[fuzz] %s\n%s\n", what, detail.c_str());
    std::abort();
}
