// GLSL tool files, from the pack "assets.pak" or the folder "./tools" (each
// .glsl file without its index: toolFileWithoutIndex).
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

struct ToolFileEntry {
    std::string name;     // path inside the pack / folder, '/' separated
    std::string category; // first path component, or "root"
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

// A tool file's text as the programs get it. A long file may open with an
// index of its sections for the reader: comment lines from a line
// "// [INDEX]" to a line "// [END INDEX]", as the file's first lines or
// right after its "#version" line. The index is left out here, so what is
// assembled and compiled is the file without it. Any other text (no closing
// line, a line that is not a comment inside, the block further down) comes
// back as it is.
std::string toolFileWithoutIndex(const std::string& text);
