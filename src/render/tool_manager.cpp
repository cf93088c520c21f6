// GLSL tool files: the pack "assets.pak" or the folder "./tools", read once
// at start-up into one name -> contents map.
#include "render/tool_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/log.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

// Fills one map of text files keyed by their '/'-separated path, from either a packed archive or a
// directory walk, and serves the contents by name. Both loaders clear the map first, so a load
// replaces what was there, and both pass .glsl text through toolFileWithoutIndex before storing
// it. The pack loader checks the complete table before it stores a single entry, while the
// directory walk stores file by file and skips what it cannot read. Lookups hand out references
// into the map, so loading belongs before the use of those references.
ToolManager g_toolManager;

ToolManager::ToolManager() { files.max_load_factor(1.0f); }

// Works by line. In "#version 330\n// [INDEX]\n// a\n// [END INDEX]\nX" the version line ends at
// 12, so at is 13; the scan passes two comment lines, matches the closing one and returns
// "#version 330\nX". Both markers include their newline, so a marker line with trailing characters
// or a carriage return does not match.
std::string toolFileWithoutIndex(const std::string& text)
{
    static const std::string OPEN = "// [INDEX]\n", CLOSE = "// [END INDEX]\n";
    size_t at = 0;
    if (text.compare(0, 8, "#version") == 0) {
        const size_t nl = text.find('\n');
        if (nl == std::string::npos)
            return text;
        at = nl + 1;
    }
    if (text.compare(at, OPEN.size(), OPEN) != 0)
        return text;
    for (size_t line = at; line < text.size();) {
        const size_t nl = text.find('\n', line);
        if (nl == std::string::npos || text.compare(line, 2, "//") != 0)
            return text;
        if (text.compare(line, nl + 1 - line, CLOSE) == 0)
            return text.substr(0, at) + text.substr(nl + 1);
        line = nl + 1;
    }
    return text;
}

// The length test comes first because size() - 5 would wrap for a shorter name. The match is
// case-sensitive.
static bool isGlsl(const std::string& name)
{
    return name.size() >= 5 && name.compare(name.size() - 5, 5, ".glsl") == 0;
}

// Little-endian reads from a byte buffer; false when the bytes are not there.
static bool readU32(const std::vector<unsigned char>& b, uint64_t& pos, uint32_t& out)
{
    if (pos + 4 > b.size())
        return false;
    // Each byte is widened before its shift, since a promoted signed int could not hold a high
    // byte shifted by 24. Bytes 01 02 00 00 give 1 + 2 * 256 = 513.
    out = (uint32_t)b[pos] | ((uint32_t)b[pos + 1] << 8) | ((uint32_t)b[pos + 2] << 16) | ((uint32_t)b[pos + 3] << 24);
    pos += 4;
    return true;
}

static bool readU64(const std::vector<unsigned char>& b, uint64_t& pos, uint64_t& out)
{
    uint32_t lo = 0, hi = 0;
    // All eight bytes are checked up front, so a failed read does not leave pos moved past the low
    // half.
    if (pos + 8 > b.size() || !readU32(b, pos, lo) || !readU32(b, pos, hi))
        return false;
    out = (uint64_t)lo | ((uint64_t)hi << 32);
    return true;
}

// Pack layout (little-endian, unaligned): "KPAK", u32 version (1), u32 entry
// count, u32 key length, key bytes; then per entry u32 name length, name,
// u64 offset, u64 length. Entry data lies at its offset, each byte XOR-ed
// with key[j % keyLength] (j counted from the entry's start).
//
// The whole file is read into memory first and every count and length of
// the header and table is checked against the file's size, so a damaged or
// hostile pack can neither make us allocate what the file does not hold nor
// loop over a table that is not there. Every entry's data must lie inside
// the file and no two entries may share bytes, so the entries together never
// hold more than the file does; a pack that breaks either rule is rejected
// whole and the caller falls back to the folder.
int ToolManager::loadFromPak(const std::string& path)
{
    // Clearing before the first check means that every early return leaves an empty map.
    files.clear();
    FILE* f = platformOpenRegularFile(path.c_str(), "rb");
    if (!f) {
        logWarn(LOG_CH_SHADERS, "[ToolManager] .pak not found: %s\n", path.c_str());
        return 0;
    }
    std::vector<unsigned char> bytes;
    long len = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        len = ftell(f);
    if (len > 0 && fseek(f, 0, SEEK_SET) == 0) {
        bytes.resize((size_t)len);
        // Shrinks the buffer to the bytes really read, so the later bounds checks work with data
        // that exists.
        bytes.resize(fread(bytes.data(), 1, (size_t)len, f));
    }
    fclose(f);

    if (bytes.size() < 4 || memcmp(bytes.data(), "KPAK", 4) != 0) {
        logError(LOG_CH_SHADERS, "[ToolManager] Invalid .pak magic in: %s\n", path.c_str());
        return 0;
    }
    uint64_t pos = 4;
    uint32_t version = 0, entryCount = 0, keyLength = 0;
    readU32(bytes, pos, version); // a short file leaves the zeros
    readU32(bytes, pos, entryCount);
    readU32(bytes, pos, keyLength);
    if (version != 1) {
        logError(LOG_CH_SHADERS, "[ToolManager] Unsupported .pak version: %u\n", version);
        return 0;
    }
    const uint64_t fileSize = bytes.size();
    // The subtraction cannot wrap: readU32 advances pos only over bytes that are present, so pos
    // stays at or below fileSize.
    if ((uint64_t)keyLength > fileSize - pos) {
        logError(LOG_CH_SHADERS, "[ToolManager] Corrupt .pak (key of %u bytes past the end) in: %s\n", keyLength,
                 path.c_str());
        return 0;
    }
    // Points into bytes, which must not be resized from here on.
    const unsigned char* key = bytes.data() + pos;
    pos += keyLength;
    // Each table record takes at least 20 bytes.
    if ((uint64_t)entryCount > (fileSize - pos) / 20) {
        logError(LOG_CH_SHADERS, "[ToolManager] Corrupt .pak (table of %u entries larger than the file) in: %s\n",
                 entryCount, path.c_str());
        return 0;
    }

    struct Record {
        std::string name;
        uint64_t offset, length;
    };
    std::vector<Record> table;
    // The count check bounds this allocation. An unnamed record takes 4 + 8 + 8 = 20 bytes, so 100
    // remaining bytes admit at most 5 entries.
    table.reserve(entryCount);
    for (uint32_t e = 0; e < entryCount; e++) {
        Record r;
        uint32_t nameLength = 0;
        bool ok = readU32(bytes, pos, nameLength) && (uint64_t)nameLength <= fileSize - pos;
        if (ok) {
            r.name.assign((const char*)bytes.data() + pos, nameLength);
            pos += nameLength;
            ok = readU64(bytes, pos, r.offset) && readU64(bytes, pos, r.length);
        }
        if (!ok) {
            logError(LOG_CH_SHADERS, "[ToolManager] Corrupt .pak (table entry %u past the end) in: %s\n", e,
                     path.c_str());
            return 0;
        }
        // Testing the offset first keeps the subtraction from wrapping, and not adding offset and
        // length avoids a 64-bit overflow. In a 100-byte file, offset 90 with length 10 passes and
        // length 11 fails.
        if (r.offset > fileSize || r.length > fileSize - r.offset) {
            logError(LOG_CH_SHADERS, "[ToolManager] Corrupt .pak (entry '%s' runs past the end) in: %s\n",
                     r.name.c_str(), path.c_str());
            return 0;
        }
        table.push_back(std::move(r));
    }
    // Holds pointers into table, which no longer grows. Empty entries are left out because they
    // occupy no bytes and cannot overlap anything.
    std::vector<const Record*> byOffset;
    byOffset.reserve(table.size());
    for (const Record& r : table)
        if (r.length > 0)
            byOffset.push_back(&r);
    std::sort(byOffset.begin(), byOffset.end(), [](const Record* a, const Record* b) { return a->offset < b->offset; });
    for (size_t k = 1; k < byOffset.size(); k++) {
        // Comparing neighbours is enough once the list is sorted by offset. After an entry at 10
        // of length 5, the next may start at 15 but not at 14.
        if (byOffset[k]->offset < byOffset[k - 1]->offset + byOffset[k - 1]->length) {
            logError(LOG_CH_SHADERS, "[ToolManager] Corrupt .pak (entries '%s' and '%s' overlap) in: %s\n",
                     byOffset[k - 1]->name.c_str(), byOffset[k]->name.c_str(), path.c_str());
            return 0;
        }
    }

    int count = 0;
    for (const Record& r : table) {
        ToolFileEntry entry;
        entry.name = r.name;
        size_t slash = r.name.find('/');
        entry.category = slash == std::string::npos ? "root" : r.name.substr(0, slash);
        // The stored length from the pack; contents can end up shorter once the index is removed.
        entry.size = r.length;
        entry.contents.assign((const char*)bytes.data() + r.offset, (size_t)r.length);
        if (keyLength > 0)
            for (size_t j = 0; j < entry.contents.size(); j++)
                entry.contents[j] = (char)((unsigned char)entry.contents[j] ^ key[j % keyLength]);
        // Must follow the XOR step, because the index markers can only be recognised in decoded
        // text.
        if (isGlsl(r.name))
            entry.contents = toolFileWithoutIndex(entry.contents);
        // A repeated name replaces the earlier entry, yet count still rises for both.
        files[r.name] = std::move(entry);
        count++;
    }
    logInfo(LOG_CH_SHADERS, "[ToolManager] Loaded %d files from %s\n", count, path.c_str());
    if (count > 0)
        printInventory();
    return count;
}

// Returns true once the file opens, even if nothing could be read; the caller compares contents
// with the file size to detect that.
static bool readWholeFile(const fs::path& p, std::string& out)
{
    out.clear();
    FILE* f = platformOpenRegularFile(p.c_str(), "rb");
    if (!f)
        return false;
    long len = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        len = ftell(f);
    if (len >= 1 && fseek(f, 0, SEEK_SET) == 0) {
        out.resize((size_t)len);
        out.resize(fread(out.data(), 1, (size_t)len, f));
    }
    fclose(f);
    return true;
}

void ToolManager::loadFromDirectory(const std::string& path)
{
    files.clear();
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
        logError(LOG_CH_SHADERS, "[ToolManager] Directory not found: %s\n", path.c_str());
        return;
    }
    int count = 0;
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
    // An error while advancing ends the walk but keeps the files stored so far.
    for (; !ec && it != end; it.increment(ec)) {
        // Separate from ec, so a failed query on one file does not stop the loop.
        std::error_code fe;
        if (!fs::is_regular_file(it->path(), fe))
            continue;
        std::string ext = it->path().extension().string();
        if (ext != ".glsl" && ext != ".json" && ext != ".nvg")
            continue;
        // For "./tools" and "./tools/noise/a.glsl" this gives "noise/a.glsl" with category
        // "noise", the same form of key that the pack uses.
        fs::path rel = it->path().lexically_relative(path);
        std::string name = rel.generic_string();
        std::string category = rel.has_parent_path() ? rel.begin()->generic_string() : "root";
        uint64_t size = (uint64_t)fs::file_size(it->path(), fe);
        ToolFileEntry entry;
        readWholeFile(it->path(), entry.contents);
        // A file that is truly empty is kept; one with a nonzero size and no contents counts as a
        // failed read.
        if (entry.contents.empty() && size != 0) {
            logWarn(LOG_CH_SHADERS, "[ToolManager] WARNING: Failed to read %s\n", name.c_str());
            continue;
        }
        if (ext == ".glsl")
            entry.contents = toolFileWithoutIndex(entry.contents);
        entry.name = name;
        entry.category = category;
        entry.size = size;
        files[name] = std::move(entry);
        count++;
    }
    logInfo(LOG_CH_SHADERS, "[ToolManager] Loaded %d files from %s\n", count, path.c_str());
    if (count > 0)
        printInventory();
}

const std::string& ToolManager::getFileContents(const std::string& name) const
{
    // Static, so the reference returned for a missing name stays valid. Callers cannot tell a
    // missing entry from an empty one by the text alone.
    static const std::string empty;
    auto it = files.find(name);
    return it == files.end() ? empty : it->second.contents;
}

// Stores the text as given, without index removal, and replaces an entry of the same name.
void ToolManager::setFileContents(const std::string& name, const std::string& contents)
{
    ToolFileEntry entry;
    entry.name = name;
    size_t slash = name.find('/');
    entry.category = slash == std::string::npos ? "root" : name.substr(0, slash);
    entry.contents = contents;
    entry.size = contents.size();
    files[name] = std::move(entry);
}

void ToolManager::printInventory() const
{
    logInfo(LOG_CH_SHADERS, "[ToolManager] Inventory:\n");
    // Collects the distinct categories first so that files print grouped. The map is unordered, so
    // the order of groups and files is unspecified.
    std::vector<std::string> categories;
    for (const auto& kv : files) {
        bool seen = false;
        for (const std::string& c : categories)
            seen = seen || c == kv.second.category;
        if (!seen)
            categories.push_back(kv.second.category);
    }
    for (const std::string& c : categories) {
        int n = 0;
        for (const auto& kv : files)
            n += kv.second.category == c ? 1 : 0;
        logInfo(LOG_CH_SHADERS, "  [%s] %d file(s)\n", c.c_str(), n);
        for (const auto& kv : files)
            if (kv.second.category == c)
                logInfo(LOG_CH_SHADERS, "    %s (%zu bytes)\n", kv.second.name.c_str(), (size_t)kv.second.size);
    }
}
