// Conditional reduction of family shader texts and the program-cache key.
#include "render/preprocess.h"

#include <cstdlib>
#include <cstring>

// Reduces shader text line by line and turns the result into a 64-bit program key.
// preprocessForHash first gathers the names in the define text into a DefineSet, then walks the
// source once with a stack of Level entries, copying the lines that pass into a new buffer.
// computeShaderHashWithKey chains the hashes of the vertex text, the reduced fragment text, the
// defines and a driver string, in that order. computeShaderHash passes this shared buffer as the
// driver string, so keys computed before it is filled differ from those computed after.
char g_glDriverKey[512] = {};

namespace {

constexpr int PP_MAX_NAMES = 16;
constexpr int PP_MAX_NAME = 63;
constexpr int PP_MAX_LEVELS = 16; // level 0 is the file itself

struct DefineSet {
    char names[PP_MAX_NAMES][PP_MAX_NAME + 1];
    int count = 0;
    bool has(const char* name) const
    {
        for (int i = 0; i < count; i++)
            if (strcmp(names[i], name) == 0)
                return true;
        return false;
    }
};

// active: lines here are copied. taken: a branch of this conditional was already chosen. tracked:
// it tests a HAS_ name, so its own directives are dropped from the output.
struct Level {
    bool active, taken, tracked;
};

bool isNameEnd(char c) { return c == 0 || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Copies the name starting at p (up to a blank or the line end, at most 63
// characters) into out.
void readName(const char* p, const char* end, char* out)
{
    int n = 0;
    while (p < end && !isNameEnd(*p) && n < PP_MAX_NAME)
        out[n++] = *p++;
    out[n] = 0;
}

// Keeps only the name after each "#define "; a value is skipped by the next search. Collection
// stops at 16 names, and a repeated name uses another slot.
void collectDefines(const char* defines, DefineSet& set)
{
    if (!defines)
        return;
    const char* p = defines;
    while (set.count < PP_MAX_NAMES && (p = strstr(p, "#define ")) != nullptr) {
        p += 8;
        int n = 0;
        while (!isNameEnd(p[n]) && n < PP_MAX_NAME) {
            set.names[set.count][n] = p[n];
            n++;
        }
        set.names[set.count][n] = 0;
        // An empty name leaves count alone, so the next name overwrites the slot.
        if (n > 0)
            set.count++;
        p += n;
    }
}

bool startsWith(const char* p, const char* end, const char* word)
{
    // The length test comes first so that memcmp stays inside the line.
    size_t n = strlen(word);
    return (size_t)(end - p) >= n && memcmp(p, word, n) == 0;
}

// The character right after a directive word, or 0 at the end of the line.
char after(const char* p, const char* end, size_t wordLen) { return p + wordLen < end ? p[wordLen] : 0; }

bool isHasName(const char* name) { return strncmp(name, "HAS_", 4) == 0; }

} // namespace

char* preprocessForHash(const char* source, const char* defines)
{
    if (!source)
        source = "";
    DefineSet set;
    collectDefines(defines, set);

    size_t srcLen = strlen(source);
    // Each line is copied at most once and nothing is added, so the source length plus the
    // terminator is enough.
    char* out = (char*)malloc(srcLen + 1);
    if (!out)
        return nullptr;
    size_t outLen = 0;

    Level stack[PP_MAX_LEVELS];
    int depth = 0;    // index of the current level
    int overflow = 0; // conditionals nested beyond the stack (kept balanced)
    stack[0] = {true, true, false};

    const char* line = source;
    const char* srcEnd = source + srcLen;
    while (line < srcEnd) {
        const char* nl = (const char*)memchr(line, '\n', (size_t)(srcEnd - line));
        const char* end = nl ? nl : srcEnd;      // end of the line's text
        const char* next = nl ? nl + 1 : srcEnd; // start of the next line
        const char* p = line;
        while (p < end && (*p == ' ' || *p == '\t'))
            p++;

        // cur stays bound to the level that was current before this line, even after a push or pop
        // changes depth.
        Level& cur = stack[depth];
        bool pass = cur.active;
        if (p < end && *p == '#') {
            char name[PP_MAX_NAME + 1];
            bool isIfdef = startsWith(p, end, "#ifdef ");
            bool isIfndef = !isIfdef && startsWith(p, end, "#ifndef ");
            if (isIfdef || isIfndef) {
                readName(p + (isIfdef ? 7 : 8), end, name);
                bool parentActive = cur.active;
                // Too deep to track: the conditional is copied or dropped with its surroundings,
                // even on a HAS_ name, and only counted so that its #endif pairs up.
                if (depth + 1 >= PP_MAX_LEVELS) {
                    overflow++;
                    pass = parentActive;
                } else if (isHasName(name)) {
                    bool in = set.has(name);
                    // With HAS_A not defined, "#ifdef HAS_A" pushes {false, false, true}; a later
                    // #else then sees taken false and becomes active.
                    bool on = parentActive && (isIfdef ? in : !in);
                    stack[++depth] = {on, on, true};
                    pass = false;
                } else {
                    // Both branches inherit the parent's state, so the driver still decides this
                    // one, while HAS_ conditionals nested inside are reduced.
                    stack[++depth] = {parentActive, parentActive, false};
                    pass = parentActive;
                }
            } else if (startsWith(p, end, "#elif")) {
                const char* d = nullptr;
                if (depth > 0 && cur.tracked && overflow == 0) {
                    // Only the first defined( on the line decides the branch.
                    for (const char* q = p; q + 8 <= end; q++)
                        if (memcmp(q, "defined(", 8) == 0) {
                            d = q + 8;
                            break;
                        }
                }
                if (d) {
                    int n = 0;
                    while (d < end && *d != ')' && n < PP_MAX_NAME)
                        name[n++] = *d++;
                    name[n] = 0;
                }
                // name is filled only when d was found, so d must be tested first.
                if (d && isHasName(name)) {
                    bool parentActive = stack[depth - 1].active;
                    // The first match wins: with HAS_A and HAS_B both defined, "#elif
                    // defined(HAS_B)" after "#ifdef HAS_A" is switched off because taken is
                    // already set.
                    if (!cur.taken && parentActive && set.has(name)) {
                        cur.active = true;
                        cur.taken = true;
                    } else {
                        cur.active = false;
                    }
                    pass = false;
                }
            } else if (startsWith(p, end, "#else") &&
                       (after(p, end, 5) == 0 || after(p, end, 5) == '\r' || after(p, end, 5) == ' ')) {
                if (depth > 0 && overflow == 0 && cur.tracked) {
                    cur.active = stack[depth - 1].active ? !cur.taken : false;
                    pass = false;
                }
            } else if (startsWith(p, end, "#endif") && (after(p, end, 6) == 0 || after(p, end, 6) == '\r' ||
                                                        after(p, end, 6) == ' ' || after(p, end, 6) == '/')) {
                // Overflowed conditionals are the innermost, so they close before any stack level
                // is popped.
                if (overflow > 0) {
                    overflow--;
                    pass = stack[depth].active;
                } else if (depth > 0) {
                    // Read before the pop: the #endif of a tracked conditional is dropped like its
                    // opening line, otherwise the output would be unbalanced.
                    bool wasTracked = stack[depth].tracked;
                    depth--;
                    pass = stack[depth].active && !wasTracked;
                }
            }
        }
        if (pass) {
            memcpy(out + outLen, line, (size_t)(next - line));
            outLen += (size_t)(next - line);
        }
        line = next;
    }
    out[outLen] = 0;
    return out;
}

uint64_t fnv1a64(const char* text)
{
    uint64_t h = 0xcbf29ce484222325ull;
    if (text)
        for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
            h ^= *p;
            h *= 0x100000001b3ull;
        }
    return h;
}

uint64_t hashCombine(uint64_t seed, uint64_t h)
{
    // Only seed is shifted, so the order of combining matters; the sums wrap modulo 2^64.
    return seed ^ (h + 0x9E3779B97F4A7C15ull + (seed << 12) + (seed >> 4));
}

uint64_t computeShaderHashWithKey(const char* vertex, const char* fragment, const char* defines, const char* driverKey)
{
    uint64_t seed = fnv1a64(vertex);
    char* reduced = preprocessForHash(fragment, defines);
    seed = hashCombine(seed, fnv1a64(reduced));
    free(reduced);
    // The raw define text counts too, so a changed value or a name without HAS_ alters the key
    // even when the reduced text is the same. Null skips this step, while "" still mixes in a
    // hash.
    if (defines)
        seed = hashCombine(seed, fnv1a64(defines));
    return hashCombine(seed, fnv1a64(driverKey));
}

uint64_t computeShaderHash(const char* vertex, const char* fragment, const char* defines)
{
    return computeShaderHashWithKey(vertex, fragment, defines, g_glDriverKey);
}
