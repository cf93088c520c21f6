// KESTA: JSON reader and writer.
#include "json/json.h"

#include <atomic>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

static_assert(sizeof(JsonNode) == 16, "a parsed value takes 16 bytes");

const JsonNode JsonNode::s_nil{};

// ------------------------------------------------------------ tree storage
//
// A block: this header, then the nodes (the root's items or members first),
// then the bytes of every string and key. The root's payload pointer (its
// items or its string) points just behind the header, which is how a root
// finds its block.

namespace {

struct alignas(16) JsonBlock {
    std::atomic<uint32_t> refs; // roots holding the block
};
static_assert(sizeof(JsonBlock) == 16, "nodes follow the header at 16 bytes");

JsonBlock* blockOf(const JsonNode& n)
{
    const void* payload = n.kind == JSON_STRING ? (const void*)n.str_ : (const void*)n.kids_;
    return (JsonBlock*)((char*)const_cast<void*>(payload) - sizeof(JsonBlock));
}

} // namespace

// Node copies move the union as its 8 bytes, whichever member it holds.
JsonNode::JsonNode(const JsonNode& o) : kind(o.kind), boolean(o.boolean), holdsBlock_(o.holdsBlock_), size_(o.size_)
{
    std::memcpy(&number, &o.number, sizeof number);
    if (holdsBlock_)
        blockOf(*this)->refs.fetch_add(1, std::memory_order_relaxed);
}

JsonNode::JsonNode(JsonNode&& o) noexcept : kind(o.kind), boolean(o.boolean), holdsBlock_(o.holdsBlock_), size_(o.size_)
{
    std::memcpy(&number, &o.number, sizeof number);
    o.kind = JSON_NULL;
    o.boolean = false;
    o.holdsBlock_ = 0;
    o.size_ = 0;
    o.number = 0.0;
}

JsonNode& JsonNode::operator=(JsonNode o) noexcept
{
    std::swap(kind, o.kind);
    std::swap(boolean, o.boolean);
    std::swap(holdsBlock_, o.holdsBlock_);
    std::swap(size_, o.size_);
    unsigned char mine[sizeof number];
    std::memcpy(mine, &number, sizeof number);
    std::memcpy(&number, &o.number, sizeof number);
    std::memcpy(&o.number, mine, sizeof number);
    return *this;
}

JsonNode::~JsonNode()
{
    if (holdsBlock_) {
        JsonBlock* block = blockOf(*this);
        if (block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            block->~JsonBlock();
            ::operator delete(block);
        }
    }
}

const JsonMember& JsonMembers::iterator::operator*() const
{
    cur_.emplace(JsonMember{at_[0].text(), at_[1]});
    return *cur_;
}


// ------------------------------------------------------------ accessors

JsonItems JsonNode::items() const { return kind == JSON_ARRAY && size_ > 0 ? JsonItems(kids_, size_) : JsonItems(); }

JsonMembers JsonNode::members() const
{
    return kind == JSON_OBJECT && size_ > 0 ? JsonMembers(kids_, size_) : JsonMembers();
}

const JsonNode* JsonNode::get(const char* key) const
{
    if (kind != JSON_OBJECT || !key || size_ == 0)
        return nullptr;
    const std::string_view k(key);
    for (uint32_t m = 0; m < size_; ++m)
        if (kids_[2 * m].text() == k)
            return &kids_[2 * m + 1];
    return nullptr;
}

bool JsonNode::b(const char* key, bool def) const
{
    const JsonNode* n = get(key);
    return (n && n->kind == JSON_BOOL) ? n->boolean : def;
}

float JsonNode::f(const char* key, float def) const
{
    const JsonNode* n = get(key);
    if (!n || n->kind != JSON_NUMBER || !std::isfinite(n->number))
        return def;
    float v = (float)n->number;
    return std::isfinite(v) ? v : def;
}

int JsonNode::i(const char* key, int def) const
{
    const JsonNode* n = get(key);
    if (!n || n->kind != JSON_NUMBER || !std::isfinite(n->number))
        return def;
    double v = std::trunc(n->number);
    if (v >= (double)INT_MAX)
        return INT_MAX;
    if (v <= (double)INT_MIN)
        return INT_MIN;
    return (int)v;
}

const JsonNode& JsonNode::at(int index) const
{
    if (kind != JSON_ARRAY || index < 0 || (uint32_t)index >= size_)
        return s_nil;
    return kids_[index];
}

// ------------------------------------------------------------ reader

namespace {

// One pass over a value. The counting pass (Build false) records the items
// or members of every container in the order the containers open, and the
// totals of nodes and string bytes; the building pass (Build true) walks the
// same text with the same decisions and places every container's nodes and
// every string's bytes at the next free spot of the block.
template <bool Build> struct JsonWalk {
    const char* p;
    int depth;
    std::vector<uint32_t>& counts;  // items or members per container, in opening order
    size_t nodes = 0;               // counting: nodes below the root
    size_t bytes = 0;               // counting: string and key bytes
    size_t nextCount = 0;           // building: the next container's entry in counts
    JsonNode* freeNode = nullptr;   // building: next unused node of the block
    JsonNode* endNode = nullptr;    // building: end of the block's nodes
    char* freeByte = nullptr;       // building: next unused string byte of the block
    char* endByte = nullptr;        // building: end of the block's string bytes
    bool cutShort = false;          // the text ended inside a value
    int rootDepth = -1;             // depth inside the root, when the root is an object
    const char* wholeEnd = nullptr; // behind the root object's members read whole
    bool wholeRun = true;           // every member of the root object so far was read whole

    void skipWs()
    {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
    }

    // Skips a container nested too deep, without recursion: counts brackets of
    // either shape, steps over strings, stops at the end of the text.
    void skipContainer()
    {
        long open = 0;
        while (*p) {
            char c = *p;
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
        cutShort = true; // the text ended inside it
    }

    // The escape behind a backslash at the cursor, as UTF-8 bytes into out
    // (returns how many). The escapes of JSON: \" \\ \/ \b \f \n \r \t, and
    // \u with four hex digits, a pair of surrogates making one code point.
    // What cannot stand in a string of ours becomes U+FFFD: a \u without
    // four hex digits, a surrogate without its partner, and \u0000 (strings
    // are used as C strings, and a zero in a file ends its text). Any other
    // character behind a backslash stands for itself.
    int escape(char* out)
    {
        const char e = *p++;
        switch (e) {
        case 'b': out[0] = '\b'; return 1;
        case 'f': out[0] = '\f'; return 1;
        case 'n': out[0] = '\n'; return 1;
        case 'r': out[0] = '\r'; return 1;
        case 't': out[0] = '\t'; return 1;
        case 'u': break;
        default: out[0] = e; return 1; // ", \, / and any other character
        }
        uint32_t code = 0xFFFD;
        const long unit = hex4(p);
        if (unit >= 0) {
            p += 4;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // A high surrogate counts only with a low one right behind it.
                const long low = p[0] == '\\' && p[1] == 'u' ? hex4(p + 2) : -1;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    code = 0x10000 + (((uint32_t)unit - 0xD800) << 10) + ((uint32_t)low - 0xDC00);
                    p += 6;
                }
            } else if (unit > 0 && (unit < 0xDC00 || unit > 0xDFFF)) {
                code = (uint32_t)unit;
            }
        }
        return utf8(code, out);
    }

    // The value of four hex digits at s, or -1 when any of them is not one
    // (a digit is checked before the next is read, so never past the end).
    static long hex4(const char* s)
    {
        long v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s[k];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return -1;
            v = v * 16 + d;
        }
        return v;
    }

    // A code point (at most U+10FFFF, no surrogate) as UTF-8 into out.
    static int utf8(uint32_t c, char* out)
    {
        if (c < 0x80) {
            out[0] = (char)c;
            return 1;
        }
        if (c < 0x800) {
            out[0] = (char)(0xC0 | (c >> 6));
            out[1] = (char)(0x80 | (c & 0x3F));
            return 2;
        }
        if (c < 0x10000) {
            out[0] = (char)(0xE0 | (c >> 12));
            out[1] = (char)(0x80 | ((c >> 6) & 0x3F));
            out[2] = (char)(0x80 | (c & 0x3F));
            return 3;
        }
        out[0] = (char)(0xF0 | (c >> 18));
        out[1] = (char)(0x80 | ((c >> 12) & 0x3F));
        out[2] = (char)(0x80 | ((c >> 6) & 0x3F));
        out[3] = (char)(0x80 | (c & 0x3F));
        return 4;
    }

    // A string at the cursor (the opening quote, when there, is skipped):
    // counted, or decoded into the block as node n.
    void string(JsonNode* n)
    {
        char* out = freeByte;
        size_t len = 0;
        if (*p == '"')
            ++p;
        while (*p && *p != '"') {
            char bytes[4];
            int count = 1;
            bytes[0] = *p++;
            if (bytes[0] == '\\') {
                if (!*p) { // a backslash at the end of the text ends the string
                    cutShort = true;
                    break;
                }
                count = escape(bytes);
            }
            for (int k = 0; k < count; ++k) {
                if constexpr (Build) {
                    if (out + len == endByte)
                        continue; // only after a disagreement of the passes
                    out[len] = bytes[k];
                }
                ++len;
            }
        }
        if (*p == '"')
            ++p;
        else
            cutShort = true;
        if constexpr (Build) {
            n->kind = JSON_STRING;
            n->size_ = (uint32_t)len;
            n->str_ = len > 0 ? out : nullptr;
            freeByte += len;
        } else {
            bytes += len;
        }
    }

    // A number at the cursor, read as strtod reads it (a number that strtod
    // cannot read is 0 and consumes nothing). Short decimals, the bulk of
    // scene files, are read directly: up to 15 digits make an exact integer
    // m, and with a decimal exponent e of at most 22 either way 10^|e| is
    // exact too, so m * 10^e or m / 10^-e is one correctly rounded
    // operation, the value strtod gives.
    double number()
    {
        static const double POW10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const char* q = p;
        const bool neg = *q == '-';
        if (neg)
            ++q;
        if (*q >= '0' && *q <= '9') {
            int64_t m = 0;
            int digits = 0, e = 0;
            for (; *q >= '0' && *q <= '9' && digits <= 15; ++q, ++digits)
                m = m * 10 + (*q - '0');
            if (*q == '.') {
                ++q;
                for (; *q >= '0' && *q <= '9' && digits <= 15; ++q, ++digits, --e)
                    m = m * 10 + (*q - '0');
            }
            bool plain = digits <= 15 && *q != 'x' && *q != 'X' && *q != '.';
            if (plain && (*q == 'e' || *q == 'E')) {
                const char* x = q + 1;
                const bool eneg = *x == '-';
                if (*x == '-' || *x == '+')
                    ++x;
                int ev = 0, edigits = 0;
                for (; *x >= '0' && *x <= '9' && edigits <= 3; ++x, ++edigits)
                    ev = ev * 10 + (*x - '0');
                plain = edigits >= 1 && edigits <= 3; // "1e" and long exponents go to strtod
                e += eneg ? -ev : ev;
                q = x;
            }
            if (plain && !(*q >= '0' && *q <= '9') && e >= -22 && e <= 22) {
                p = q;
                const double v = e >= 0 ? (double)m * POW10[e] : (double)m / POW10[-e];
                return neg ? -v : v;
            }
        }
        char* end = nullptr;
        double v = std::strtod(p, &end);
        if (end && end > p) {
            p = end;
            return v;
        }
        return 0.0;
    }

    // True when the characters from q on that strtod might take into a
    // number (the blanks it skips first, digits, letters, signs, points)
    // run into the end of the text: more text might have made the number
    // at q read otherwise ("-" then "5", "1e" then "3", "0.2" then "5").
    static bool numberRunsToTheEnd(const char* q)
    {
        for (;; ++q) {
            const char c = *q;
            if (!c)
                return true;
            const bool mayBeInANumber = c == ' ' || (c >= '\t' && c <= '\r') || (c >= '0' && c <= '9') ||
                                        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
                                        c == '.' || c == '_' || c == '(' || c == ')';
            if (!mayBeInANumber)
                return false;
        }
    }

    // The items of the container at the cursor: counted (returns the slot
    // in counts), or the next range of nodes taken for them.
    JsonNode* open(JsonNode* n, int kind, size_t& slot, uint32_t& count)
    {
        if constexpr (Build) {
            // The counting pass made the same decisions, so this is the
            // container's own entry and its nodes are there; the checks only
            // keep a disagreement inside the block.
            const size_t per = kind == JSON_OBJECT ? 2 : 1;
            count = nextCount < counts.size() ? counts[nextCount++] : 0;
            if ((size_t)count * per > (size_t)(endNode - freeNode))
                count = (uint32_t)((size_t)(endNode - freeNode) / per);
            JsonNode* first = freeNode;
            freeNode += (size_t)count * per;
            n->kind = (uint8_t)kind;
            n->size_ = count;
            n->kids_ = count > 0 ? first : nullptr;
            return first;
        } else {
            slot = counts.size();
            counts.push_back(0);
            count = 0;
            return nullptr;
        }
    }

    void array(JsonNode* n)
    {
        size_t slot = 0;
        uint32_t count = 0, k = 0;
        JsonNode* kids = open(n, JSON_ARRAY, slot, count);
        ++p; // '['
        for (;;) {
            skipWs();
            if (!*p) {
                cutShort = true;
                return;
            }
            if (*p == ']') {
                ++p;
                return;
            }
            const char* before = p;
            if constexpr (Build) {
                if (k == count)
                    return; // both passes agree; never write past the range
                value(&kids[k++]);
            } else {
                ++counts[slot];
                ++nodes;
                value(nullptr);
            }
            bool progressed = p != before;
            skipWs();
            if (*p == ',') {
                ++p;
            } else if (!progressed && *p != ']') {
                return; // an unreadable value ends the array here
            }
        }
    }

    void object(JsonNode* n)
    {
        size_t slot = 0;
        uint32_t count = 0, k = 0;
        JsonNode* kids = open(n, JSON_OBJECT, slot, count);
        ++p; // '{'
        const bool root = depth == rootDepth;
        if (root)
            wholeEnd = p;
        for (;;) {
            skipWs();
            if (!*p) {
                cutShort = true;
                return;
            }
            if (*p == '}') {
                ++p;
                return;
            }
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p != '"')
                return; // not a member: the object ends here
            JsonNode* key = nullptr;
            JsonNode* val = nullptr;
            if constexpr (Build) {
                if (k == count)
                    return;
                key = &kids[2 * k];
                val = &kids[2 * k + 1];
                ++k;
            } else {
                ++counts[slot];
                nodes += 2;
            }
            string(key);
            skipWs();
            if (*p == ':')
                ++p;
            skipWs();
            const char* start = p;
            const char c = *p;
            const bool number = c != '"' && c != '[' && c != '{' && c != 't' && c != 'f' && c != 'n';
            value(val);
            if (root && wholeRun) {
                wholeRun = !cutShort && (!number || (p != start && !numberRunsToTheEnd(start)));
                if (wholeRun)
                    wholeEnd = p;
            }
        }
    }

    // One value at the cursor; n is its node when building.
    void value(JsonNode* n)
    {
        skipWs();
        char c = *p;
        switch (c) {
        case '\0':
            // Nothing left: a number 0 that consumes nothing.
            cutShort = true;
            if constexpr (Build)
                n->kind = JSON_NUMBER;
            break;
        case '"': string(n); break;
        case '[':
        case '{':
            if (depth >= JSON_MAX_DEPTH) {
                skipContainer(); // too deep: reads as null
                break;
            }
            ++depth;
            if (c == '[')
                array(n);
            else
                object(n);
            --depth;
            break;
        case 't':
        case 'f':
        case 'n': {
            // Recognised by the first letter; the rest is skipped, never past the end.
            int len = c == 'f' ? 5 : 4;
            for (int k = 0; k < len; ++k) {
                if (!*p) {
                    cutShort = true;
                    break;
                }
                ++p;
            }
            if constexpr (Build) {
                if (c != 'n') {
                    n->kind = JSON_BOOL;
                    n->boolean = c == 't';
                }
            }
            break;
        }
        default: {
            double v = number();
            if constexpr (Build) {
                n->kind = JSON_NUMBER;
                n->number = v;
            }
            break;
        }
        }
    }
};

} // namespace

const char* jsonSkipBom(const char* text)
{
    if (text && (unsigned char)text[0] == 0xEF && (unsigned char)text[1] == 0xBB && (unsigned char)text[2] == 0xBF)
        return text + 3;
    return text;
}

JsonNode JsonParser::parse()
{
    JsonNode root;
    wholeEnd = nullptr;
    if (!p)
        return root;
    if (depth == 0)
        p = jsonSkipBom(p);

    std::vector<uint32_t> counts;
    JsonWalk<false> count{p, depth, counts};
    count.value(nullptr);
    counts.shrink_to_fit(); // before the block: the two never hold spare room together

    // Well-formed or not, a value takes at least two bytes of text ("0,",
    // "[]", "\"\"") except a value at a stray comma, which takes one ("[,,,]"
    // reads as zeros). A text made mostly of those would make a tree of more
    // than 8 times its size: it reads as null, so reading a file never needs
    // much more than 9 times its size.
    const size_t textBytes = (size_t)(count.p - p);
    const size_t treeBytes = count.nodes * sizeof(JsonNode) + count.bytes;
    if (treeBytes > 8 * textBytes + 4096) {
        std::printf("[JSON] Ignored a text of %zu bytes that would take %zu bytes to hold\n", textBytes, treeBytes);
        p = count.p;
        cutShort = count.cutShort;
        return root;
    }

    void* block = nullptr;
    JsonWalk<true> build{p, depth, counts};
    build.rootDepth = depth + 1;
    if (count.nodes > 0 || count.bytes > 0) {
        block = ::operator new(sizeof(JsonBlock) + count.nodes * sizeof(JsonNode) + count.bytes);
        new (block) JsonBlock{{1}};
        JsonNode* nodes = (JsonNode*)((char*)block + sizeof(JsonBlock));
        for (size_t k = 0; k < count.nodes; ++k)
            new (&nodes[k]) JsonNode();
        build.freeNode = nodes;
        build.endNode = nodes + count.nodes;
        build.freeByte = (char*)(nodes + count.nodes);
        build.endByte = build.freeByte + count.bytes;
    }
    build.value(&root);
    p = build.p;
    cutShort = build.cutShort;
    wholeEnd = root.kind == JSON_OBJECT ? build.wholeEnd : nullptr;
    // Only a root with items, members or string bytes has a payload, and a
    // block exists exactly then, its payload first.
    if (block) {
        const bool container = root.kind == JSON_ARRAY || root.kind == JSON_OBJECT;
        const void* payload = root.kind == JSON_STRING ? (const void*)root.str_
                              : container              ? (const void*)root.kids_
                                                       : nullptr;
        if (payload == (char*)block + sizeof(JsonBlock)) {
            root.holdsBlock_ = 1;
        } else { // the passes disagreed: never hand out a tree we cannot free
            ((JsonBlock*)block)->~JsonBlock();
            ::operator delete(block);
            root = JsonNode();
        }
    }
    return root;
}

std::string JsonParser::parseString()
{
    std::vector<uint32_t> none;
    JsonWalk<false> count{p, depth, none};
    count.string(nullptr);
    std::string out(count.bytes, '\0');
    JsonWalk<true> build{p, depth, none};
    build.freeByte = out.data();
    build.endByte = out.data() + out.size();
    JsonNode scratch;
    build.string(&scratch);
    p = build.p;
    cutShort = build.cutShort;
    return out;
}

JsonNode jsonParseText(const char* text)
{
    JsonParser jp(text);
    return jp.parse();
}

bool jsonParsedWhole(const JsonParser& jp, const char* text, size_t size)
{
    if (jp.cutShort || !jp.p || jp.p < text)
        return false;
    const char* q = jp.p;
    while (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r')
        ++q;
    return (size_t)(q - text) == size;
}

// ------------------------------------------------------------ writer

JwBuffer::~JwBuffer() { std::free(data_); }

void JwBuffer::release()
{
    std::free(data_);
    data_ = nullptr;
    size_ = cap_ = 0;
}

void JwBuffer::grow(size_t n)
{
    size_t cap = cap_ < 4096 ? 4096 : cap_;
    while (cap - size_ < n)
        cap *= 2;
    char* data = static_cast<char*>(std::realloc(data_, cap));
    if (!data)
        throw std::bad_alloc();
    data_ = data;
    cap_ = cap;
}

void JwBuffer::reserve(size_t bytes) { room(bytes); }

void JwBuffer::append(const char* s, size_t n)
{
    char* p = room(n);
    std::memcpy(p, s, n);
    size_ += n;
}

void JwBuffer::append(const char* s) { append(s, std::strlen(s)); }

namespace {

const char DIGIT_PAIRS[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                           "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                           "8081828384858687888990919293949596979899";

// Doubles at or above which a float's decimal exponent is at least k - 5.
const double POW10_FROM_M5[] = {1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
const uint64_t POW10_U64[] = {1ull,           10ull,           100ull,          1000ull,      10000ull,
                              100000ull,      1000000ull,      10000000ull,     100000000ull, 1000000000ull,
                              10000000000ull, 100000000000ull, 1000000000000ull};

// floor(a * 2^-t * 10^s) with its rounding to the nearest (ties to even) as
// printf rounds the exact value; false when the numbers would not fit.
bool scaledRound(uint64_t a, int t, int s, uint64_t& floorOut, uint64_t& roundOut)
{
    uint64_t n, rem, den;
    if (s >= 0) {
        if (s > 12 || a > (UINT64_MAX / POW10_U64[s]) || t > 62)
            return false;
        const uint64_t num = a * POW10_U64[s];
        n = num >> t;
        rem = num & ((1ull << t) - 1);
        den = 1ull << t;
    } else {
        if (-s > 12 || t > 20)
            return false;
        den = POW10_U64[-s] << t;
        n = a / den;
        rem = a % den;
    }
    floorOut = n;
    const uint64_t twice = rem * 2; // rem < den < 2^63
    roundOut = n + ((twice > den || (twice == den && (n & 1))) ? 1 : 0);
    return true;
}

// "%g" of a float between about 1e-5 and 1e10 (x > 0, finite): the decimal
// exponent from a guess corrected by the exact digits, six digits rounded
// from the exact value, then printf's layout. False outside that range.
bool formatG6(char*& out, float x)
{
    const double xd = (double)x;
    if (!(xd >= 1e-5 && xd < 1e10))
        return false;
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int ef = (int)((bits >> 23) & 0xFF);
    uint64_t m = bits & 0x7FFFFFu;
    int q = -149;
    if (ef != 0) {
        m |= 0x800000u;
        q = ef - 150;
    }
    // x = a * 2^-t
    uint64_t a = m;
    int t = 0;
    if (q >= 0)
        a = m << q;
    else
        t = -q;
    int e = 0; // decimal exponent: 10^e <= x < 10^(e+1)
    for (int k = 1; k < 16 && xd >= POW10_FROM_M5[k]; k++)
        e = k;
    e -= 5;
    uint64_t lo = 0, n = 0;
    for (int tries = 0;; tries++) {
        if (tries > 2 || !scaledRound(a, t, 5 - e, lo, n))
            return false;
        if (lo < 100000)
            --e;
        else if (lo >= 1000000)
            ++e;
        else
            break;
    }
    if (n == 1000000) {
        n = 100000;
        ++e;
    }
    char d[6];
    for (int k = 5; k >= 0; k--) {
        d[k] = (char)('0' + n % 10);
        n /= 10;
    }
    int last = 5; // last digit kept: trailing zeros go
    while (last > 0 && d[last] == '0')
        --last;
    char* p = out;
    if (e < -4 || e >= 6) {
        *p++ = d[0];
        if (last > 0) {
            *p++ = '.';
            for (int k = 1; k <= last; k++)
                *p++ = d[k];
        }
        *p++ = 'e';
        *p++ = e < 0 ? '-' : '+';
        const int ae = e < 0 ? -e : e; // below 100 here
        *p++ = DIGIT_PAIRS[2 * ae];
        *p++ = DIGIT_PAIRS[2 * ae + 1];
    } else if (e >= 0) {
        for (int k = 0; k <= e; k++)
            *p++ = d[k];
        if (last > e) {
            *p++ = '.';
            for (int k = e + 1; k <= last; k++)
                *p++ = d[k];
        }
    } else {
        *p++ = '0';
        *p++ = '.';
        for (int k = -1; k > e; k--)
            *p++ = '0';
        for (int k = 0; k <= last; k++)
            *p++ = d[k];
    }
    out = p;
    return true;
}

} // namespace

char* jsonFormatFloat(char* out, float v)
{
    if (v == 0.0f) {
        if (std::signbit(v))
            *out++ = '-';
        *out++ = '0';
        return out;
    }
    if (std::isfinite(v)) {
        char* p = out;
        if (v < 0.0f)
            *p++ = '-';
        if (formatG6(p, std::fabs(v)))
            return p;
    }
    return std::to_chars(out, out + 16, (double)v, std::chars_format::general, 6).ptr;
}

char* jsonFormatDouble(char* out, double v)
{
    return std::to_chars(out, out + 32, v, std::chars_format::general, 15).ptr;
}

void Jw::done()
{
    if (!out_ && f && !stage_.empty()) {
        std::fwrite(stage_.data(), 1, stage_.size(), f);
        stage_.clear();
    }
}

namespace {

// Spaces of 32 levels of indentation (deeper ones are copied in pieces).
const char INDENT[] = "                                                                ";

// Bytes the writer escapes (the quote, the backslash and every control
// character), the zero that ends a text among them.
struct Stops {
    bool at[256] = {};
    constexpr Stops()
    {
        for (int c = 0; c < 0x20; c++)
            at[c] = true;
        at[(unsigned char)'"'] = at[(unsigned char)'\\'] = true;
    }
};
constexpr Stops STOPS;

} // namespace

char* Jw::sepAt(char* p)
{
    if (needComma)
        *p++ = ',';
    *p++ = '\n';
    if (depth > 0) {
        size_t left = 2 * (size_t)depth;
        while (left > 0) {
            const size_t n = left < sizeof INDENT - 1 ? left : sizeof INDENT - 1;
            std::memcpy(p, INDENT, n);
            p += n;
            left -= n;
        }
    }
    needComma = true;
    return p;
}

char* jsonQuote(char* p, const char* s, size_t n)
{
    static const char HEX[] = "0123456789abcdef";
    *p++ = '"';
    size_t k = 0;
    while (k < n) {
        // A run of bytes written as they are, then one escaped byte.
        size_t end = k;
        while (end < n && !STOPS.at[(unsigned char)s[end]])
            ++end;
        std::memcpy(p, s + k, end - k);
        p += end - k;
        k = end;
        if (k == n)
            break;
        const unsigned char c = (unsigned char)s[k++];
        *p++ = '\\';
        switch (c) {
        case '"': *p++ = '"'; break;
        case '\\': *p++ = '\\'; break;
        case '\b': *p++ = 'b'; break;
        case '\f': *p++ = 'f'; break;
        case '\n': *p++ = 'n'; break;
        case '\r': *p++ = 'r'; break;
        case '\t': *p++ = 't'; break;
        default:
            std::memcpy(p, "u00", 3);
            p[3] = HEX[c >> 4];
            p[4] = HEX[c & 15];
            p += 5;
            break;
        }
    }
    *p++ = '"';
    return p;
}

void jsonAppendQuoted(std::string& out, std::string_view s)
{
    const size_t at = out.size();
    out.resize(at + 2 + 6 * s.size());
    char* end = jsonQuote(out.data() + at, s.data(), s.size());
    out.resize((size_t)(end - out.data()));
}

void Jw::quoted(const char* s)
{
    JwBuffer* b = target();
    if (!b)
        return;
    if (!s)
        s = "";
    const size_t n = std::strlen(s);
    b->wrote(jsonQuote(b->room(2 + 6 * n), s, n));
    done();
}

void Jw::raw(const char* s)
{
    JwBuffer* b = target();
    if (!b || !s)
        return;
    b->append(s);
    done();
}

void Jw::sep()
{
    JwBuffer* b = target();
    if (!b)
        return;
    b->wrote(sepAt(b->room(2 + 2 * (size_t)(depth > 0 ? depth : 0))));
    done();
}

void Jw::key(const char* k) { memberDone(member(k)); }

char* Jw::member(const char* k)
{
    JwBuffer* b = target();
    if (!b)
        return nullptr;
    if (!k)
        k = "";
    const size_t fixed = 2 + 2 * (size_t)(depth > 0 ? depth : 0) + 2 + 2 + 40;
    // Keys are short and plain: their length and their plainness in one
    // pass, then one copy.
    size_t n = 0;
    while (!STOPS.at[(unsigned char)k[n]])
        ++n;
    char* p;
    if (k[n] == '\0') {
        p = sepAt(b->room(fixed + n));
        *p++ = '"';
        std::memcpy(p, k, n);
        p += n;
        *p++ = '"';
    } else {
        n += std::strlen(k + n);
        p = jsonQuote(sepAt(b->room(fixed + 6 * n)), k, n);
    }
    p[0] = ':';
    p[1] = ' ';
    return p + 2;
}

void Jw::memberDone(char* end)
{
    if (!end)
        return;
    target()->wrote(end);
    done();
}

void Jw::kb(const char* k, bool v)
{
    char* p = member(k);
    if (!p)
        return;
    if (v) {
        std::memcpy(p, "true", 4);
        p += 4;
    } else {
        std::memcpy(p, "false", 5);
        p += 5;
    }
    memberDone(p);
}

void Jw::kf(const char* k, float v)
{
    char* p = member(k);
    if (p)
        memberDone(jsonFormatFloat(p, v));
}

void Jw::ki(const char* k, int v)
{
    char* p = member(k);
    if (p)
        memberDone(std::to_chars(p, p + 16, v).ptr);
}

void Jw::kd(const char* k, double v)
{
    char* p = member(k);
    if (p)
        memberDone(jsonFormatDouble(p, v));
}

void Jw::ks(const char* k, const char* v)
{
    key(k);
    quoted(v);
}

void Jw::arrOpen(const char* k)
{
    char* p = member(k);
    if (p) {
        *p++ = '[';
        memberDone(p);
    }
    ++depth;
    needComma = false;
}

void Jw::objOpen(const char* k)
{
    if (k) {
        char* p = member(k);
        if (p) {
            *p++ = '{';
            memberDone(p);
        }
    } else {
        JwBuffer* b = target();
        if (b) {
            char* p = sepAt(b->room(3 + 2 * (size_t)(depth > 0 ? depth : 0)));
            *p++ = '{';
            b->wrote(p);
            done();
        }
    }
    ++depth;
    needComma = false;
}

void Jw::arrClose()
{
    if (depth > 0)
        --depth;
    needComma = false;
    JwBuffer* b = target();
    if (!b)
        return;
    char* p = sepAt(b->room(3 + 2 * (size_t)depth)); // line break and indentation; leaves needComma set
    *p++ = ']';
    b->wrote(p);
    done();
}

void Jw::objClose()
{
    if (depth > 0)
        --depth;
    needComma = false;
    JwBuffer* b = target();
    if (!b)
        return;
    char* p = sepAt(b->room(3 + 2 * (size_t)depth));
    *p++ = '}';
    b->wrote(p);
    done();
}
