// Font files before the UI's font loader sees them. That loader trusts every
// offset and count in a TrueType file: a file cut short or damaged makes it
// read outside the file and crash, an empty one stops it on an assertion.
// The check walks, with every read bounds-checked, the parts the loader
// reads for the code points asked for: the table directory, the header
// tables, the character map it picks (found the way it finds it) and the
// outlines of every glyph those code points map to, composite parts
// included. Pure file work, no UI.
#pragma once
#include <cstddef>
#include <vector>

// Files above this size are not read (a font the UI would load is far
// smaller).
constexpr long FONT_CHECK_MAX_BYTES = 32L * 1024 * 1024;

// Whether the font in data can be loaded for the code points of ranges
// (pairs of first and last code point, ended by 0, as the UI takes them) and
// maps at least one of them to a glyph. When not, why gets a short reason.
bool fontCheckBytes(const unsigned char* data, size_t size, const unsigned short* ranges, char* why, size_t whySize);
// The same for a file; a missing, unreadable, empty or oversized file fails.
// When bytes is given it receives the file's bytes that were checked (empty
// on failure), so the loader gets exactly those.
bool fontCheckFile(const char* path, const unsigned short* ranges, std::vector<unsigned char>* bytes, char* why,
                   size_t whySize);
