// GLSL tool files, from the pack "assets.pak" or the folder "./tools".
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

struct ToolFileEntry {
    std::string name;      // path inside the pack / folder, '/' separated
    std::string category;  // first path component, or "root"
    std::string contents;
    uint64_t size = 0;
};

class ToolManager {
public:
    ToolManager();
    // Number of table entries read; 0 on any failure.
    int loadFromPak(const std::string& path);
    void loadFromDirectory(const std::string& path);
    // The entry's contents, or a shared empty string when absent.
    const std::string& getFileContents(const std::string& name) const;
    void printInventory() const;
    size_t fileCount() const { return files.size(); }
    // Put one entry in the map (tests and tools; category from the name).
    void setFileContents(const std::string& name, const std::string& contents);
    void clear() { files.clear(); }

private:
    std::unordered_map<std::string, ToolFileEntry> files;
};

extern ToolManager g_toolManager;
