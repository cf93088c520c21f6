// The tool-file pack reader on any file: it never reads outside the file,
// and the entries it takes hold no more bytes together than the file has.
#include <set>
#include <string>

#include "fuzz_support.h"
#include "render/tool_manager.h"

namespace {

// The entry names of a pack's table, read the way the pack is written
// ("KPAK", version, count, key length, key, then per entry a u32 name
// length, the name, u64 offset and u64 length); stops at the first record
// that does not fit.
std::set<std::string> tableNames(const uint8_t* d, size_t n)
{
    std::set<std::string> names;
    auto u32 = [&](size_t at) {
        return (uint32_t)d[at] | (uint32_t)d[at + 1] << 8 | (uint32_t)d[at + 2] << 16 | (uint32_t)d[at + 3] << 24;
    };
    if (n < 16)
        return names;
    uint64_t count = u32(8), pos = 16 + (uint64_t)u32(12);
    for (uint64_t e = 0; e < count && pos + 4 <= n; e++) {
        uint64_t len = u32((size_t)pos);
        if (pos + 4 + len + 16 > n)
            break;
        names.insert(std::string(reinterpret_cast<const char*>(d) + pos + 4, (size_t)len));
        pos += 4 + len + 16;
    }
    return names;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = fuzzWrite("assets.pak", data, size);
    if (path.empty())
        return 0;
    ToolManager tools;
    int loaded = tools.loadFromPak(path);
    if (loaded <= 0) {
        if (tools.fileCount() != 0)
            fuzzFail("a refused pack left entries behind");
        return 0;
    }
    size_t held = 0;
    for (const std::string& name : tableNames(data, size))
        held += tools.getFileContents(name).size();
    if (held > size)
        fuzzFail("the entries hold more bytes than the pack", std::to_string(held) + " > " + std::to_string(size));
    if (tools.fileCount() > (size_t)loaded)
        fuzzFail("more entries than the table read");
    return 0;
}
