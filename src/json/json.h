// KESTA: JSON reader and writer.
//
// The reader is lenient: it never reports an error and turns whatever it
// cannot read into null, false or 0. Validation is left to the accessors,
// which return the caller's default when a key is missing or of another kind.
// Containers nested deeper than JSON_MAX_DEPTH read as null, so hostile input
// cannot exhaust the stack.
//
// The writer produces the indented text of scene files: the caller opens the
// file, writes the outermost "{" itself, sets depth 1, uses the operations
// below, writes the closing "}" and closes the file.
#pragma once
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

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

// One parsed value. A node owns its whole subtree; members of the kinds it is
// not are left empty or zero.
struct JsonNode {
    int kind = JSON_NULL;                                     // JSON_NULL .. JSON_OBJECT
    double number = 0.0;                                      // value of a number
    bool boolean = false;                                     // value of a bool
    std::string text;                                         // value of a string
    std::vector<JsonNode> items;                              // array elements, in file order
    std::vector<std::pair<std::string, JsonNode>> members;    // object members, in file order (repeated keys kept)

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

// Holds a cursor into a zero-terminated text. Set p (or construct with the
// text) and call parse() once for the root.
struct JsonParser {
    const char* p = nullptr;   // cursor; never moves past the terminating zero
    int depth = 0;             // containers currently open

    JsonParser() = default;
    explicit JsonParser(const char* text) : p(text) {}

    // Reads one value at the cursor and leaves the cursor behind it.
    JsonNode parse();
    // Reads a string whose opening quote is at the cursor.
    std::string parseString();

private:
    void skipWs();
    void skipContainer();
    void parseArray(JsonNode& n);
    void parseObject(JsonNode& n);
};

// Convenience: parse a whole zero-terminated text.
JsonNode jsonParseText(const char* text);

// Indented writer. Every key-value operation writes "," when needComma is set,
// a line break, two spaces per depth level, the quoted key, ": " and the value.
struct Jw {
    FILE* f = nullptr;      // output file (opened and closed by the caller)
    int depth = 0;          // containers open, the caller's outer brace included
    bool needComma = false; // the current container already holds a member

    Jw() = default;
    Jw(FILE* file, int d) : f(file), depth(d) {}

    void kb(const char* key, bool v);
    void kf(const char* key, float v);       // "%g"
    void ki(const char* key, int v);         // "%d"
    void kd(const char* key, double v);      // "%.15g" (view centre)
    void ks(const char* key, const char* v); // quoted; ", \ and line feed escaped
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
};
