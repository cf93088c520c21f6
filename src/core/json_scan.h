// Walking a JSON text without building its tree, read as the JSON reader
// reads it (json/json.h, with all its leniency): where a value ends and how
// many nodes a tree of it would take, so a reader can measure a part of a
// file before it parses any of it; and the first string members of the root
// object, read from the head of a file.
#pragma once
#include <cstddef>
#include <string>

// Skips the value at p (white space first) as JsonParser would read it with
// `depth` containers open around it, and returns where it ends. nodes, when
// given, gets the nodes its tree would hold below it (the reader's count:
// one an item, two a member). Never reads past the terminating zero.
const char* jsonSkipValue(const char* p, int depth, size_t* nodes);

// What jsonRootStrings found of one key.
enum JsonRootFind {
    JSON_ROOT_ABSENT = 0, // the root object has no such member (or the text no root object)
    JSON_ROOT_STRING,     // the first such member is a string: its text was read
    JSON_ROOT_OTHER,      // the first such member is not a string
};

// Reads the first member of each of the n keys of the root object of a
// zero-terminated text, as JsonNode::get on the parsed root would find it,
// without parsing the rest: found[i] tells what keys[i] found and out[i]
// gets its text when it is a string. The text may be the head of a longer
// file (whole false): false is returned when the head ended before every
// key was settled (read more of the file then); a whole text always settles
// them. Walks the root's members one after another and stops when each key
// is settled.
bool jsonRootStrings(const char* text, bool whole, const char* const* keys, int n, JsonRootFind* found,
                     std::string* out);

// A file's size, modification time and identity: what tells a folder scan
// that a file it read before is still as it was.
struct FileStamp {
    long long size = -1;
    long long mtimeNs = 0;
    unsigned long long inode = 0;
    bool operator==(const FileStamp& o) const { return size == o.size && mtimeNs == o.mtimeNs && inode == o.inode; }
};
// False when the path names nothing that can be looked at.
bool fileStampOf(const char* path, FileStamp& out);

// The first string members of a file's root object, read from its first
// `head` bytes and, when those end before every key is settled, from the
// whole file up to maxBytes. False when the file cannot be read or is empty
// or larger than maxBytes (found then all absent). With headOnly given, no
// more than the head is read: when it did not settle every key, false is
// returned with *headOnly set (the whole file is left to a later call
// without it, off the frame loop), else *headOnly is cleared.
bool jsonFileRootStrings(const char* path, long long maxBytes, size_t head, const char* const* keys, int n,
                         JsonRootFind* found, std::string* out, bool* headOnly = nullptr);
// Bytes jsonFileRootStrings has read on the calling thread (tests count what
// a frame reads).
unsigned long long jsonFileBytesReadHere();
