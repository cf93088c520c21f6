// KESTA: JSON reader and writer.
//
// The reader is lenient: it turns whatever it cannot read into null, false
// or 0, and reports no error. Validation is left to the accessors,
// which return the caller's default when a key is missing or of another kind.
// Containers nested deeper than JSON_MAX_DEPTH read as null, so hostile input
// cannot exhaust the stack. Strings decode every escape JSON defines, \u
// included (as UTF-8; a lone surrogate, bad hex or \u0000 gives U+FFFD), so
// text written by other tools reads as they meant it. One UTF-8 byte order
// mark before the root value, which other editors put at the head of a
// file, is skipped.
//
// The writer produces the indented text of scene files: the caller writes
// the outermost "{" itself, sets depth 1, uses the operations below and
// writes the closing "}". It writes into a text buffer (JwBuffer), which the
// caller then writes to its file in one piece, or straight into an open file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// Node kinds.
enum {
    JSON_NULL = 0,
    JSON_BOOL = 1,
    JSON_NUMBER = 2,
    JSON_STRING = 3,
    JSON_ARRAY = 4,
    JSON_OBJECT = 5,
};

// Containers deeper than this (the root counts as depth 1) read as null.
constexpr int JSON_MAX_DEPTH = 128;

struct JsonNode;

// One member of an object: its key and its value (a view into the tree).
struct JsonMember {
    std::string_view first; // key
    const JsonNode& second; // value
};

// The items of an array node, in file order (a view into the tree).
class JsonItems {
public:
    JsonItems() = default;
    JsonItems(const JsonNode* first, size_t count) : first_(first), count_(count) {}
    const JsonNode* begin() const { return first_; }
    const JsonNode* end() const;
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const JsonNode& operator[](size_t i) const;

private:
    const JsonNode* first_ = nullptr;
    size_t count_ = 0;
};

// The members of an object node, in file order, repeated keys kept (a view
// into the tree; each member is a key node followed by its value node).
class JsonMembers {
public:
    class iterator {
    public:
        explicit iterator(const JsonNode* at) : at_(at) {}
        // The member at the iterator, valid until the iterator moves.
        const JsonMember& operator*() const;
        iterator& operator++();
        bool operator==(const iterator& o) const { return at_ == o.at_; }
        bool operator!=(const iterator& o) const { return at_ != o.at_; }

    private:
        const JsonNode* at_;
        mutable std::optional<JsonMember> cur_;
    };
    JsonMembers() = default;
    JsonMembers(const JsonNode* first, size_t count) : first_(first), count_(count) {}
    iterator begin() const { return iterator(first_); }
    iterator end() const;
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    JsonMember operator[](size_t i) const;

private:
    const JsonNode* first_ = nullptr;
    size_t count_ = 0;
};

// One parsed value, 16 bytes. A parsed tree lives in one block of storage:
// every array's items and every object's members lie side by side in it, and
// the text of strings and keys follows the nodes, so a tree takes about 16
// bytes per value and indexing is O(1). The root node the parser returns
// holds the block (copies of the root share it); the nodes inside it are
// views that stay valid while a root holding the block exists.
struct JsonNode {
    uint8_t kind = JSON_NULL; // JSON_NULL .. JSON_OBJECT
    bool boolean = false;     // value of a bool
    // Internal to the reader (use text(), items() and members()):
    uint8_t holdsBlock_ = 0; // this node holds a reference on its tree's block (roots only)
    uint32_t size_ = 0;      // bytes of a string, items of an array, members of an object
    union {
        double number = 0.0;   // value of a number; 0 for null and bool, meaningless for other kinds
        const char* str_;      // a string's bytes (not zero-terminated)
        const JsonNode* kids_; // an array's items, or an object's key and value nodes
    };

    JsonNode() = default;
    JsonNode(const JsonNode& o);
    JsonNode(JsonNode&& o) noexcept;
    JsonNode& operator=(JsonNode o) noexcept;
    ~JsonNode();

    // Value of a string; empty for other kinds.
    std::string_view text() const;
    // Items of an array; empty for other kinds.
    JsonItems items() const;
    // Members of an object; empty for other kinds.
    JsonMembers members() const;

    // First member with this key of an object node; nullptr when the node is
    // not an object or has no such member.
    const JsonNode* get(const char* key) const;
    // Accessors of the first member with this key. Each returns def when the
    // node is not an object, the key is missing, or that first member is of
    // another kind. f and i also return def for a number that is not finite
    // (or not finite as a float); i truncates toward zero and clamps to the
    // int range.
    bool b(const char* key, bool def) const;
    float f(const char* key, float def) const;
    int i(const char* key, int def) const;
    // Array item at index, or the shared null node s_nil.
    const JsonNode& at(int index) const;

    bool isNull() const { return kind == JSON_NULL; }
    bool isObject() const { return kind == JSON_OBJECT; }
    bool isArray() const { return kind == JSON_ARRAY; }

    static const JsonNode s_nil;
};

inline const JsonNode* JsonItems::end() const { return first_ + count_; }
inline const JsonNode& JsonItems::operator[](size_t i) const { return first_[i]; }
inline JsonMembers::iterator& JsonMembers::iterator::operator++()
{
    at_ += 2;
    return *this;
}
inline JsonMembers::iterator JsonMembers::end() const { return iterator(first_ + 2 * count_); }
inline std::string_view JsonNode::text() const
{
    return kind == JSON_STRING && size_ > 0 ? std::string_view(str_, size_) : std::string_view();
}
inline JsonMember JsonMembers::operator[](size_t i) const
{
    return JsonMember{first_[2 * i].text(), first_[2 * i + 1]};
}

// Holds a cursor into a zero-terminated text. Set p (or construct with the
// text) and call parse() once for the root.
//
// parse() reads the value twice: a first pass counts the nodes, the items of
// every container and the bytes of every string, so the second pass builds
// the tree into one block of exactly that size, and nothing grows while it
// is built. A value takes at least two bytes of text ("0,") and 16 bytes of
// tree, so a text of n bytes needs at most about 8n bytes. Only zeros at
// stray commas ("[,,,]") take one byte each: a text whose tree would exceed
// 8n bytes reads as null (with a log line).
struct JsonParser {
    const char* p = nullptr; // cursor; never moves past the terminating zero
    int depth = 0;           // containers currently open
    // Set by parse() and parseString() when the text ended inside the value:
    // a string, array or object left open, a literal cut off, or no value at
    // all. With the cursor left behind the value, a caller can tell a whole
    // document (not cut short, nothing but white space after it) from a
    // damaged one that reads leniently.
    bool cutShort = false;
    // Set by parse() when the root is an object (nullptr for any other
    // root): where the run of its members read whole from the start ends,
    // behind the last of them, or just behind its "{" when the first is not.
    // A member is read whole when the text did not end inside it; a number
    // value also has to read something and end before the text does (a cut
    // may have shortened it: "0.2" of "0.25", "1e" of "1e5"). The text up to there with a "}" behind it reads as
    // those members: what a caller can take of a file that was cut short or
    // went wrong further on.
    const char* wholeEnd = nullptr;

    JsonParser() = default;
    explicit JsonParser(const char* text) : p(text) {}

    // Reads one value at the cursor and leaves the cursor behind it. The
    // root value (no container open) may follow one byte order mark.
    JsonNode parse();
    // Reads a string whose opening quote is at the cursor.
    std::string parseString();
};

// Past one UTF-8 byte order mark (EF BB BF) at the start of text; text
// itself when it holds none. What the reader skips before a root value.
const char* jsonSkipBom(const char* text);

// Convenience: parse a whole zero-terminated text.
JsonNode jsonParseText(const char* text);

// After jp.parse() from the start of text, a file's size bytes: true when the
// value was not cut short and only white space follows it up to the end of
// the file (a zero byte inside the file ends the parser's text early).
bool jsonParsedWhole(const JsonParser& jp, const char* text, size_t size);

// Text the writer builds in memory: one block, grown by doubling and kept
// until the buffer goes, so a buffer kept from one file to the next
// allocates nothing once it has grown.
class JwBuffer {
public:
    JwBuffer() = default;
    JwBuffer(const JwBuffer&) = delete;
    JwBuffer& operator=(const JwBuffer&) = delete;
    ~JwBuffer();

    const char* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return cap_; }
    // Forgets the text and keeps the block.
    void clear() { size_ = 0; }
    // Forgets the text and frees the block.
    void release();
    // At least bytes of room behind the text.
    void reserve(size_t bytes);
    void append(const char* s, size_t n);
    void append(const char* s);

    // For the writer: a pointer to at least n free bytes behind the text,
    // and the end of what was written there.
    char* room(size_t n)
    {
        if (cap_ - size_ < n)
            grow(n);
        return data_ + size_;
    }
    void wrote(char* end) { size_ = (size_t)(end - data_); }

private:
    void grow(size_t n);
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t cap_ = 0;
};

// The text printf's "%g" makes of (double)v (six significant digits,
// trailing zeros dropped), without printf: out needs 16 bytes; returns the
// end of the text. Short numbers of every-day sizes take a direct path,
// the others std::to_chars; both give printf's bytes exactly.
char* jsonFormatFloat(char* out, float v);
// printf's "%.15g" of v; out needs 32 bytes; returns the end of the text.
char* jsonFormatDouble(char* out, double v);

// The n bytes of s as a JSON string: in double quotes, '"' and '\\'
// escaped, every control character below 0x20 as \b \f \n \r \t or
// \u00XX, every other byte as it is. out needs 2 + 6 * n bytes; returns the
// end of what was written. Every string KESTA writes into a JSON file goes
// through here, so any JSON reader takes the file.
char* jsonQuote(char* out, const char* s, size_t n);
// The same, appended to a text.
void jsonAppendQuoted(std::string& out, std::string_view s);

// Indented writer. Every key-value operation writes "," when needComma is set,
// a line break, two spaces per depth level, the quoted key, ": " and the value.
// Into a file, each operation is one write; into a buffer, an append.
struct Jw {
    FILE* f = nullptr;      // output file (opened and closed by the caller), or nullptr
    int depth = 0;          // containers open, the caller's outer brace included
    bool needComma = false; // the current container already holds a member

    Jw() = default;
    Jw(FILE* file, int d) : f(file), depth(d) {}
    // Appends to out (which the caller keeps until the writer is done).
    Jw(JwBuffer& out, int d) : depth(d), out_(&out) {}
    Jw(const Jw&) = delete;
    Jw& operator=(const Jw&) = delete;

    void kb(const char* key, bool v);
    void kf(const char* key, float v);       // "%g"
    void ki(const char* key, int v);         // "%d"
    void kd(const char* key, double v);      // "%.15g" (view centre)
    void ks(const char* key, const char* v); // quoted and escaped as jsonQuote does
    void arrOpen(const char* key);
    void objOpen(const char* key = nullptr); // no key: an object element of an array
    void arrClose();
    void objClose();

    // For values written by the caller: the comma, line break and indentation
    // of the next member or element; sets needComma.
    void sep();
    // sep(), then the quoted key, a colon and a space.
    void key(const char* k);
    // Writes s quoted and escaped like ks.
    void quoted(const char* s);
    // Writes s as it is (the caller's own braces and line breaks).
    void raw(const char* s);

private:
    JwBuffer* out_ = nullptr; // the text buffer, when not writing to f
    JwBuffer stage_;          // writing to f: one operation's text

    // The buffer an operation writes into; nullptr when there is no output.
    JwBuffer* target() { return out_ ? out_ : (f ? &stage_ : nullptr); }
    // Writing to f: the operation's text goes to the file.
    void done();
    // Comma, line break and indentation at p (room: 2 + 2 * depth bytes).
    char* sepAt(char* p);
    // A key-value member whose value text (at most 40 bytes) the caller puts
    // at the returned pointer, then passes its end to done(end).
    char* member(const char* k);
    void memberDone(char* end);
};
