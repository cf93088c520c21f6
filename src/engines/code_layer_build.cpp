// Code layers: turning the performer's text into a fragment source. Plain
// text work without GL: parameter extraction, feature warnings, the
// rewrite of parameters into uniforms, the assembled source and the error
// markers of a driver log.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engines/code_layer.h"

namespace {

// The cast keeps isalnum defined for bytes above 127, which are negative where char is signed.
inline bool isWordChar(char c) { return std::isalnum((unsigned char)c) || c == '_'; }
inline bool isBlankChar(char c) { return c == ' ' || c == '\t'; }

// Whole-word occurrence of name at pos: neither neighbour is a letter, a
// digit or "_".
bool wholeWordAt(const std::string& s, size_t pos, size_t len)
{
    // Rejects an occurrence inside a longer identifier: SPEED in MAX_SPEED fails on the "_" before
    // it, SPEED in SPEED2 on the digit after it.
    if (pos > 0 && isWordChar(s[pos - 1]))
        return false;
    return pos + len >= s.size() || !isWordChar(s[pos + len]);
}

// The assignment test of one occurrence that ends at `after`.
bool assignmentFollows(const char* code, size_t after)
{
    // Reading p[1] needs no length check: it is reached only once p[0] has matched a real
    // character, so at worst it is the terminating zero.
    const char* p = code + after;
    while (*p == ' ' || *p == '\t')
        p++;
    // A single "=" assigns, while "==" only compares and must not disqualify a parameter.
    if (p[0] == '=')
        return p[1] != '=';
    if ((p[0] == '*' || p[0] == '+' || p[0] == '-' || p[0] == '/') && p[1] == '=')
        return true;
    return (p[0] == '+' && p[1] == '+') || (p[0] == '-' && p[1] == '-');
}

// Whether the code assigns to name anywhere but at the occurrence starting
// at skip (the declaration itself; npos for none).
bool assignedOutside(const std::string& code, const char* name, size_t skip)
{
    const size_t len = strlen(name);
    // An empty name would be found at every position, so it is answered before the search.
    if (!len)
        return false;
    for (size_t pos = code.find(name); pos != std::string::npos; pos = code.find(name, pos + 1)) {
        // skip is the index of the name, not of its line. Without it the "=" in "const float x =
        // 1.0;" would count as an assignment to x and no const could ever become a parameter.
        if (pos == skip || !wholeWordAt(code, pos, len))
            continue;
        if (assignmentFollows(code.c_str(), pos + len))
            return true;
    }
    return false;
}

// A number as the scans read it at s[i]: optional sign, digits and at most
// one ".", 31 characters at most, at least one digit. Its text goes to out;
// returns the index after it, or npos when there is no number.
size_t readNumber(const std::string& s, size_t i, std::string* out, bool* isFloat)
{
    const size_t start = i;
    // The sign counts towards the 31 characters, because the length is measured from start.
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        i++;
    bool dot = false, digit = false;
    while (i < s.size() && i - start < 31) {
        if (std::isdigit((unsigned char)s[i])) {
            digit = true;
        } else if (s[i] == '.' && !dot) {
            dot = true;
        } else {
            break;
        }
        i++;
    }
    // A lone "-" or "." gets this far without a digit and is no number.
    if (!digit)
        return std::string::npos;
    *out = s.substr(start, i - start);
    *isFloat = dot;
    return i;
}

// After a value (and a float's "f") only blanks, a comment or the end of
// the line may follow (`end` = ";" for a declaration, which must come first then): anything
// else (an expression, an exponent, a second declarator) means the text is
// not a plain constant and is left alone.
bool onlyTrailer(const std::string& s, size_t i, size_t lineEnd, bool isFloat, char end)
{
    // isFloat says that the number had a ".", not that the declared type is float. So "2.0f"
    // passes, while the "f" of "2f" stays unread and makes the text fail below.
    if (isFloat && i < lineEnd && (s[i] == 'f' || s[i] == 'F'))
        i++;
    while (i < lineEnd && isBlankChar(s[i]))
        i++;
    // With end set, the character is mandatory: "const int N = 4, M = 5;" stops at the "," and is
    // refused. With end 0, as used for macros, this step is skipped.
    if (end) {
        if (i >= lineEnd || s[i] != end)
            return false;
        i++;
        while (i < lineEnd && isBlankChar(s[i]))
            i++;
    }
    if (i >= lineEnd || s[i] == '\r')
        return true;
    // i is below lineEnd here, so compare starts inside the string; a single last "/" just
    // compares unequal.
    return s.compare(i, 2, "//") == 0 || s.compare(i, 2, "/*") == 0;
}

// Reads an identifier at s[i]; empty when none or longer than 47.
size_t readName(const std::string& s, size_t i, bool upperFirst, std::string* out)
{
    if (i >= s.size())
        return std::string::npos;
    char c = s[i];
    // upperFirst restricts the first character only: "Speed" is accepted for a macro, "speed" is
    // not.
    bool ok = upperFirst ? (c >= 'A' && c <= 'Z') : (std::isalpha((unsigned char)c) || c == '_');
    if (!ok)
        return std::string::npos;
    size_t j = i;
    while (j < s.size() && isWordChar(s[j]))
        j++;
    // 47 characters and the terminator fill the 48-byte buffer in stInferRange, so a name accepted
    // here is not cut there.
    if (j - i > 47)
        return std::string::npos;
    *out = s.substr(i, j - i);
    return j;
}

// ---------------------------------------------------------------------------
// Where a name must stay a compile-time constant
// ---------------------------------------------------------------------------

// Names the code uses where GLSL wants a constant expression (array sizes
// and indices, initialisers of constants and globals, case labels,
// preprocessor conditions), and names used in loop headers. A macro whose
// name is used there carries the requirement to the names in its body.
struct ConstantUses {
    // stExtractParamsFrom refuses these names outright, since a uniform is not a constant
    // expression and the shader would no longer compile.
    std::set<std::string> constant;
    // Weaker than the set above: it holds back only a const int. With "i < STEPS" in a header,
    // "const int STEPS = 64;" stays a constant, while "#define STEPS 64" may still become a
    // parameter.
    std::set<std::string> loop;
};

// A single pass over the tokens with a handful of flags and depth counters instead of a parser.
// Each word is filed by the state in force where it stands. Keywords and type names can land in
// the sets too, which does no harm because the sets are only asked about parameter names. Macro
// bodies are resolved after the pass, when every use is known.
ConstantUses findConstantUses(const std::string& code)
{
    ConstantUses u;
    std::vector<std::pair<std::string, std::vector<std::string>>> macros;
    // A brace depth of 0 means file scope, where even a plain initialiser is treated as needing
    // constants.
    int brace = 0, bracket = 0;
    bool globalInit = false;     // after "=" in a statement at file scope
    bool constStatement = false; // a statement that started with "const"
    bool constInit = false;      // after its "="
    bool caseLabel = false;      // between "case" and ":"
    int forParen = -1;           // paren depth of an open for header
    int paren = 0;
    bool statementStart = true;
    bool expectForParen = false;

    const size_t n = code.size();
    size_t i = 0;
    bool lineStart = true;
    while (i < n) {
        char c = code[i];
        if (c == '\n') {
            lineStart = true;
            i++;
            continue;
        }
        // lineStart stays set across blanks, so an indented "#" is still read as a directive.
        if (isBlankChar(c) || c == '\r') {
            i++;
            continue;
        }
        if (c == '/' && i + 1 < n && code[i + 1] == '/') {
            while (i < n && code[i] != '\n')
                i++;
            continue;
        }
        if (c == '/' && i + 1 < n && code[i + 1] == '*') {
            size_t e = code.find("*/", i + 2);
            // An unterminated comment swallows the rest of the text instead of running past its
            // end.
            i = e == std::string::npos ? n : e + 2;
            continue;
        }
        if (c == '#' && lineStart) {
            // A preprocessor line (with its continuations).
            size_t e = i;
            while (e < n && code[e] != '\n') {
                // Steps over the escaped line break, so that a macro body spread over several
                // lines is collected as one.
                if (code[e] == '\\' && e + 1 < n && code[e + 1] == '\n')
                    e++;
                e++;
            }
            std::string line = code.substr(i + 1, e - i - 1);
            size_t k = 0;
            while (k < line.size() && isBlankChar(line[k]))
                k++;
            size_t w = k;
            while (w < line.size() && std::isalpha((unsigned char)line[w]))
                w++;
            const std::string directive = line.substr(k, w - k);
            std::vector<std::string> words;
            for (size_t p = w; p < line.size();) {
                if (std::isalpha((unsigned char)line[p]) || line[p] == '_') {
                    size_t q = p;
                    while (q < line.size() && isWordChar(line[q]))
                        q++;
                    words.push_back(line.substr(p, q - p));
                    p = q;
                } else if (std::isdigit((unsigned char)line[p])) {
                    // Numbers are skipped with their suffix; otherwise the "f" of "1.0f" or the
                    // "x1F" of "0x1F" would be recorded as a name.
                    while (p < line.size() && (isWordChar(line[p]) || line[p] == '.'))
                        p++;
                } else if (line.compare(p, 2, "//") == 0) {
                    break;
                } else {
                    p++;
                }
            }
            // A name handled by the preprocessor has to remain a macro, because "#if" and its
            // relatives cannot see a uniform.
            if (directive == "if" || directive == "elif" || directive == "ifdef" || directive == "ifndef" ||
                directive == "undef") {
                for (const std::string& word : words)
                    if (word != "defined")
                        u.constant.insert(word);
            } else if (directive == "define" && !words.empty()) {
                // words[0] is the macro name and the rest is what its use pulls in. For a
                // function-like macro the list also holds its argument names.
                macros.emplace_back(words[0], std::vector<std::string>(words.begin() + 1, words.end()));
            }
            i = e;
            continue;
        }
        lineStart = false;

        if (std::isalpha((unsigned char)c) || c == '_') {
            size_t j = i;
            while (j < n && isWordChar(code[j]))
                j++;
            const std::string word = code.substr(i, j - i);
            // Only a leading "const" marks the statement, so the qualifier in a function's
            // argument list does not.
            if (statementStart && word == "const")
                constStatement = true;
            statementStart = false;
            if (word == "case")
                caseLabel = true;
            else if (word == "for")
                expectForParen = true;
            else if (bracket > 0 || caseLabel || constInit || (brace == 0 && globalInit))
                u.constant.insert(word);
            else if (forParen >= 0)
                u.loop.insert(word);
            i = j;
            continue;
        }
        // A leading "." takes the following letters along, so the member or swizzle in "p.xy" is
        // not recorded as the use of a name.
        if (std::isdigit((unsigned char)c) || c == '.') {
            while (i < n && (isWordChar(code[i]) || code[i] == '.'))
                i++;
            statementStart = false;
            continue;
        }
        bool start = false; // the next token starts a statement
        switch (c) {
        case '{':
        case '}':
            // The depth is clamped at 0, so a stray "}" in half-typed code does not push it below
            // file scope for the remaining text.
            brace += c == '{' ? 1 : (brace > 0 ? -1 : 0);
            start = true;
            globalInit = constStatement = constInit = false;
            break;
        case ';':
            // The semicolons inside a for header separate its parts and do not end the statement.
            if (forParen < 0) {
                start = true;
                globalInit = constStatement = constInit = false;
            }
            break;
        case '[': bracket++; break;
        case ']':
            if (bracket > 0)
                bracket--;
            break;
        case '(':
            if (expectForParen) {
                // Stores the depth outside the parenthesis. For "for (i = 0; i < int(N); i++)" at
                // depth 0, forParen is 0; the ")" of int(N) returns to 1 and the header goes on,
                // and the last ")" returns to 0 and closes it.
                forParen = paren;
                expectForParen = false;
            }
            paren++;
            break;
        case ')':
            if (paren > 0)
                paren--;
            if (forParen >= 0 && paren == forParen) {
                forParen = -1;
                // What follows the header is the loop body, which is a statement of its own.
                start = true;
            }
            break;
        // The ":" of a "?:" expression also ends up here and changes nothing while no label is
        // open.
        case ':': caseLabel = false; break;
        case '=':
            // Consumes the first "=" here and the second with the common i++ below, so a
            // comparison never opens an initialiser.
            if (i + 1 < n && code[i + 1] == '=') {
                i++;
                break;
            }
            if (brace == 0)
                globalInit = true;
            if (constStatement)
                constInit = true;
            break;
        default: break;
        }
        statementStart = start;
        i++;
    }

    // A macro used where a constant is needed passes that on to its body.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& m : macros) {
            const bool constant = u.constant.count(m.first) != 0, loop = u.loop.count(m.first) != 0;
            for (const std::string& w : m.second) {
                if (constant && u.constant.insert(w).second)
                    grew = true;
                if (loop && u.loop.insert(w).second)
                    grew = true;
            }
        }
    }
    return u;
}

// snprintf cuts a text that is too long and still terminates it, given a cap above 0.
void copyField(char* dst, size_t cap, const char* src) { snprintf(dst, cap, "%s", src); }

bool hasName(const ShaderParam* out, int count, const std::string& name)
{
    for (int k = 0; k < count; k++)
        if (name == out[k].name)
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

bool stIsBlacklisted(const char* name)
{
    // The comparison is exact and case-sensitive, so "Pi" or "TIME2" is not caught. A name on this
    // list is not turned into a parameter by stExtractParamsFrom.
    static const char* const LIST[] = {"PI",      "TAU", "E",         "PHI",       "TWOPI", "HALFPI", "INV_PI",
                                       "EPSILON", "EPS", "MAX_FLOAT", "MIN_FLOAT", "INF",   "TIME",   "ITIME"};
    for (const char* b : LIST)
        if (strcmp(name, b) == 0)
            return true;
    return false;
}

bool stIsAssignedTo(const char* code, const char* name)
{
    if (!code || !name)
        return false;
    // No occurrence is exempt here, so an initialiser such as "float x = 1.0;" counts as an
    // assignment to x.
    return assignedOutside(code, name, std::string::npos);
}

// Chooses slider limits from the name first and from the value only when no known word occurs in
// it. Upper limits mostly scale with the value but have a floor, so a small default still leaves
// room: a float SPEED of 5.0 gives 0 to 20 with step 0.01, one of 1.0 gives 0 to 10.
void stInferRange(const char* name, float v, bool isFloat, float* mn, float* mx, float* st)
{
    char lower[48];
    size_t k = 0;
    for (; name[k] && k < 47; k++)
        lower[k] = (char)std::tolower((unsigned char)name[k]);
    lower[k] = 0;
    // Substring search in the lowered name, so a word matches anywhere inside it.
    auto has = [&lower](std::initializer_list<const char*> words) {
        for (const char* w : words)
            if (strstr(lower, w))
                return true;
        return false;
    };
    auto set = [&](float a, float b, float s) {
        *mn = a;
        *mx = b;
        *st = s;
    };
    auto atLeast = [](float a, float b) { return a > b ? a : b; };
    // The first matching branch wins, which makes the order part of the result: ITER_SCALE gets
    // the range of "iter", not that of "scale". Without a match the value decides: an int 8 gives
    // 1 to 50, an int 64 gives 1 to 500, an int 200 gives 1 to 800; a float -2.0 gives the
    // symmetric range -8 to 8, and 0.5 gives 0 to 2.
    if (has({"far", "max_dist", "ray_len"}))
        set(1, atLeast(4 * v, 200), 1);
    else if (has({"near", "min_dist"}))
        set(0.0001f, atLeast(10 * v, 1), 0.001f);
    else if (has({"iter", "steps", "march"}))
        set(1, atLeast(4 * v, 500), 1);
    else if (has({"bounce", "reflect"}))
        set(0, atLeast(3 * v, 10), 1);
    else if (has({"speed", "rate"}))
        set(0, atLeast(4 * v, 10), 0.01f);
    else if (has({"scale", "zoom", "size"}))
        set(0.01f, atLeast(10 * v, 100), isFloat ? 0.1f : 1.0f);
    else if (has({"freq"}))
        set(0.1f, atLeast(10 * v, 100), 0.1f);
    else if (has({"octave"}))
        set(1, 12, 1);
    else if (has({"power", "exp", "gamma"}))
        set(0.1f, 10, 0.1f);
    else if (has({"radius", "thick", "width"}))
        set(0, atLeast(5 * v, 10), 0.01f);
    else if (has({"intensity", "strength", "amp"}))
        set(0, atLeast(4 * v, 5), 0.01f);
    else if (has({"count", "num", "amount"}))
        set(1, atLeast(5 * v, 100), 1);
    else if (!isFloat)
        set(1, v <= 10 ? 50 : (v <= 100 ? 500 : 4 * v), 1);
    else if (v < 0)
        set(4 * v, 4 * -v, 0.01f);
    else if (v <= 0.1f)
        set(0, 1, 0.001f);
    else if (v <= 1)
        set(0, 2, 0.01f);
    else if (v <= 10)
        set(0, 50, 0.1f);
    else
        set(0, 4 * v, 0.1f);
}

// Fills out with at most cap entries and returns how many were written. Macros are collected
// before constants, so with a name declared both ways the macro is the one kept, and the order of
// out follows the same two passes.
int stExtractParamsFrom(const std::string& text, ShaderParam* out, int cap)
{
    int count = 0;
    if (text.empty() || cap <= 0)
        return 0;
    // Read in lines ended by "\n": every other line break ("\r\n", "\n\r",
    // a lone "\r") becomes one.
    std::string code;
    code.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        code += c == '\r' ? '\n' : c;
        // Only two different characters form a pair: "\r\n" becomes one break, while "\n\n" stays
        // two, so empty lines survive.
        if ((c == '\r' || c == '\n') && i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') &&
            text[i + 1] != c)
            i++; // (the pair's second character)
    }
    const ConstantUses uses = findConstantUses(code);

    // The gate both passes go through. declPos is the index of the name in its own declaration,
    // and fromConst tells a const declaration from a macro.
    auto add = [&](const std::string& name, bool isFloat, const std::string& number, size_t declPos, bool fromConst) {
        if (count >= cap || stIsBlacklisted(name.c_str()) || hasName(out, count, name))
            return;
        // A uniform is read-only in a shader, so a name that is written to elsewhere cannot become
        // one.
        if (assignedOutside(code, name.c_str(), declPos))
            return;
        // Names that GLSL needs as constants stay constants; a const int in a
        // loop header stays one as well (the loop keeps its fixed count).
        if (uses.constant.count(name) || (fromConst && !isFloat && uses.loop.count(name)))
            return;
        ShaderParam& p = out[count++];
        // Clears the fields that are not set below, so nothing from an earlier extraction into the
        // same array remains.
        memset(&p, 0, sizeof p);
        copyField(p.name, sizeof p.name, name.c_str());
        copyField(p.type, sizeof p.type, isFloat ? "float" : "int");
        p.value = p.defaultValue = strtof(number.c_str(), nullptr);
        stInferRange(p.name, p.value, isFloat, &p.minValue, &p.maxValue, &p.step);
    };

    // 1. "#define NAME number" at line starts, over the whole code.
    for (size_t ls = 0; ls < code.size() && count < cap;) {
        size_t le = code.find('\n', ls);
        if (le == std::string::npos)
            le = code.size();
        // The directive must start in the first column and be followed by a space; an indented one
        // is not offered as a parameter.
        if (code.compare(ls, 8, "#define ") == 0) {
            size_t i = ls + 8;
            while (i < le && isBlankChar(code[i]))
                i++;
            std::string name, number;
            bool isFloat = false;
            size_t j = readName(code, i, true, &name);
            if (j != std::string::npos && j < le) {
                size_t v = j;
                while (v < le && isBlankChar(code[v]))
                    v++;
                // At least one blank must separate name and value. This also keeps out
                // function-like macros: in "#define F(x) 2.0" the "(" follows directly, so v
                // equals j.
                if (v > j) {
                    size_t e = readNumber(code, v, &number, &isFloat);
                    if (e != std::string::npos && e <= le && onlyTrailer(code, e, le, isFloat, 0))
                        add(name, isFloat, number, i, false);
                }
            }
        }
        ls = le + 1;
    }

    // 2. "const float|int name = number;" at line starts before mainImage.
    size_t limit = code.find("mainImage");
    if (limit == std::string::npos)
        limit = code.size();
    for (size_t ls = 0; ls < limit && count < cap;) {
        size_t le = code.find('\n', ls);
        if (le == std::string::npos)
            le = code.size();
        bool isFloatType = code.compare(ls, 12, "const float ") == 0;
        bool isIntType = !isFloatType && code.compare(ls, 10, "const int ") == 0;
        if (isFloatType || isIntType) {
            // 12 and 10 are the lengths of the two prefixes compared above, including their
            // trailing space.
            size_t i = ls + (isFloatType ? 12 : 10);
            while (i < le && isBlankChar(code[i]))
                i++;
            std::string name, number;
            bool numFloat = false;
            size_t j = readName(code, i, false, &name);
            if (j != std::string::npos && j < le) {
                size_t v = j;
                while (v < le && isBlankChar(code[v]))
                    v++;
                if (v < le && code[v] == '=') {
                    v++;
                    while (v < le && isBlankChar(code[v]))
                        v++;
                    size_t e = readNumber(code, v, &number, &numFloat);
                    if (e != std::string::npos && e <= le && onlyTrailer(code, e, le, numFloat, ';'))
                        add(name, isFloatType, number, i, true);
                }
            }
        }
        ls = le + 1;
    }
    return count;
}

void stExtractParams(int layer)
{
    if (layer < 0 || layer >= 16)
        return;
    ShadertoyData& d = g_shadertoy[layer];
    // Extraction resets every value to the one written in the code, so the loaded values have to
    // be applied afterwards. They are matched by name; a loaded name that the code no longer
    // offers is dropped, and defaultValue keeps the number from the code.
    d.paramCount = stExtractParamsFrom(d.shaderCode, d.params, ST_MAX_PARAMS);
    for (int k = 0; k < d.loadedParamCount; k++)
        for (int j = 0; j < d.paramCount; j++)
            if (strcmp(d.params[j].name, d.loadedParams[k].name) == 0)
                d.params[j].value = d.loadedParams[k].value;
    // Loaded values are used once. Left in place, they would overwrite the values again at the
    // next extraction.
    d.loadedParamCount = 0;
}

// ---------------------------------------------------------------------------
// Warnings
// ---------------------------------------------------------------------------

int stDetectWarningsIn(const std::string& code, ShaderWarning* out, int cap)
{
    int count = 0;
    if (code.empty())
        return 0;
    // A plain text search, so a word in a comment or inside a longer identifier triggers the
    // warning as well.
    auto has = [&code](const char* s) { return code.find(s) != std::string::npos; };
    auto add = [&](bool cond, const char* title, const char* message, int level) {
        // Once cap is reached further warnings are dropped, so the order of the calls below
        // decides which ones remain.
        if (!cond || count >= cap)
            return;
        ShaderWarning& w = out[count++];
        copyField(w.title, sizeof w.title, title);
        copyField(w.message, sizeof w.message, message);
        w.level = level;
    };
    int channels = 0;
    // Counts the different channels mentioned, not their uses: iChannel0 read five times still
    // counts as 1.
    for (const char* ch : {"iChannel0", "iChannel1", "iChannel2", "iChannel3"})
        channels += has(ch) ? 1 : 0;
    add(has("texelFetch") && has("iChannel"), "Buffer feedback",
        "Uses texelFetch for buffer data. State will not persist between frames.", 0);
    add(has("samplerCube"), "Cubemap textures", "Cubemap textures not supported. Will show black.", 0);
    add(has("sampler3D") || has("texture3D"), "3D textures", "3D/volume textures not supported.", 0);
    add(has("mainSound"), "Sound output", "Audio generation not supported.", 0);
    add(has("KEY_") || has("keyboard"), "Keyboard input", "Keyboard input not supported.", 0);
    add(has("webcam"), "Webcam input", "Webcam input not supported.", 0);
    add(has("isVR") || has("VR_"), "VR mode", "VR/stereo rendering not supported.", 0);
    add(channels > 1, "Multi-channel", "Uses multiple iChannel inputs. Only iChannel0 has texture support.", 2);
    add(has("fft") || has("FFT"), "Audio FFT", "Audio reactive features detected. Will use static fallback.", 1);
    return count;
}

void stDetectWarnings(int layer)
{
    if (layer < 0 || layer >= 16)
        return;
    ShadertoyData& d = g_shadertoy[layer];
    d.warningCount = stDetectWarningsIn(d.shaderCode, d.warnings, ST_MAX_WARNINGS);
}

// ---------------------------------------------------------------------------
// Rewrite and assembly
// ---------------------------------------------------------------------------

std::string stRewriteUserCode(const std::string& code, const ShaderParam* params, int count)
{
    std::string s = code;
    for (int k = 0; k < count; k++) {
        const std::string name = params[k].name;
        const std::string comment = "// KESTA: " + name + " -> uniform";
        // "#define NAME ..." up to the end of its line.
        for (size_t pos = s.find("#define"); pos != std::string::npos; pos = s.find("#define", pos + 1)) {
            size_t i = pos + 7;
            if (i >= s.size() || !isBlankChar(s[i]))
                continue;
            while (i < s.size() && isBlankChar(s[i]))
                i++;
            // The blank after the name keeps SPEED2 and the function-like SPEED(x) from being
            // taken for SPEED.
            if (s.compare(i, name.size(), name) != 0 || i + name.size() >= s.size() || !isBlankChar(s[i + name.size()]))
                continue;
            // Stops before the line break, which stays in the text and keeps the following lines
            // at their numbers.
            size_t e = s.find_first_of("\r\n", pos);
            s.replace(pos, (e == std::string::npos ? s.size() : e) - pos, comment);
        }
        // "const TYPE NAME ...;" through its semicolon.
        for (size_t pos = s.find("const"); pos != std::string::npos; pos = s.find("const", pos + 1)) {
            if (!wholeWordAt(s, pos, 5))
                continue;
            size_t i = pos + 5;
            size_t b = i;
            while (i < s.size() && isBlankChar(s[i]))
                i++;
            // The type must match too, so a "const vec3" of the same name is left as it is. i == b
            // means that no blank followed "const".
            if (i == b || s.compare(i, strlen(params[k].type), params[k].type) != 0)
                continue;
            i += strlen(params[k].type);
            b = i;
            while (i < s.size() && isBlankChar(s[i]))
                i++;
            if (i == b || s.compare(i, name.size(), name) != 0 || !wholeWordAt(s, i, name.size()))
                continue;
            size_t e = s.find(';', i);
            const size_t len = (e == std::string::npos ? s.size() : e + 1) - pos;
            // Keep the line breaks of a declaration spread over lines (as written).
            std::string kept;
            for (size_t k = pos; k < pos + len; k++)
                if (s[k] == '\n' || s[k] == '\r')
                    kept += s[k];
            // The comment goes before the kept breaks; behind them it would sit on the last line
            // of the old declaration.
            s.replace(pos, len, comment + kept);
        }
        // Every whole-word use.
        const std::string uniform = "uSTP_" + name;
        // The comments inserted above contain the name as a whole word, so they are renamed here
        // as well.
        for (size_t pos = s.find(name); pos != std::string::npos; pos = s.find(name, pos)) {
            if (!wholeWordAt(s, pos, name.size())) {
                pos += name.size();
                continue;
            }
            s.replace(pos, name.size(), uniform);
            // Continues behind the inserted text, since that ends in the name itself and need not
            // be searched again.
            pos += uniform.size();
        }
    }
    // The header defines PI.
    for (size_t pos = s.find("#define PI"); pos != std::string::npos; pos = s.find("#define PI", pos + 1)) {
        // 10 is the length of "#define PI". The next character must end the name, so "#define PI2"
        // and "#define PI_HALF" stay. PI is on the blacklist and so never arrives through params;
        // its own macro has to be removed here, because redefining a macro with a different body
        // is an error in GLSL.
        size_t after = pos + 10;
        if (after < s.size() && s[after] != ' ' && s[after] != '\t' && s[after] != '\n' && s[after] != '\r')
            continue;
        size_t e = s.find_first_of("\r\n", pos);
        s.replace(pos, (e == std::string::npos ? s.size() : e) - pos, "// PI already defined");
    }
    return s;
}

// Joins the parts in the order GLSL needs: the version line first, then the uniforms, the library,
// the common code and the user code, each able to use what stands before it, and last a main that
// calls the user's mainImage. Only the user code is rewritten; the common code goes in unchanged.
std::string stBuildFragmentSource(const std::string& userCode, const std::string& commonCode, const ShaderParam* params,
                                  int count)
{
    std::string src;
    src.reserve(userCode.size() + commonCode.size() + 8192);
    src += "#version 330 core\nin vec2 vUv;\nout vec4 fragColor;\n\n";
    src += "uniform vec3 iResolution;\nuniform float iTime;\nuniform float iTimeDelta;\nuniform int iFrame;\n"
           "uniform vec4 iMouse;\nuniform vec4 iDate;\nuniform float iSampleRate;\n"
           "uniform sampler2D iChannel0;\nuniform sampler2D iChannel1;\nuniform sampler2D iChannel2;\n"
           "uniform sampler2D iChannel3;\nuniform vec3 iChannelResolution[4];\nuniform float iChannelTime[4];\n\n";
    src += "uniform vec2 uRes;\nuniform float uSTZoom;\nuniform vec2 uSTPan;\nuniform float uSTVFlip;\n\n";
    src += "#define ST_PI 3.14159265359\n#ifndef PI\n#define PI ST_PI\n#endif\n\n";
    char line[128];
    for (int k = 0; k < count; k++) {
        // The "uSTP_" prefix must stay the same as in stRewriteUserCode, or the rewritten uses
        // would refer to undeclared names. With a name of 47 characters a float line takes 19 + 47
        // + 2 = 68 characters, well within the buffer.
        snprintf(line, sizeof line, "uniform %s uSTP_%s;\n", params[k].type, params[k].name);
        src += line;
    }
    if (count > 0)
        src += "\n";
    src += "// === Shadertoy Compatibility Library ===\n";
    src += ST_COMPAT_LIBRARY;
    src += "\n";
    if (!commonCode.empty()) {
        // Numbers the first common line ST_COMMON_LINE_BASE + 1 in source string 1.
        // stParseErrorMarkers subtracts the same base, so both places have to change together.
        src += "// === Common Tab Code ===\n#line " + std::to_string(ST_COMMON_LINE_BASE + 1) + " 1\n";
        src += commonCode;
        src += "\n\n";
    }
    // Restarts the numbering at 1 in source string 0, so a reported line is directly the line in
    // the performer's text.
    src += "// === User Shader Code ===\n#line 1 0\n";
    src += stRewriteUserCode(userCode, params, count);
    // The breaks matter when the user code ends in a "//" comment without a line end: the "void
    // main" line would otherwise become part of that comment.
    src += "\n\n";
    // Zoom works around the picture's centre, then the pan is added and the flip comes last. At
    // 800 x 600 with zoom 2 and no pan, the corner (0, 0) maps to (0 - 400) / 2 + 400 = 200 and (0
    // - 300) / 2 + 300 = 150; a flip then turns y into 450. uSTZoom is a divisor and must not be
    // 0.
    src += "void main() {\n"
           "    vec2 fragCoord = vUv * iResolution.xy;\n"
           "    vec2 center = iResolution.xy * 0.5;\n"
           "    fragCoord = (fragCoord - center) / uSTZoom + center + uSTPan;\n"
           "    if (uSTVFlip > 0.5) fragCoord.y = iResolution.y - fragCoord.y;\n"
           "    vec4 outColor = vec4(0.0);\n"
           "    mainImage(outColor, fragCoord);\n"
           "    fragColor = outColor;\n"
           "}\n";
    return src;
}

// ---------------------------------------------------------------------------
// Error markers
// ---------------------------------------------------------------------------

int stParseErrorMarkers(const char* log, std::map<int, std::string>* code, std::map<int, std::string>* common)
{
    if (!log)
        return 0;
    int found = 0;
    const std::string text = log;
    for (size_t ls = 0; ls < text.size();) {
        size_t le = text.find('\n', ls);
        if (le == std::string::npos)
            le = text.size();
        const std::string line = text.substr(ls, le - ls);
        ls = le + 1;
        // The bound guarantees two characters after i, so line[j] can be read below without
        // another check.
        for (size_t i = 0; i + 2 < line.size(); i++) {
            const char s = line[i];
            // The source string is 0 or 1 and must stand alone: in "10:5" the "0" is refused
            // because of the digit before it.
            if ((s != '0' && s != '1') || (i > 0 && std::isdigit((unsigned char)line[i - 1])))
                continue;
            size_t j = i + 1;
            const bool paren = line[j] == '(';
            if (line[j] != ':' && !paren)
                continue;
            j++;
            size_t d = j;
            while (j < line.size() && std::isdigit((unsigned char)line[j]))
                j++;
            // Seven digits at most keep the number within the range of int for atoi.
            if (j == d || j - d > 7)
                continue;
            const int number = atoi(line.c_str() + d);
            if (paren) { // "0(12)"
                if (j >= line.size() || line[j] != ')')
                    continue;
                j++;
            } else if (j < line.size() && line[j] == '(') { // "0:12(5):"
                // Skips the column, which is not kept.
                size_t c = line.find(')', j);
                if (c == std::string::npos)
                    continue;
                j = c + 1;
            }
            if (j >= line.size() || line[j] != ':') {
                // The form with parentheses may have a blank before its colon: for "0(12) : error"
                // the character here is " ", and the loop below then removes " : ". In the other
                // form a missing colon means this is no position, for instance a ratio in the
                // message text.
                if (!paren)
                    continue;
            } else {
                j++;
            }
            while (j < line.size() && (line[j] == ' ' || line[j] == ':'))
                j++;
            // The common code is numbered from ST_COMMON_LINE_BASE + 1 (some
            // drivers report its source string, others do not).
            const bool inCommon = number > ST_COMMON_LINE_BASE;
            std::map<int, std::string>* target = inCommon ? common : code;
            if (target) {
                // Several messages for one line are joined by line breaks, in the order of the
                // log.
                std::string& m = (*target)[inCommon ? number - ST_COMMON_LINE_BASE : number];
                if (!m.empty())
                    m += "\n";
                m += line.substr(j);
            }
            found++;
            // The rest of the line is the message; searching it further could count the same error
            // twice.
            break;
        }
    }
    return found;
}
