// kesta_pack: builds the tool-file pack "assets.pak" from a folder.
//
//   kesta_pack <output.pak> <folder> [--plain | --key <hex bytes>]
//
// Every ".glsl", ".json" and ".nvg" file under the folder (any depth) becomes
// an entry named by its path relative to the folder with "/" separators, in
// sorted order. Layout (little-endian, unaligned): "KPAK", u32 version 1,
// u32 entry count, u32 key length, the key; per entry u32 name length, the
// name, u64 offset, u64 length; then the entries' data, each byte XOR-ed with
// key[j % keyLength] (j counted from the entry's first byte). Without
// --plain or --key a fixed 16-byte key is used, so builds are reproducible.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

static void putU32(std::vector<unsigned char>& out, uint32_t v)
{
    for (int k = 0; k < 4; k++)
        out.push_back((unsigned char)(v >> (8 * k)));
}

static void putU64(std::vector<unsigned char>& out, uint64_t v)
{
    for (int k = 0; k < 8; k++)
        out.push_back((unsigned char)(v >> (8 * k)));
}

static bool readFile(const fs::path& p, std::string& out)
{
    FILE* f = fopen(p.c_str(), "rb");
    if (!f)
        return false;
    out.clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        out.append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

static bool parseHexKey(const char* text, std::vector<unsigned char>& key)
{
    size_t len = strlen(text);
    if (len == 0 || len % 2 != 0)
        return false;
    key.clear();
    for (size_t i = 0; i < len; i += 2) {
        unsigned v = 0;
        if (sscanf(text + i, "%2x", &v) != 1)
            return false;
        key.push_back((unsigned char)v);
    }
    return true;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: kesta_pack <output.pak> <folder> [--plain | --key <hex>]\n");
        return 2;
    }
    const std::string outPath = argv[1];
    const fs::path dir = argv[2];
    std::vector<unsigned char> key = {0x4b, 0x61, 0x73, 0x21, 0x9e, 0x37, 0x79, 0xb9,
                                      0x7f, 0x4a, 0x7c, 0x15, 0xd3, 0x5a, 0x0c, 0x61};
    for (int a = 3; a < argc; a++) {
        if (strcmp(argv[a], "--plain") == 0) {
            key.clear();
        } else if (strcmp(argv[a], "--key") == 0 && a + 1 < argc) {
            if (!parseHexKey(argv[++a], key)) {
                fprintf(stderr, "[pack] bad key: %s\n", argv[a]);
                return 2;
            }
        } else {
            fprintf(stderr, "[pack] unknown argument: %s\n", argv[a]);
            return 2;
        }
    }

    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        fprintf(stderr, "[pack] not a folder: %s\n", dir.c_str());
        return 1;
    }
    struct Entry {
        std::string name;
        std::string data;
    };
    std::vector<Entry> entries;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fe;
        if (!fs::is_regular_file(it->path(), fe))
            continue;
        std::string ext = it->path().extension().string();
        if (ext != ".glsl" && ext != ".json" && ext != ".nvg")
            continue;
        Entry e;
        e.name = it->path().lexically_relative(dir).generic_string();
        if (!readFile(it->path(), e.data)) {
            fprintf(stderr, "[pack] cannot read %s\n", it->path().c_str());
            return 1;
        }
        entries.push_back(std::move(e));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

    std::vector<unsigned char> out;
    out.insert(out.end(), {'K', 'P', 'A', 'K'});
    putU32(out, 1);
    putU32(out, (uint32_t)entries.size());
    putU32(out, (uint32_t)key.size());
    out.insert(out.end(), key.begin(), key.end());
    uint64_t tableSize = 0;
    for (const Entry& e : entries)
        tableSize += 4 + e.name.size() + 16;
    uint64_t offset = out.size() + tableSize;
    for (const Entry& e : entries) {
        putU32(out, (uint32_t)e.name.size());
        out.insert(out.end(), e.name.begin(), e.name.end());
        putU64(out, offset);
        putU64(out, e.data.size());
        offset += e.data.size();
    }
    for (const Entry& e : entries)
        for (size_t j = 0; j < e.data.size(); j++)
            out.push_back((unsigned char)e.data[j] ^ (key.empty() ? 0 : key[j % key.size()]));

    // Written beside the target and renamed into place.
    const std::string tmp = outPath + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "[pack] cannot write %s\n", tmp.c_str());
        return 1;
    }
    bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
    ok = (fclose(f) == 0) && ok;
    if (ok)
        fs::rename(tmp, outPath, ec);
    if (!ok || ec) {
        fs::remove(tmp, ec);
        fprintf(stderr, "[pack] cannot write %s\n", outPath.c_str());
        return 1;
    }
    printf("[pack] %zu files, %zu bytes -> %s\n", entries.size(), out.size(), outPath.c_str());
    return 0;
}
