// GLSL tool files from the folder "./tools". Reading "assets.pak" is not
// built in yet, so a pack is reported and start-up falls back to the folder.
#include "render/tool_manager.h"

#include <cstdio>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

ToolManager g_toolManager;

ToolManager::ToolManager() { files.max_load_factor(1.0f); }

int ToolManager::loadFromPak(const std::string& path)
{
    files.clear();
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        printf("[ToolManager] .pak not found: %s\n", path.c_str());
        return 0;
    }
    char magic[4] = {};
    size_t got = fread(magic, 1, 4, f);
    fclose(f);
    if (got != 4 || magic[0] != 'K' || magic[1] != 'P' || magic[2] != 'A' || magic[3] != 'K') {
        printf("[ToolManager] Invalid .pak magic in: %s\n", path.c_str());
        return 0;
    }
    printf("[ToolManager] Reading .pak files is not available in this build yet: %s\n", path.c_str());
    return 0;
}

static bool readWholeFile(const fs::path& p, std::string& out)
{
    out.clear();
    FILE* f = fopen(p.c_str(), "rb");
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
        printf("[ToolManager] Directory not found: %s\n", path.c_str());
        return;
    }
    int count = 0;
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code fe;
        if (!fs::is_regular_file(it->path(), fe))
            continue;
        std::string ext = it->path().extension().string();
        if (ext != ".glsl" && ext != ".json" && ext != ".nvg")
            continue;
        fs::path rel = fs::relative(it->path(), path, fe);
        std::string name = rel.generic_string();
        std::string category = rel.has_parent_path() ? rel.begin()->generic_string() : "root";
        uint64_t size = (uint64_t)fs::file_size(it->path(), fe);
        ToolFileEntry entry;
        readWholeFile(it->path(), entry.contents);
        if (entry.contents.empty() && size != 0) {
            printf("[ToolManager] WARNING: Failed to read %s\n", name.c_str());
            continue;
        }
        entry.name = name;
        entry.category = category;
        entry.size = size;
        files[name] = std::move(entry);
        count++;
    }
    printf("[ToolManager] Loaded %d files from %s\n", count, path.c_str());
    if (count > 0)
        printInventory();
}

const std::string& ToolManager::getFileContents(const std::string& name) const
{
    static const std::string empty;
    auto it = files.find(name);
    return it == files.end() ? empty : it->second.contents;
}

void ToolManager::printInventory() const
{
    printf("[ToolManager] Inventory:\n");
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
        printf("  [%s] %d file(s)\n", c.c_str(), n);
        for (const auto& kv : files)
            if (kv.second.category == c)
                printf("    %s (%zu bytes)\n", kv.second.name.c_str(), (size_t)kv.second.size);
    }
}
