// JSON walked without a tree. The walk makes the reader's decisions step by
// step (json/json.cpp): white space, strings ending at the first quote no
// backslash escapes, literals by their first letter, numbers as far as
// strtod reads them, containers too deep skipped by their brackets, an
// array ended by an item that reads nothing, an object by anything but a
// member. So where it says a value ends is where the reader's cursor goes.
#include "core/json_scan.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/scene_io.h"
#include "json/json.h"
#include "platform/platform.h"

namespace {

// What strtod may take into a number: the blanks it skips before one, and
// every character of a decimal, hexadecimal, infinite or NaN number.
bool mayBeInANumber(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z') || c == '+' || c == '-' || c == '.' || c == '_' || c == '(' || c == ')';
}

struct Skip {
    const char* p;
    int depth;
    size_t nodes = 0;
    // Set, when watched, once a number runs into the end of the text: more
    // text behind it might make it read otherwise ("-" then "5", "1e" then
    // "3"), and the walk end elsewhere.
    bool watchEnd = false;
    bool numberAtEnd = false;
    const char* run = nullptr; // the end of the last run of number characters looked at

    void ws()
    {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
    }

    // A container too deep to read: its brackets of either shape counted,
    // strings stepped over.
    void container()
    {
        long open = 0;
        while (*p) {
            const char c = *p;
            if (c == '"') {
                ++p;
                while (*p && *p != '"') {
                    if (*p == '\\' && p[1])
                        ++p;
                    ++p;
                }
                if (*p)
                    ++p;
                continue;
            }
            ++p;
            if (c == '[' || c == '{') {
                ++open;
            } else if (c == ']' || c == '}') {
                if (--open <= 0)
                    return;
            }
        }
    }

    // Every escape of the reader starts with a backslash and holds no quote
    // of its own, so stepping over the character behind each backslash ends
    // the string where the reader's decoding does.
    void string()
    {
        if (*p == '"')
            ++p;
        while (*p && *p != '"') {
            if (*p++ == '\\') {
                if (!*p)
                    break;
                ++p;
            }
        }
        if (*p == '"')
            ++p;
    }

    void number()
    {
        if (watchEnd && !numberAtEnd) {
            // (A run already looked at is not looked at again: a text of
            // numbers without commas stays one pass.)
            const char* q = run && p < run ? run : p;
            while (mayBeInANumber(*q))
                ++q;
            run = q;
            numberAtEnd = !*q;
        }
        // The reader's short path reads exactly what strtod reads.
        char* end = nullptr;
        std::strtod(p, &end);
        if (end && end > p)
            p = end;
    }

    void array()
    {
        ++p;
        for (;;) {
            ws();
            if (!*p)
                return;
            if (*p == ']') {
                ++p;
                return;
            }
            const char* before = p;
            ++nodes;
            value();
            const bool progressed = p != before;
            ws();
            if (*p == ',')
                ++p;
            else if (!progressed && *p != ']')
                return;
        }
    }

    void object()
    {
        ++p;
        for (;;) {
            ws();
            if (!*p)
                return;
            if (*p == '}') {
                ++p;
                return;
            }
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p != '"')
                return;
            nodes += 2;
            string();
            ws();
            if (*p == ':')
                ++p;
            value();
        }
    }

    void value()
    {
        ws();
        const char c = *p;
        switch (c) {
        case '\0': break;
        case '"': string(); break;
        case '[':
        case '{':
            if (depth >= JSON_MAX_DEPTH) {
                container();
                break;
            }
            ++depth;
            if (c == '[')
                array();
            else
                object();
            --depth;
            break;
        case 't':
        case 'f':
        case 'n': {
            const int len = c == 'f' ? 5 : 4;
            for (int k = 0; k < len && *p; ++k)
                ++p;
            break;
        }
        default: number(); break;
        }
    }
};

void skipWs(const char*& p)
{
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
}

// Skips a member's value of the root object; false when a head (whole
// false) cannot tell where it ends: the text ends inside it, or a number
// in it runs into the end of the text.
bool skipMemberValue(const char*& p, bool whole)
{
    Skip s{p, 1};
    s.watchEnd = !whole;
    s.value();
    p = s.p;
    return whole || (*p && !s.numberAtEnd);
}

} // namespace

const char* jsonSkipValue(const char* p, int depth, size_t* nodes)
{
    if (!p)
        return p;
    Skip s{depth == 0 ? jsonSkipBom(p) : p, depth}; // a root value, as parse() reads it
    s.value();
    if (nodes)
        *nodes = s.nodes;
    return s.p;
}

bool jsonRootStrings(const char* text, bool whole, const char* const* keys, int n, JsonRootFind* found,
                     std::string* out)
{
    for (int i = 0; i < n; i++)
        found[i] = JSON_ROOT_ABSENT;
    if (!text)
        return true;
    int open = n; // keys not settled yet
    // A head cut inside a byte order mark cannot tell whether one is there.
    const size_t lead = strnlen(text, 3);
    if (!whole && lead > 0 && lead < 3 && std::memcmp(text, "\xEF\xBB\xBF", lead) == 0)
        return false;
    const char* p = jsonSkipBom(text);
    skipWs(p);
    if (!*p)
        return whole;
    if (*p != '{' || JSON_MAX_DEPTH <= 0)
        return true; // no root object: nothing to find
    ++p;
    for (;;) {
        skipWs(p);
        if (!*p)
            return whole;
        if (*p == '}')
            return true;
        if (*p == ',') {
            ++p;
            continue;
        }
        if (*p != '"')
            return true; // the reader's root object ends here
        JsonParser key(p);
        key.depth = 1;
        const std::string name = key.parseString();
        p = key.p;
        skipWs(p);
        if (*p == ':')
            ++p;
        int i = 0;
        while (i < n && (found[i] != JSON_ROOT_ABSENT || name != keys[i]))
            i++;
        // A member the head cuts off might not be what the whole file holds.
        if (i < n) {
            skipWs(p);
            bool settled;
            if (*p == '"') {
                JsonParser value(p);
                value.depth = 1;
                out[i] = value.parseString();
                p = value.p;
                found[i] = JSON_ROOT_STRING;
                settled = whole || *p;
            } else {
                settled = skipMemberValue(p, whole);
                found[i] = JSON_ROOT_OTHER;
            }
            if (!settled) {
                found[i] = JSON_ROOT_ABSENT;
                return false;
            }
            if (--open == 0)
                return true;
        } else if (!skipMemberValue(p, whole)) {
            return false;
        }
    }
}

bool fileStampOf(const char* path, FileStamp& out)
{
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return false;
    out.size = (long long)st.st_size;
    out.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    out.inode = (unsigned long long)st.st_ino;
    return true;
}

static thread_local unsigned long long s_bytesReadHere = 0;

unsigned long long jsonFileBytesReadHere() { return s_bytesReadHere; }

bool jsonFileRootStrings(const char* path, long long maxBytes, size_t head, const char* const* keys, int n,
                         JsonRootFind* found, std::string* out, bool* headOnly)
{
    const bool onlyHead = headOnly != nullptr;
    if (headOnly)
        *headOnly = false;
    for (int i = 0; i < n; i++)
        found[i] = JSON_ROOT_ABSENT;
    if (!path || !path[0])
        return false;
    FILE* f = platformOpenRegularFile(path, "rb"); // a FIFO or a device never blocks the caller
    if (!f)
        return false;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || st.st_size < 1 || (long long)st.st_size > maxBytes) {
        std::fclose(f);
        return false;
    }
    const size_t size = (size_t)st.st_size;
    std::string text(size < head ? size : head, '\0');
    const size_t got = std::fread(text.data(), 1, text.size(), f);
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    s_bytesReadHere += got;
    if (bad || got == 0)
        return false;
    text.resize(got);
    // A zero byte ends the reader's text: a head holding one is all it reads.
    const bool whole = got >= size || std::strlen(text.c_str()) < got;
    if (jsonRootStrings(text.c_str(), whole, keys, n, found, out))
        return true;
    if (onlyHead) {
        for (int i = 0; i < n; i++)
            found[i] = JSON_ROOT_ABSENT;
        *headOnly = true;
        return false;
    }
    if (fileReadWhole(path, maxBytes, text) != FILE_READ_OK)
        return false;
    s_bytesReadHere += text.size();
    return jsonRootStrings(text.c_str(), true, keys, n, found, out);
}
