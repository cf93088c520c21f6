// KESTA: JSON reader and writer.
#include "json/json.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

const JsonNode JsonNode::s_nil;

// ------------------------------------------------------------ accessors

const JsonNode* JsonNode::get(const char* key) const
{
    if (kind != JSON_OBJECT || !key) return nullptr;
    for (const auto& m : members)
        if (m.first == key) return &m.second;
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
    if (!n || n->kind != JSON_NUMBER || !std::isfinite(n->number)) return def;
    float v = (float)n->number;
    return std::isfinite(v) ? v : def;
}

int JsonNode::i(const char* key, int def) const
{
    const JsonNode* n = get(key);
    if (!n || n->kind != JSON_NUMBER || !std::isfinite(n->number)) return def;
    double v = std::trunc(n->number);
    if (v >= (double)INT_MAX) return INT_MAX;
    if (v <= (double)INT_MIN) return INT_MIN;
    return (int)v;
}

const JsonNode& JsonNode::at(int index) const
{
    if (kind != JSON_ARRAY || index < 0 || (size_t)index >= items.size()) return s_nil;
    return items[(size_t)index];
}

// ------------------------------------------------------------ reader

void JsonParser::skipWs()
{
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
}

// Skips a container nested too deep, without recursion: counts brackets of
// either shape, steps over strings, stops at the end of the text.
void JsonParser::skipContainer()
{
    long open = 0;
    while (*p) {
        char c = *p;
        if (c == '"') {
            ++p;
            while (*p && *p != '"') {
                if (*p == '\\' && p[1]) ++p;
                ++p;
            }
            if (*p) ++p;
            continue;
        }
        ++p;
        if (c == '[' || c == '{') {
            ++open;
        } else if (c == ']' || c == '}') {
            if (--open <= 0) return;
        }
    }
}

std::string JsonParser::parseString()
{
    std::string out;
    if (*p == '"') ++p;
    while (*p && *p != '"') {
        char c = *p++;
        if (c == '\\') {
            if (!*p) break; // a backslash at the end of the text ends the string
            char e = *p++;
            switch (e) {
            case 'n': c = '\n'; break;
            case 't': c = '\t'; break;
            default: c = e; break; // ", \ and any other character stand for themselves
            }
        }
        out.push_back(c);
    }
    if (*p == '"') ++p;
    return out;
}

void JsonParser::parseArray(JsonNode& n)
{
    ++p; // '['
    for (;;) {
        skipWs();
        if (!*p) return;
        if (*p == ']') { ++p; return; }
        const char* before = p;
        n.items.push_back(parse());
        bool progressed = p != before;
        skipWs();
        if (*p == ',') {
            ++p;
        } else if (!progressed && *p != ']') {
            return; // an unreadable value ends the array here
        }
    }
}

void JsonParser::parseObject(JsonNode& n)
{
    ++p; // '{'
    for (;;) {
        skipWs();
        if (!*p) return;
        if (*p == '}') { ++p; return; }
        if (*p == ',') { ++p; continue; }
        if (*p != '"') return; // not a member: the object ends here
        std::string key = parseString();
        skipWs();
        if (*p == ':') ++p;
        n.members.emplace_back(std::move(key), parse());
    }
}

JsonNode JsonParser::parse()
{
    JsonNode n;
    if (!p) return n;
    skipWs();
    char c = *p;
    switch (c) {
    case '\0':
        // Nothing left: a number 0 that consumes nothing.
        n.kind = JSON_NUMBER;
        break;
    case '"':
        n.kind = JSON_STRING;
        n.text = parseString();
        break;
    case '[':
    case '{':
        if (depth >= JSON_MAX_DEPTH) {
            skipContainer(); // too deep: reads as null
            break;
        }
        ++depth;
        if (c == '[') {
            n.kind = JSON_ARRAY;
            parseArray(n);
        } else {
            n.kind = JSON_OBJECT;
            parseObject(n);
        }
        --depth;
        break;
    case 't':
    case 'f':
    case 'n': {
        // Recognised by the first letter; the rest is skipped, never past the end.
        int len = c == 'f' ? 5 : 4;
        for (int k = 0; k < len && *p; ++k) ++p;
        if (c != 'n') {
            n.kind = JSON_BOOL;
            n.boolean = c == 't';
        }
        break;
    }
    default: {
        char* end = nullptr;
        n.kind = JSON_NUMBER;
        n.number = std::strtod(p, &end);
        if (end && end > p) p = end;
        else n.number = 0.0;
        break;
    }
    }
    return n;
}

JsonNode jsonParseText(const char* text)
{
    JsonParser jp(text);
    return jp.parse();
}

// ------------------------------------------------------------ writer

void Jw::quoted(const char* s)
{
    if (!f) return;
    std::fputc('"', f);
    for (const char* c = s ? s : ""; *c; ++c) {
        switch (*c) {
        case '"': std::fputs("\\\"", f); break;
        case '\\': std::fputs("\\\\", f); break;
        case '\n': std::fputs("\\n", f); break;
        default: std::fputc(*c, f); break;
        }
    }
    std::fputc('"', f);
}

void Jw::sep()
{
    if (!f) return;
    if (needComma) std::fputc(',', f);
    std::fputc('\n', f);
    for (int d = 0; d < depth; ++d) std::fputs("  ", f);
    needComma = true;
}

void Jw::key(const char* k)
{
    sep();
    if (!f) return;
    quoted(k);
    std::fputs(": ", f);
}

void Jw::kb(const char* k, bool v)
{
    key(k);
    if (f) std::fputs(v ? "true" : "false", f);
}

void Jw::kf(const char* k, float v)
{
    key(k);
    if (f) std::fprintf(f, "%g", (double)v);
}

void Jw::ki(const char* k, int v)
{
    key(k);
    if (f) std::fprintf(f, "%d", v);
}

void Jw::kd(const char* k, double v)
{
    key(k);
    if (f) std::fprintf(f, "%.15g", v);
}

void Jw::ks(const char* k, const char* v)
{
    key(k);
    quoted(v);
}

void Jw::arrOpen(const char* k)
{
    key(k);
    if (f) std::fputc('[', f);
    ++depth;
    needComma = false;
}

void Jw::objOpen(const char* k)
{
    if (k) key(k);
    else sep();
    if (f) std::fputc('{', f);
    ++depth;
    needComma = false;
}

void Jw::arrClose()
{
    if (depth > 0) --depth;
    needComma = false;
    sep(); // line break and indentation; leaves needComma set
    if (f) std::fputc(']', f);
}

void Jw::objClose()
{
    if (depth > 0) --depth;
    needComma = false;
    sep();
    if (f) std::fputc('}', f);
}
