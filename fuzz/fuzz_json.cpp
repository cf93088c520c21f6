// The JSON reader on any text: the tree stays within its depth cap and its
// size bound, reads the same twice, survives its root being copied and
// dropped, and the accessors agree with the members they look up.
#include <cmath>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "json/json.h"

namespace {

struct Walk {
    size_t nodes = 0;  // values and keys
    size_t bytes = 0;  // text of strings and keys
    int deepest = 0;   // containers open at the deepest value
    std::string shape; // kinds and texts, to compare two reads
};

void walk(const JsonNode& n, int depth, Walk& w)
{
    w.nodes++;
    w.shape += char('0' + n.kind);
    if (n.kind == JSON_ARRAY || n.kind == JSON_OBJECT)
        depth++;
    if (depth > w.deepest)
        w.deepest = depth;
    switch (n.kind) {
    case JSON_BOOL: w.shape += n.boolean ? 't' : 'f'; break;
    case JSON_NUMBER: w.shape += std::to_string(n.number); break;
    case JSON_STRING:
        w.bytes += n.text().size();
        w.shape.append(n.text());
        break;
    case JSON_ARRAY: {
        int i = 0;
        for (const JsonNode& item : n.items()) {
            if (&n.at(i) != &item)
                fuzzFail("at(i) is not the i-th item");
            walk(item, depth, w);
            i++;
        }
        if (!n.at(i).isNull() || !n.at(-1).isNull())
            fuzzFail("at() past the items is not null");
        break;
    }
    case JSON_OBJECT: {
        size_t index = 0;
        for (JsonMember m : n.members()) {
            w.nodes++;
            w.bytes += m.first.size();
            w.shape.append(m.first);
            walk(m.second, depth, w);
            // get() finds the first member of a key (asked for the first
            // members only: each lookup walks the object). A key with a zero
            // in it cannot be asked for by a C string.
            std::string key(m.first);
            if (index++ >= 16 || key.find('\0') != std::string::npos)
                continue;
            const JsonNode* first = n.get(key.c_str());
            if (!first)
                fuzzFail("get() misses a member", key);
            if (first->kind == JSON_NUMBER) {
                float f = n.f(key.c_str(), 0.5f);
                if (!std::isfinite(f))
                    fuzzFail("f() gave a non-finite value", key);
                (void)n.i(key.c_str(), 0);
            }
            (void)n.b(key.c_str(), false);
        }
        break;
    }
    default: break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Files are read whole and parsed as a zero-terminated text.
    std::string text(reinterpret_cast<const char*>(data), size);
    Walk a;
    JsonNode copy;
    {
        JsonNode root = jsonParseText(text.c_str());
        copy = root;
    } // the copy alone holds the tree now
    walk(copy, 0, a);
    if (a.deepest > JSON_MAX_DEPTH)
        fuzzFail("containers nested past the depth cap");
    // The reader's bound: a tree below the root of at most 8 times its text
    // plus 4 KB. The allowance matters for short texts: a run of unclosed
    // "[" makes a 16-byte node of every byte, up to the depth cap.
    const size_t treeBytes = a.nodes * sizeof(JsonNode) + a.bytes;
    if (treeBytes > sizeof(JsonNode) + 8 * text.size() + 4096)
        fuzzFail("tree far larger than its text",
                 std::to_string(treeBytes) + " bytes from " + std::to_string(text.size()));
    Walk b;
    walk(jsonParseText(text.c_str()), 0, b);
    if (a.shape != b.shape)
        fuzzFail("two reads of one text differ");
    return 0;
}
