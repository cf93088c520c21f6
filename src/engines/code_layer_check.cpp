// Code layers: the check of the performer's text before the driver sees
// it, read in the fragment source the driver is given (the build's header,
// library and main() around it) as the driver's preprocessor reads it. A
// small preprocessor pass that follows the macros and conditions as the
// driver's preprocessor would, but only measures what they expand to (tokens,
// nesting, the longest statement) instead of writing the expansion out: a
// macro's measure is kept and reused, so forty definitions that each double
// the one before are found at the seventeenth without expanding one. Text
// measured within the budget is then written out as the driver would read
// it, and one scan of that reads its arrays (their sizes, and which are
// indexed at run time) and the choices of each statement. Plain text work
// without GL.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "engines/code_layer.h"

namespace {

constexpr int64_t SAT = int64_t(1) << 50; // measures saturate here (far above every budget)

int64_t satAdd(int64_t a, int64_t b)
{
    const int64_t s = a + b;
    return s > SAT ? SAT : (s < -SAT ? -SAT : s);
}

// ---------------------------------------------------------------------------
// Tokens
// ---------------------------------------------------------------------------

enum TokKind : uint8_t { T_IDENT, T_NUMBER, T_PUNCT, T_PARAM };

// Punctuators that matter: brackets, statement ends, the paste operator,
// and what the scan of declarations and array sizes reads.
enum : int {
    P_OTHER = 0,
    P_OPEN,
    P_CLOSE,
    P_BRACE_OPEN,
    P_BRACE_CLOSE,
    P_SEMI,
    P_COMMA,
    P_PASTE,
    P_LPAREN,
    P_RPAREN,
    P_ASSIGN,
    P_DOT,
    P_QUESTION,
    P_PLUS,
    P_MINUS,
    P_STAR,
    P_SLASH,
    P_PERCENT,
    P_SHL,
    P_SHR,
    P_AMP,
    P_BAR,
    P_CARET,
    P_TILDE,
    P_NOT,
    P_LT,
    P_GT,
    P_LE,
    P_GE,
    P_EQ,
    P_NE,
    P_ANDAND,
    P_OROR
};

struct Tok {
    TokKind kind;
    int id;   // identifier, number: its spelling's number; punctuator: P_*; parameter: its index
    int line; // the line it comes from (lines of the common code above ST_COMMON_LINE_BASE)
};

// Takes the token at (before end) when it is the punctuator id.
bool takePunct(const std::vector<Tok>& t, size_t& at, size_t end, int id)
{
    if (at < end && at < t.size() && t[at].kind == T_PUNCT && t[at].id == id) {
        at++;
        return true;
    }
    return false;
}

// The operator of a precedence level's row (-1 pads it) that take(id)
// takes, tried in the row's order; -1 when none.
template <size_t N, typename Take> int takeOperator(const int (&row)[N], Take take)
{
    for (int o : row)
        if (o >= 0 && take(o))
            return o;
    return -1;
}

// What a run of tokens expands to: its length, how it moves the nesting of
// brackets, and its statements (runs between ";", "{" and "}").
struct Measure {
    int64_t tokens = 0;
    int64_t delta = 0, rise = 0; // nesting: net change, and the highest point above the start
    bool split = false;          // holds a statement end
    int64_t head = 0, tail = 0;  // tokens before the first end and after the last one
    int64_t longest = 0;         // the longest statement wholly inside
    int trailingCall = -1;       // a function-like macro's name as the last token (a call may follow)
};

void append(Measure& a, const Measure& b)
{
    if (b.tokens == 0)
        return;
    a.rise = a.rise > satAdd(a.delta, b.rise) ? a.rise : satAdd(a.delta, b.rise);
    a.delta = satAdd(a.delta, b.delta);
    const int64_t joined = satAdd(a.tail, b.head);
    int64_t longest = a.longest > b.longest ? a.longest : b.longest;
    if (joined > longest)
        longest = joined;
    a.longest = longest;
    a.head = a.split ? a.head : satAdd(a.tokens, b.head);
    a.tail = b.split ? b.tail : satAdd(a.tail, b.tokens);
    a.split = a.split || b.split;
    a.tokens = satAdd(a.tokens, b.tokens);
    a.trailingCall = b.trailingCall;
}

Measure single(int punct)
{
    Measure m;
    m.tokens = 1;
    if (punct == P_OPEN || punct == P_LPAREN || punct == P_BRACE_OPEN) {
        m.delta = m.rise = 1;
    } else if (punct == P_CLOSE || punct == P_RPAREN || punct == P_BRACE_CLOSE) {
        m.delta = -1;
    }
    if (punct == P_SEMI || punct == P_BRACE_OPEN || punct == P_BRACE_CLOSE) {
        m.split = true;
        m.head = m.tail = 0;
    } else {
        m.head = m.tail = m.longest = 1;
    }
    return m;
}

inline bool identStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
inline bool identChar(char c) { return identStart(c) || (c >= '0' && c <= '9'); }
inline bool digit(char c) { return c >= '0' && c <= '9'; }

// An integer literal read as the driver reads it: decimal, octal after a
// "0", hexadecimal after "0x", one "u" or "U" at the end. Each digit goes to
// add(base, value) from the left; false for a float or no number.
template <typename Add> bool readInteger(const std::string& s, Add add)
{
    size_t i = 0;
    int base = 10;
    if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        i = 2;
    } else if (s.size() > 1 && s[0] == '0') {
        base = 8;
    }
    const size_t first = i;
    for (; i < s.size(); i++) {
        const char ch = s[i];
        const int d = ch >= '0' && ch <= '9'                 ? ch - '0'
                      : base == 16 && ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                      : base == 16 && ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                             : -1;
        if (d < 0 || d >= base)
            break;
        add(base, d);
    }
    return i > first && (i == s.size() || ((s[i] == 'u' || s[i] == 'U') && i + 1 == s.size()));
}

// How a line is read: what the conditions around it say of it (all taken,
// one not taken, or one this check cannot decide).
enum Cond : uint8_t { C_TAKEN, C_SKIPPED, C_UNKNOWN };

// One line of the source as the preprocessor reads it: comments gone (a
// space each), its continuations joined, a quoted text one '"'.
struct Line {
    std::string text;
    int number = 0;              // the line of its first token
    bool directive = false;      // it starts with "#"
    const char* doubt = nullptr; // why this check cannot be sure how the driver reads it
};

inline bool lineBreak(char c) { return c == '\r' || c == '\n'; }
inline bool space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
// What the driver's preprocessor takes into a quoted text ("..." on one
// line, measured on llvmpipe): between two quotes only these; a quote
// followed by anything else stands alone, and a comment may start after it.
inline bool quotable(char c)
{
    return c >= ' ' && c <= '~' && c != '"' && c != '#' && c != '$' && c != '\'' && c != '<' && c != '>' && c != '@' &&
           c != '\\' && c != '`';
}

// The source read as the driver's preprocessor reads it, measured on
// llvmpipe: first every continuation goes (a backslash and the line break
// after it, in comments too, so a "//" comment ending in a backslash runs
// on), then the text divides into lines at "\r\n", "\n\r", "\r" or "\n"
// (two characters where they form a pair, taken from the left), and in
// each line comments and quoted texts are read before anything else: a
// "/*" opens a comment wherever it is not quoted, also on a directive's
// line, and the comment may hide lines. Lines of #pragma, #extension and
// #error are taken whole (no comment starts there), skipped or not. A
// line's number is the line it has in the text.
class Reader {
public:
    // The text, numbered from the numbers given at the positions given
    // (the first at 0, in order).
    Reader(const std::string& src, const std::vector<std::pair<size_t, int>>& numbering)
    {
        m_text.reserve(src.size());
        m_lineAt.reserve(src.size());
        int line = numbering.empty() ? 1 : numbering[0].second;
        size_t next = 1;
        const size_t n = src.size();
        for (size_t i = 0; i < n;) {
            for (; next < numbering.size() && numbering[next].first <= i; next++)
                line = numbering[next].second;
            const char c = src[i];
            if (c == '\\' && i + 1 < n && lineBreak(src[i + 1])) {
                i += 1 + breakLength(src, i + 1); // a continuation: the next line joins this one
                line++;
                continue;
            }
            const size_t len = lineBreak(c) ? breakLength(src, i) : 1;
            for (size_t k = 0; k < len; k++) {
                m_text += src[i + k];
                m_lineAt.push_back(line);
            }
            line += lineBreak(c) ? 1 : 0;
            i += len;
        }
    }

    // The next line; false at the end.
    bool next(Line* out)
    {
        const size_t n = m_text.size();
        if (m_at >= n)
            return false;
        size_t i = m_at;
        out->text.clear();
        out->directive = false;
        out->doubt = nullptr;
        skipSpace(i, nullptr); // (a comment before a "#" leaves it a directive)
        out->number = m_lineAt[i < n ? i : n - 1];
        if (i >= n || m_text[i] != '#') {
            m_at = rest(i, true, &out->text);
            return true;
        }
        out->directive = true;
        out->text = "#";
        skipSpace(++i, &out->text);
        size_t j = i;
        while (j < n && identChar(m_text[j]))
            j++;
        const std::string word = i < n && identStart(m_text[i]) ? m_text.substr(i, j - i) : std::string();
        out->text += word;
        i = word.empty() ? i : j;
        if (word == "pragma" || word == "extension" || word == "error") {
            size_t e = i;
            while (e < n && !lineBreak(m_text[e]))
                e++;
            out->text.append(m_text, i, e - i);
            m_at = e < n ? e + breakLength(m_text, e) : n;
            return true;
        }
        static const char* const KNOWN[] = {"define", "undef", "if",      "ifdef", "ifndef", "elif",
                                            "else",   "endif", "version", "line",  "include"};
        bool known = false;
        for (const char* k : KNOWN)
            known = known || word == k;
        m_at = rest(i, known, &out->text);
        // (the driver reads a quote there as quoting in one case and not
        // in another)
        if (!known && out->text.find('"') != std::string::npos)
            out->doubt = "a line that starts with # but is no directive holds a quote";
        return true;
    }

private:
    std::string m_text;        // the source without its continuations
    std::vector<int> m_lineAt; // each character's line
    size_t m_at = 0;           // where the next line starts

    static size_t breakLength(const std::string& s, size_t i)
    {
        return i + 1 < s.size() && lineBreak(s[i + 1]) && s[i + 1] != s[i] ? 2 : 1;
    }

    // Past the "*/" of the comment whose "/*" is at i (or to the end).
    void skipComment(size_t& i) const
    {
        const size_t e = m_text.find("*/", i + 2);
        i = e == std::string::npos ? m_text.size() : e + 2;
    }

    // Spaces and comments from i (each comment a space in out, when given).
    void skipSpace(size_t& i, std::string* out) const
    {
        for (const size_t n = m_text.size(); i < n;) {
            if (space(m_text[i])) {
                i++;
            } else if (m_text[i] == '/' && i + 1 < n && m_text[i + 1] == '*') {
                skipComment(i);
                if (out)
                    *out += ' ';
            } else {
                break;
            }
        }
    }

    // The rest of a line from i into out; returns where the next line
    // starts. quotes: quoted texts are read as one.
    size_t rest(size_t i, bool quotes, std::string* out) const
    {
        const size_t n = m_text.size();
        while (i < n) {
            const char c = m_text[i];
            if (lineBreak(c))
                return i + breakLength(m_text, i);
            if (c == '/' && i + 1 < n && m_text[i + 1] == '/') {
                while (i < n && !lineBreak(m_text[i]))
                    i++;
                continue;
            }
            if (c == '/' && i + 1 < n && m_text[i + 1] == '*') {
                skipComment(i);
                *out += ' ';
                continue;
            }
            if (c == '"' && quotes) {
                size_t j = i + 1;
                while (j < n && quotable(m_text[j]))
                    j++;
                if (j < n && m_text[j] == '"') {
                    *out += '"'; // one token
                    i = j + 1;
                    continue;
                }
            }
            *out += c;
            i++;
        }
        return n;
    }
};

// ---------------------------------------------------------------------------
// The check
// ---------------------------------------------------------------------------

struct Macro {
    bool function = false;
    int params = 0;
    std::vector<Tok> body;
    Measure measure; // an object-like macro's expansion, valid for version
    uint64_t version = ~0ull;
    bool busy = false; // being expanded (a macro never expands inside itself)
};

class Checker {
public:
    explicit Checker(StSourceCheck* out) : m_out(out) {}

    void run(Reader& reader)
    {
        std::vector<Tok> text; // a run of lines between directives
        Line l;
        while (!m_failed && reader.next(&l)) {
            if (l.doubt) {
                fail(l.number, l.doubt);
            } else if (l.directive) {
                flushText(&text);
                directive(l, 1);
            } else if (mode() != C_SKIPPED) {
                tokenize(l.text, 0, l.number, &text, nullptr);
            }
        }
        flushText(&text);
        if (!m_failed)
            scan();
    }

    bool failed() const { return m_failed; }

private:
    // One argument of a call being expanded: its tokens, the call they
    // belong to (for its own parameters) and what it expands to.
    struct Frame;
    struct Arg {
        const Tok* begin;
        const Tok* end;
        const Frame* outer;
        Measure measure;
        std::vector<Tok> tokens; // what it expands to, when the text is written out
        int trailing = -1;       // a function-like macro's name it leaves last
    };
    struct Frame {
        const std::vector<Arg>* args;
    };

    StSourceCheck* m_out;
    bool m_failed = false;
    std::unordered_map<std::string, int> m_ids;
    std::vector<std::string> m_names;
    std::vector<int> m_macroOf;    // name -> macro index, -1 none
    std::vector<bool> m_seenPlain; // a name read as no macro inside a kept measure
    std::vector<Macro> m_macros;
    uint64_t m_version = 0;
    int64_t m_work = 0;
    int m_depth = 0;
    // The whole text expanded so far.
    int64_t m_total = 0, m_nesting = 0, m_statement = 0;
    bool m_condition = false; // measuring a condition of #if or #elif (no statements there)
    // The text written out as the driver's preprocessor gives it (every
    // branch of a condition in), for the scan of its declarations.
    std::vector<Tok> m_stream;
    int64_t m_produced = 0;
    int m_topTrailing = -1; // a macro's name the text left last (a "(" on a later line calls it)
    // The conditions open around the line being read (#if ... #endif).
    enum : uint8_t { TAKEN_NOT, TAKEN_PERHAPS, TAKEN_SURELY };
    struct Group {
        Cond outer;    // how the text around it is read
        Cond branch;   // how the branch being read is
        uint8_t taken; // whether a branch before it was taken (TAKEN_*)
    };
    std::vector<Group> m_groups;
    std::vector<bool> m_settled; // name -> the text (or its #version line) defined or undefined it
    bool m_versionSeen = false;

    Cond mode() const { return m_groups.empty() ? C_TAKEN : m_groups.back().branch; }

    void fail(int line, const char* fmt, const char* name = nullptr)
    {
        if (m_failed)
            return;
        m_failed = true;
        m_out->ok = false;
        m_out->inCommon = line > ST_COMMON_LINE_BASE;
        m_out->line = m_out->inCommon ? line - ST_COMMON_LINE_BASE : line;
        if (name)
            snprintf(m_out->reason, sizeof m_out->reason, fmt,
                     strlen(name) > 40 ? (std::string(name, 40) + "...").c_str() : name);
        else
            snprintf(m_out->reason, sizeof m_out->reason, "%s", fmt);
    }

    int intern(const char* s, size_t len)
    {
        auto it = m_ids.emplace(std::string(s, len), (int)m_names.size());
        if (it.second) {
            m_names.push_back(it.first->first);
            m_macroOf.push_back(-1);
            m_seenPlain.push_back(false);
            m_settled.push_back(false);
        }
        return it.first->second;
    }

    // Tokens of text[from..] on the given line, into out; identifiers that
    // name a parameter of params become parameter tokens.
    void tokenize(const std::string& s, size_t from, int line, std::vector<Tok>* out, const std::vector<int>* params)
    {
        const size_t n = s.size();
        for (size_t i = from; i < n;) {
            const char c = s[i];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                i++;
                continue;
            }
            if (identStart(c)) {
                size_t j = i + 1;
                while (j < n && identChar(s[j]))
                    j++;
                const int id = intern(s.data() + i, j - i);
                int param = -1;
                if (params)
                    for (size_t k = 0; k < params->size(); k++)
                        if ((*params)[k] == id)
                            param = (int)k;
                out->push_back(param >= 0 ? Tok{T_PARAM, param, line} : Tok{T_IDENT, id, line});
                i = j;
                continue;
            }
            if (digit(c) || (c == '.' && i + 1 < n && digit(s[i + 1]))) {
                size_t j = i + 1;
                while (j < n && (identChar(s[j]) || s[j] == '.' ||
                                 ((s[j] == '+' || s[j] == '-') && (s[j - 1] == 'e' || s[j - 1] == 'E'))))
                    j++;
                out->push_back(Tok{T_NUMBER, intern(s.data() + i, j - i), line}); // (spelled: pastes)
                i = j;
                continue;
            }
            int p = P_OTHER;
            size_t len = 1;
            switch (c) {
            case '(': p = P_LPAREN; break;
            case ')': p = P_RPAREN; break;
            case '[': p = P_OPEN; break;
            case ']': p = P_CLOSE; break;
            case '{': p = P_BRACE_OPEN; break;
            case '}': p = P_BRACE_CLOSE; break;
            case ';': p = P_SEMI; break;
            case ',': p = P_COMMA; break;
            case '.': p = P_DOT; break;
            case '?': p = P_QUESTION; break;
            case '~': p = P_TILDE; break;
            case '#':
                if (i + 1 < n && s[i + 1] == '#') {
                    p = P_PASTE;
                    len = 2;
                }
                break;
            default:
                if (i + 2 < n && (s.compare(i, 3, "<<=") == 0 || s.compare(i, 3, ">>=") == 0)) {
                    len = 3;
                } else if (i + 1 < n) {
                    static const char* const TWO[] = {"++", "--", "+=", "-=", "*=", "/=", "%=", "==", "!=", "<=",
                                                      ">=", "&&", "||", "^^", "<<", ">>", "&=", "|=", "^="};
                    for (const char* t : TWO)
                        if (s[i] == t[0] && s[i + 1] == t[1])
                            len = 2;
                    if (len == 2) {
                        static const char* const PAIRS[] = {"<<", ">>", "<=", ">=", "==", "!=", "&&", "||"};
                        static const int PAIR_P[] = {P_SHL, P_SHR, P_LE, P_GE, P_EQ, P_NE, P_ANDAND, P_OROR};
                        for (size_t k = 0; k < sizeof PAIRS / sizeof *PAIRS; k++)
                            if (s[i] == PAIRS[k][0] && s[i + 1] == PAIRS[k][1])
                                p = PAIR_P[k];
                    }
                }
                if (len == 1) {
                    static const char ONE[] = "=+-*/%&|^!<>";
                    static const int ONE_P[] = {P_ASSIGN, P_PLUS, P_MINUS, P_STAR, P_SLASH, P_PERCENT,
                                                P_AMP,    P_BAR,  P_CARET, P_NOT,  P_LT,    P_GT};
                    if (const char* at = c ? strchr(ONE, c) : nullptr)
                        p = ONE_P[at - ONE];
                }
                break;
            }
            out->push_back(Tok{T_PUNCT, p, line});
            i += len;
        }
    }

    // A directive line (text after its "#"). Conditions are read as the
    // driver reads them where this check can decide them: a branch not
    // taken is skipped as the driver skips it. One that depends on what
    // the driver alone knows (its extensions' names "GL_...", names with
    // "__", a size it would refuse) is read as if taken, every branch of
    // it, and may not change a macro.
    void directive(const Line& l, size_t at)
    {
        const std::string& s = l.text;
        size_t i = at;
        while (i < s.size() && space(s[i]))
            i++;
        size_t j = i;
        while (j < s.size() && identChar(s[j]))
            j++;
        const std::string word = s.substr(i, j - i);
        const Cond now = mode();
        if (word == "if" || word == "ifdef" || word == "ifndef") {
            Group g{now, C_SKIPPED, TAKEN_SURELY};
            if (now != C_SKIPPED) {
                const Cond c = word == "if" ? condition(l, j) : definedness(l, j, word == "ifndef");
                g.branch = within(now, c);
                g.taken = c == C_TAKEN ? TAKEN_SURELY : c == C_UNKNOWN ? TAKEN_PERHAPS : TAKEN_NOT;
            }
            m_groups.push_back(g);
            return;
        }
        if (word == "elif" || word == "else") {
            if (m_groups.empty())
                return; // the driver reports it
            if (m_groups.back().outer == C_SKIPPED || m_groups.back().taken == TAKEN_SURELY) {
                m_groups.back().branch = C_SKIPPED; // (not even read by the driver)
                return;
            }
            const Cond c = word == "else" ? C_TAKEN : condition(l, j);
            Group& g = m_groups.back();
            // after a branch perhaps taken, this one is perhaps taken at most
            g.branch = within(g.outer, g.taken == TAKEN_PERHAPS && c == C_TAKEN ? C_UNKNOWN : c);
            if (c == C_TAKEN)
                g.taken = TAKEN_SURELY;
            else if (c == C_UNKNOWN)
                g.taken = TAKEN_PERHAPS;
            return;
        }
        if (word == "endif") {
            if (!m_groups.empty())
                m_groups.pop_back();
            return;
        }
        if (now == C_SKIPPED)
            return;
        if (word == "define") {
            define(l, j);
        } else if (word == "undef") {
            std::vector<Tok> t;
            tokenize(s, j, l.number, &t, nullptr);
            if (!t.empty() && t[0].kind == T_IDENT) {
                if (now == C_TAKEN)
                    m_settled[(size_t)t[0].id] = true; // (not where the driver may skip it)
                if (m_macroOf[(size_t)t[0].id] >= 0) {
                    if (now == C_UNKNOWN) {
                        fail(l.number, "macro %s is undefined under a condition the check cannot read",
                             m_names[(size_t)t[0].id].c_str());
                        return;
                    }
                    m_macroOf[(size_t)t[0].id] = -1;
                    m_version++;
                }
            }
        } else if (word == "version" && !m_versionSeen) {
            // The first line's: the driver's own macros that follow from it.
            m_versionSeen = true;
            std::vector<Tok> t;
            tokenize(s, j, l.number, &t, nullptr);
            if (t.empty() || t[0].kind != T_NUMBER)
                return;
            const std::string& number = m_names[(size_t)t[0].id];
            const std::string profile = t.size() > 1 && t[1].kind == T_IDENT ? m_names[(size_t)t[1].id] : "";
            predefine("__VERSION__", number.c_str(), true, l.number);
            predefine("GL_core_profile", "1", profile == "core" || (profile.empty() && atoi(number.c_str()) >= 150),
                      l.number);
            predefine("GL_ES", "1", profile == "es", l.number);
        }
        // #extension, #pragma, #line, #error, #include: nothing to measure.
    }

    // A macro of the driver's own: defined (with this body) or known not to be.
    void predefine(const char* name, const char* body, bool defined, int line)
    {
        if (defined)
            define(Line{std::string(name) + " " + body, line}, 0);
        m_settled[(size_t)intern(name, strlen(name))] = true;
    }

    static Cond within(Cond outer, Cond c)
    {
        if (outer == C_SKIPPED || c == C_SKIPPED)
            return C_SKIPPED;
        return outer == C_UNKNOWN || c == C_UNKNOWN ? C_UNKNOWN : C_TAKEN;
    }

    // Whether a name is defined now: C_UNKNOWN for one the driver may
    // define itself that the text has not settled.
    Cond definedNow(int id) const
    {
        if (m_macroOf[(size_t)id] >= 0)
            return C_TAKEN;
        const std::string& n = m_names[(size_t)id];
        const bool driver = n.compare(0, 3, "GL_") == 0 || n.find("__") != std::string::npos;
        return driver && !m_settled[(size_t)id] ? C_UNKNOWN : C_SKIPPED;
    }

    // #ifdef NAME (#ifndef when negated).
    Cond definedness(const Line& l, size_t at, bool negated)
    {
        std::vector<Tok> t;
        tokenize(l.text, at, l.number, &t, nullptr);
        if (t.size() != 1 || t[0].kind != T_IDENT)
            return C_UNKNOWN; // the driver reports it
        const Cond c = definedNow(t[0].id);
        return c == C_UNKNOWN || !negated ? c : (c == C_TAKEN ? C_SKIPPED : C_TAKEN);
    }

    // #if and #elif: the condition is expanded like text ("defined NAME"
    // is not: it becomes 1 or 0 first), measured, and read as a number.
    Cond condition(const Line& l, size_t at)
    {
        std::vector<Tok> t, kept;
        tokenize(l.text, at, l.number, &t, nullptr);
        bool unknown = false;
        static const std::string DEFINED = "defined";
        for (size_t k = 0; k < t.size(); k++) {
            if (t[k].kind != T_IDENT || m_names[(size_t)t[k].id] != DEFINED) {
                kept.push_back(t[k]);
                continue;
            }
            size_t e = k + 1;
            const bool bracket = e < t.size() && t[e].kind == T_PUNCT && t[e].id == P_LPAREN;
            e += bracket ? 1 : 0;
            Cond c = C_UNKNOWN;
            if (e < t.size() && t[e].kind == T_IDENT)
                c = definedNow(t[e++].id);
            if (bracket && !(e < t.size() && t[e].kind == T_PUNCT && t[e].id == P_RPAREN))
                c = C_UNKNOWN; // the driver reports it
            e += bracket ? 1 : 0;
            unknown = unknown || c == C_UNKNOWN;
            kept.push_back(Tok{T_NUMBER, intern(c == C_TAKEN ? "1" : "0", 1), t[k].line});
            k = e - 1;
        }
        std::vector<Tok> measured = kept;
        m_condition = true;
        flushText(&measured);
        m_condition = false;
        if (m_failed || unknown)
            return C_UNKNOWN;
        std::vector<Tok> out;
        emit(kept.data(), kept.data() + kept.size(), nullptr, &out);
        if (m_failed)
            return C_UNKNOWN;
        Condition e{*this, out};
        const int64_t v = e.expr(0);
        return !e.ok || e.at != out.size() ? C_UNKNOWN : (v != 0 ? C_TAKEN : C_SKIPPED);
    }

    // A condition's value as the driver computes it (64-bit integers); not
    // ok where this check cannot be sure of it.
    struct Condition {
        Checker& c;
        const std::vector<Tok>& t;
        size_t at = 0;
        bool ok = true;
        int depth = 0;

        bool punct(int id) { return takePunct(t, at, t.size(), id); }
        int64_t primary()
        {
            if (at >= t.size()) {
                ok = false;
                return 0;
            }
            const Tok& x = t[at];
            int64_t v = 0;
            if (punct(P_LPAREN)) {
                v = expr(0);
                if (!punct(P_RPAREN))
                    ok = false;
            } else if (x.kind == T_NUMBER) {
                at++;
                v = number(c.m_names[(size_t)x.id]);
            } else if (x.kind == T_IDENT) {
                at++;
                // a name left after the expansion counts 0, unless the driver
                // may know it ("defined" made by a macro, its own names)
                if (c.m_names[(size_t)x.id] == "defined" || c.definedNow(x.id) == C_UNKNOWN)
                    ok = false;
            } else {
                ok = false;
            }
            return v;
        }
        int64_t number(const std::string& s)
        {
            uint64_t v = 0; // (wraps as the driver's does)
            if (!readInteger(s, [&](int base, int d) { v = v * (uint64_t)base + (uint64_t)d; }))
                ok = false; // a float, or no number
            return (int64_t)v;
        }
        int64_t unary()
        {
            if (++depth > 2 * ST_CHECK_MAX_NESTING) {
                ok = false; // (brackets nest no deeper than that; a long run of signs)
                return 0;
            }
            int64_t v;
            if (punct(P_PLUS))
                v = unary();
            else if (punct(P_MINUS))
                v = (int64_t)(0 - (uint64_t)unary());
            else if (punct(P_TILDE))
                v = ~unary();
            else if (punct(P_NOT))
                v = unary() == 0;
            else
                v = primary();
            depth--;
            return v;
        }
        int64_t expr(int level)
        {
            static const int OPS[10][4] = {{P_OROR, -1, -1, -1},      {P_ANDAND, -1, -1, -1},
                                           {P_BAR, -1, -1, -1},       {P_CARET, -1, -1, -1},
                                           {P_AMP, -1, -1, -1},       {P_EQ, P_NE, -1, -1},
                                           {P_LT, P_GT, P_LE, P_GE},  {P_SHL, P_SHR, -1, -1},
                                           {P_PLUS, P_MINUS, -1, -1}, {P_STAR, P_SLASH, P_PERCENT, -1}};
            if (level == 10)
                return unary();
            int64_t v = expr(level + 1);
            for (;;) {
                const int op = takeOperator(OPS[level], [&](int o) { return punct(o); });
                if (op < 0 || !ok)
                    return v;
                const int64_t w = expr(level + 1);
                const uint64_t a = (uint64_t)v, b = (uint64_t)w;
                switch (op) {
                case P_OROR: v = v || w; break;
                case P_ANDAND: v = v && w; break;
                case P_BAR: v = (int64_t)(a | b); break;
                case P_CARET: v = (int64_t)(a ^ b); break;
                case P_AMP: v = (int64_t)(a & b); break;
                case P_EQ: v = v == w; break;
                case P_NE: v = v != w; break;
                case P_LT: v = v < w; break;
                case P_GT: v = v > w; break;
                case P_LE: v = v <= w; break;
                case P_GE: v = v >= w; break;
                case P_PLUS: v = (int64_t)(a + b); break;
                case P_MINUS: v = (int64_t)(a - b); break;
                case P_STAR: v = (int64_t)(a * b); break;
                case P_SHL:
                case P_SHR:
                    if (w < 0 || w > 63)
                        ok = false;
                    else
                        v = op == P_SHL ? (int64_t)(a << w) : v >> w;
                    break;
                default:
                    if (w == 0 || (v == INT64_MIN && w == -1))
                        ok = false; // the driver refuses it
                    else
                        v = op == P_SLASH ? v / w : v % w;
                }
            }
        }
    };

    void define(const Line& l, size_t at)
    {
        const std::string& s = l.text;
        size_t i = at;
        while (i < s.size() && space(s[i]))
            i++;
        if (i >= s.size() || !identStart(s[i]))
            return; // the driver reports it
        size_t j = i + 1;
        while (j < s.size() && identChar(s[j]))
            j++;
        const int id = intern(s.data() + i, j - i);
        if (mode() == C_UNKNOWN) {
            fail(l.number, "macro %s is defined under a condition the check cannot read", m_names[(size_t)id].c_str());
            return;
        }
        m_settled[(size_t)id] = true;
        Macro m;
        std::vector<int> params;
        if (j < s.size() && s[j] == '(') {
            m.function = true;
            size_t k = j + 1;
            for (;;) {
                while (k < s.size() && space(s[k]))
                    k++;
                if (k < s.size() && identStart(s[k])) {
                    size_t e = k + 1;
                    while (e < s.size() && identChar(s[e]))
                        e++;
                    params.push_back(intern(s.data() + k, e - k));
                    k = e;
                    continue;
                }
                if (k < s.size() && s[k] == ',') {
                    k++;
                    continue;
                }
                break;
            }
            if (k >= s.size() || s[k] != ')')
                return; // the driver reports it
            j = k + 1;
            m.params = (int)params.size();
        }
        tokenize(s, j, l.number, &m.body, m.function ? &params : nullptr);
        const bool known = m_macroOf[(size_t)id] >= 0;
        if (known || m_seenPlain[(size_t)id])
            m_version++; // kept measures may have read the name otherwise
        m_macroOf[(size_t)id] = (int)m_macros.size();
        m_macros.push_back(std::move(m));
        // Measured now: a macro that alone passes the budget is refused where
        // it is defined, used or not.
        const int index = m_macroOf[(size_t)id];
        Measure e;
        if (!m_macros[(size_t)index].function) {
            e = objectMeasure(index, l.number);
        } else {
            std::vector<Arg> args((size_t)m_macros[(size_t)index].params);
            for (Arg& a : args) {
                a.begin = a.end = nullptr;
                a.outer = nullptr;
                a.measure = single(P_OTHER);
            }
            e = callMeasure(index, args, l.number);
        }
        if (e.tokens > ST_CHECK_MAX_TOKENS)
            overBudget(l.number, m_names[(size_t)id].c_str());
    }

    void overBudget(int line, const char* name)
    {
        char fmt[96];
        snprintf(fmt, sizeof fmt, "macro %%s expands to more than %d tokens", ST_CHECK_MAX_TOKENS);
        fail(line, fmt, name);
    }

    bool spend(int line)
    {
        if (++m_work > ST_CHECK_MAX_WORK)
            fail(line, "the macros take too long to expand");
        return !m_failed;
    }

    Measure objectMeasure(int index, int line)
    {
        Macro& m = m_macros[(size_t)index];
        if (m.version == m_version)
            return m.measure;
        if (m.busy) // (never: a busy macro is not expanded)
            return single(P_OTHER);
        m.busy = true;
        const Measure r = expand(m.body.data(), m.body.data() + m.body.size(), nullptr, line);
        Macro& again = m_macros[(size_t)index];
        again.busy = false;
        again.measure = r;
        again.version = m_version;
        return r;
    }

    Measure callMeasure(int index, const std::vector<Arg>& args, int line)
    {
        Macro& m = m_macros[(size_t)index];
        m.busy = true;
        const Frame frame{&args};
        const Measure r = expand(m.body.data(), m.body.data() + m.body.size(), &frame, line);
        m_macros[(size_t)index].busy = false;
        return r;
    }

    // The arguments of a call whose "(" is at p (in [p, end)); p moves past
    // its ")". False when the call does not close there.
    // Written out (emitting): each argument's tokens expanded instead of
    // measured.
    bool readArgs(const Tok*& p, const Tok* end, const Frame* frame, int params, std::vector<Arg>* args, int line,
                  bool emitting = false)
    {
        const Tok* q = p + 1;
        const Tok* start = q;
        int depth = 0;
        std::vector<std::pair<const Tok*, const Tok*>> spans;
        for (; q < end; q++) {
            m_work++; // (counted: nested calls scan the same tokens again)
            if (q->kind != T_PUNCT)
                continue;
            if (q->id == P_LPAREN) {
                depth++;
            } else if (q->id == P_RPAREN) {
                if (depth == 0)
                    break;
                depth--;
            } else if (q->id == P_COMMA && depth == 0) {
                spans.emplace_back(start, q);
                start = q + 1;
            }
        }
        if (q >= end)
            return false;
        spans.emplace_back(start, q);
        p = q + 1;
        args->resize((size_t)params);
        for (size_t k = 0; k < args->size(); k++) {
            Arg& a = (*args)[k];
            a.outer = frame;
            if (k < spans.size()) {
                a.begin = spans[k].first;
                a.end = spans[k].second;
                // arguments expand before they are put in
                if (emitting)
                    a.trailing = emit(a.begin, a.end, frame, &a.tokens);
                else
                    a.measure = expand(a.begin, a.end, frame, line);
            } else {
                a.begin = a.end = nullptr;
                a.measure = Measure();
            }
            if (m_failed)
                return true;
        }
        return true;
    }

    // The name a token stands for, through the parameters of the calls it
    // is in (the first or last token of an argument): -1 when it is none.
    int nameOf(const Tok* t, const Frame* frame, bool last)
    {
        for (int guard = 0; t && guard < 64; guard++) {
            if (t->kind == T_IDENT || t->kind == T_NUMBER)
                return t->id;
            if (t->kind != T_PARAM || !frame || (size_t)t->id >= frame->args->size())
                return -1;
            const Arg& a = (*frame->args)[(size_t)t->id];
            if (a.begin == a.end)
                return -1;
            t = last ? a.end - 1 : a.begin;
            frame = a.outer;
        }
        return -1;
    }

    // The largest expansion any object-like macro has now (what an unknown
    // pasted name may stand for).
    Measure largestObject(int line)
    {
        Measure best = single(P_OTHER);
        for (size_t k = 0; k < m_macroOf.size() && spend(line); k++) {
            const int index = m_macroOf[k];
            if (index < 0 || m_macros[(size_t)index].function || m_macros[(size_t)index].busy)
                continue;
            const Measure e = objectMeasure(index, line);
            if (e.tokens > best.tokens)
                best = e;
        }
        return best;
    }

    // What [begin, end) expands to, inside the call of frame (null: the
    // text itself or an object-like macro's body); top: the text itself,
    // whose pieces are held to the budget as they come.
    Measure expand(const Tok* begin, const Tok* end, const Frame* frame, int line, bool top = false)
    {
        Measure s;
        if (++m_depth > ST_CHECK_MAX_MACRO_DEPTH) {
            fail(line, "macros nest too deep");
            m_depth--;
            return s;
        }
        for (const Tok* p = begin; p < end && !m_failed;) {
            if (!spend(p->line))
                break;
            const Tok& t = *p;
            Measure piece;
            int ident = -1;       // the name this token (or pasted tokens) makes
            bool unknown = false; // a pasted name this check cannot spell
            const Tok* next = p + 1;
            if (p + 2 < end && p[1].kind == T_PUNCT && p[1].id == P_PASTE) {
                // "a ## b": one new token, which may name a macro.
                const int left = nameOf(p, frame, true);
                const Tok* q = p + 2;
                while (q + 2 < end && q[1].kind == T_PUNCT && q[1].id == P_PASTE)
                    q += 2;
                const int right = nameOf(q, frame, false);
                if (left >= 0 && right >= 0) {
                    const std::string pasted = m_names[(size_t)left] + m_names[(size_t)right];
                    ident = intern(pasted.data(), pasted.size());
                } else {
                    unknown = true;
                }
                next = q + 1;
            } else if (t.kind == T_IDENT) {
                ident = t.id;
            }
            if (unknown) {
                piece = largestObject(t.line);
            } else if (ident >= 0) {
                const int index = m_macroOf[(size_t)ident];
                if (index < 0 || m_macros[(size_t)index].busy) {
                    if (index < 0)
                        m_seenPlain[(size_t)ident] = true;
                    piece = single(P_OTHER);
                } else if (!m_macros[(size_t)index].function) {
                    piece = objectMeasure(index, t.line);
                } else if (next < end && next->kind == T_PUNCT && next->id == P_LPAREN) {
                    const Tok* q = next;
                    std::vector<Arg> args;
                    if (readArgs(q, end, frame, m_macros[(size_t)index].params, &args, t.line)) {
                        piece = m_failed ? Measure() : callMeasure(index, args, t.line);
                        next = q;
                    } else {
                        piece = single(P_OTHER);
                    }
                } else {
                    piece = single(P_OTHER);
                    piece.trailingCall = index; // a "(" after it may still make a call
                }
            } else if (t.kind == T_PARAM) {
                piece = frame && (size_t)t.id < frame->args->size() ? (*frame->args)[(size_t)t.id].measure
                                                                    : single(P_OTHER);
            } else if (t.kind == T_PUNCT && t.id == P_LPAREN && s.trailingCall >= 0 &&
                       !m_macros[(size_t)s.trailingCall].busy) {
                // A function-like macro's name that an expansion left last,
                // followed by "(": the call is made here.
                const int index = s.trailingCall;
                const Tok* q = p;
                std::vector<Arg> args;
                if (readArgs(q, end, frame, m_macros[(size_t)index].params, &args, t.line)) {
                    piece = m_failed ? Measure() : callMeasure(index, args, t.line);
                    next = q;
                } else {
                    piece = single(t.id);
                }
            } else {
                piece = single(t.kind == T_PUNCT ? t.id : P_OTHER);
            }
            p = next;
            if (m_failed)
                break;
            append(s, piece);
            if (top)
                observe(piece, t, ident);
        }
        m_depth--;
        return s;
    }

    // A piece of the text itself, expanded: the whole so far stays within
    // the budget.
    void observe(const Measure& piece, const Tok& from, int ident)
    {
        if (m_failed)
            return;
        char reason[128];
        if (ident >= 0 && m_macroOf[(size_t)ident] >= 0 && piece.tokens > ST_CHECK_MAX_TOKENS) {
            overBudget(from.line, m_names[(size_t)ident].c_str());
            return;
        }
        m_total = satAdd(m_total, piece.tokens);
        if (m_total > ST_CHECK_MAX_TOKENS) {
            snprintf(reason, sizeof reason, "the code expands to more than %d tokens", ST_CHECK_MAX_TOKENS);
            fail(from.line, reason);
            return;
        }
        if (satAdd(m_nesting, piece.rise) > ST_CHECK_MAX_NESTING) {
            snprintf(reason, sizeof reason, "brackets nest deeper than %d levels", ST_CHECK_MAX_NESTING);
            fail(from.line, reason);
            return;
        }
        if (m_condition)
            return; // (its brackets close on its line; it is no statement)
        m_nesting = satAdd(m_nesting, piece.delta);
        if (m_nesting < 0)
            m_nesting = 0; // an unmatched closing bracket is the driver's to report
        const int64_t longest = piece.split
                                    ? (satAdd(m_statement, piece.head) > piece.longest ? satAdd(m_statement, piece.head)
                                                                                       : piece.longest)
                                    : satAdd(m_statement, piece.tokens);
        if (longest > ST_CHECK_MAX_STATEMENT) {
            snprintf(reason, sizeof reason, "a statement longer than %d tokens", ST_CHECK_MAX_STATEMENT);
            fail(from.line, reason);
            return;
        }
        m_statement = piece.split ? piece.tail : satAdd(m_statement, piece.tokens);
    }

    // --- The scan of what the driver compiles ---------------------------------------
    //
    // Arrays cost the driver's code generation by the values they hold, and
    // a chain of choices in one statement by its square (code_layer.h). The
    // scan reads the written-out text once: the declarations (with their
    // element type's values: a vec4 holds 4, a mat3 9, a struct the sum of
    // its members), the sizes (literals, macros and const ints, with
    // + - * / % << >> & | ^ ~ and brackets), and every index: one this scan
    // cannot read as a number is taken as an index at run time, of the array
    // its expression starts from (a.b[i] and f(x)[i] index a and f's
    // result). Names are not scoped: an array indexed at run time anywhere
    // counts every array of that name. Arrays declared const, as their
    // values are data, and constructors (bounded by their own tokens) count
    // only for the size of one array.

    enum NameClass : uint8_t { N_NEW = 0, N_PLAIN, N_TYPE, N_QUALIFIER, N_KEYWORD };

    static constexpr int64_t UNREAD = INT64_MIN; // a const this scan could not read

    std::vector<uint8_t> m_class;      // name -> NameClass, found on first use
    std::vector<int64_t> m_typeValues; // a type's values (N_TYPE): built-in or a struct defined so far
    std::vector<bool> m_typeHolds;     // a struct type that holds an array
    std::vector<int64_t> m_constValue; // a const int's value (the largest of its definitions), UNREAD, or none
    std::vector<bool> m_constKnown;

    static int64_t satMul(int64_t a, int64_t b)
    {
        if (a == 0 || b == 0)
            return 0;
        return a > SAT / b ? SAT : a * b;
    }

    static int64_t builtinValues(const std::string& n)
    {
        if (n == "float" || n == "int" || n == "uint" || n == "bool")
            return 1;
        if (n == "double")
            return 2;
        if (n == "void")
            return 0;
        if (n == "atomic_uint" || n.compare(0, 7, "sampler") == 0 || n.compare(0, 8, "isampler") == 0 ||
            n.compare(0, 8, "usampler") == 0 || n.compare(0, 5, "image") == 0 || n.compare(0, 6, "iimage") == 0 ||
            n.compare(0, 6, "uimage") == 0)
            return 1;
        const bool twice = n[0] == 'd';
        size_t at = (n[0] == 'i' || n[0] == 'u' || n[0] == 'b' || n[0] == 'd') ? 1 : 0;
        if (n.size() == at + 4 && n.compare(at, 3, "vec") == 0 && n[at + 3] >= '2' && n[at + 3] <= '4')
            return (twice ? 2 : 1) * (n[at + 3] - '0');
        at = twice ? 1 : 0;
        if (n.compare(at, 3, "mat") != 0 || (at == 0 && n[0] != 'm'))
            return -1;
        const size_t d = at + 3;
        if (n.size() == d + 1 && n[d] >= '2' && n[d] <= '4')
            return (twice ? 2 : 1) * (n[d] - '0') * (n[d] - '0');
        if (n.size() == d + 3 && n[d] >= '2' && n[d] <= '4' && n[d + 1] == 'x' && n[d + 2] >= '2' && n[d + 2] <= '4')
            return (twice ? 2 : 1) * (n[d] - '0') * (n[d + 2] - '0');
        return -1;
    }

    void growTables()
    {
        const size_t n = m_names.size();
        if (m_class.size() >= n)
            return;
        m_class.resize(n, N_NEW);
        m_typeValues.resize(n, -1);
        m_typeHolds.resize(n, false);
        m_constValue.resize(n, 0);
        m_constKnown.resize(n, false);
    }

    uint8_t classOf(int id)
    {
        uint8_t& c = m_class[(size_t)id];
        if (c != N_NEW)
            return c;
        static const char* const QUALIFIERS[] = {
            "const",     "in",       "out",      "inout",     "uniform", "buffer",        "shared",
            "attribute", "varying",  "centroid", "flat",      "smooth",  "noperspective", "invariant",
            "precise",   "highp",    "mediump",  "lowp",      "patch",   "sample",        "coherent",
            "volatile",  "restrict", "readonly", "writeonly", "layout",  "subroutine"};
        static const char* const KEYWORDS[] = {"return", "else",      "if",      "for",   "while",    "do",
                                               "switch", "case",      "default", "break", "continue", "discard",
                                               "struct", "precision", "true",    "false"};
        const std::string& name = m_names[(size_t)id];
        c = N_PLAIN;
        for (const char* q : QUALIFIERS)
            if (name == q)
                c = N_QUALIFIER;
        for (const char* w : KEYWORDS)
            if (name == w)
                c = N_KEYWORD;
        const int64_t v = builtinValues(name);
        if (c == N_PLAIN && v >= 0) {
            c = N_TYPE;
            m_typeValues[(size_t)id] = v;
        }
        return c;
    }

    bool isPunct(size_t k, int id) const
    {
        return k < m_stream.size() && m_stream[k].kind == T_PUNCT && m_stream[k].id == id;
    }

    // A constant integer expression in tokens [b, e) of the stream.
    struct Eval {
        Checker& c;
        size_t at, end;
        bool ok = true;

        bool punct(int id) { return takePunct(c.m_stream, at, end, id); }
        int64_t clampValue(int64_t v) { return v > SAT ? SAT : (v < -SAT ? -SAT : v); }
        int64_t primary()
        {
            if (at >= end) {
                ok = false;
                return 0;
            }
            const Tok& t = c.m_stream[at];
            if (punct(P_LPAREN)) {
                const int64_t v = expr();
                if (!punct(P_RPAREN))
                    ok = false;
                return v;
            }
            if (t.kind == T_NUMBER) {
                at++;
                return number(c.m_names[(size_t)t.id]);
            }
            if (t.kind == T_IDENT) {
                const std::string& name = c.m_names[(size_t)t.id];
                if ((name == "int" || name == "uint") && at + 1 < end && c.isPunct(at + 1, P_LPAREN)) {
                    at++; // a conversion of a constant
                    return primary();
                }
                at++;
                if (c.m_constKnown[(size_t)t.id] && c.m_constValue[(size_t)t.id] != UNREAD)
                    return c.m_constValue[(size_t)t.id];
            }
            ok = false;
            return 0;
        }
        int64_t number(const std::string& s)
        {
            int64_t v = 0;
            if (!readInteger(s, [&](int base, int d) { v = clampValue(v * base + d); }))
                ok = false; // a float, or no number
            return v;
        }
        int64_t unary()
        {
            if (punct(P_MINUS))
                return -unary();
            if (punct(P_PLUS))
                return unary();
            if (punct(P_TILDE))
                return ~unary();
            return primary();
        }
        int64_t binary(int level)
        {
            static const int OPS[6][3] = {{P_BAR, -1, -1},    {P_CARET, -1, -1},     {P_AMP, -1, -1},
                                          {P_SHL, P_SHR, -1}, {P_PLUS, P_MINUS, -1}, {P_STAR, P_SLASH, P_PERCENT}};
            if (level == 6)
                return unary();
            int64_t v = binary(level + 1);
            for (;;) {
                const int op = takeOperator(OPS[level], [&](int o) { return punct(o); });
                if (op < 0 || !ok)
                    return v;
                const int64_t w = binary(level + 1);
                switch (op) {
                case P_BAR: v |= w; break;
                case P_CARET: v ^= w; break;
                case P_AMP: v &= w; break;
                case P_SHL: v = w < 0 || w > 40 ? SAT : clampValue(v * (int64_t(1) << w)); break;
                case P_SHR: v = w < 0 || w > 62 ? 0 : v >> w; break;
                case P_PLUS: v = clampValue(v + w); break;
                case P_MINUS: v = clampValue(v - w); break;
                case P_STAR:
                    v = clampValue((v < 0 ? -satMul(-v, w < 0 ? -w : w) : satMul(v, w < 0 ? -w : w)) *
                                   (w < 0 ? -1 : 1));
                    break;
                default:
                    if (w == 0) {
                        ok = false;
                        return 0;
                    }
                    v = op == P_SLASH ? v / w : v % w;
                }
            }
        }
        int64_t expr() { return binary(0); }
    };

    // The value of [b, e) when it is a constant this scan can read.
    bool evaluate(size_t b, size_t e, int64_t* value)
    {
        if (b >= e)
            return false;
        Eval ev{*this, b, e};
        *value = ev.expr();
        return ev.ok && ev.at == e;
    }

    struct Dims {
        bool any = false, empty = false, readable = true;
        int64_t product = 1;
    };

    // The "[...]" after position j (marked as sizes); j moves past them.
    Dims readDims(size_t& j, const std::vector<int>& match, std::vector<uint8_t>& size)
    {
        Dims d;
        while (j < m_stream.size() && isPunct(j, P_OPEN) && match[j] > (int)j) {
            size[j] = 1;
            d.any = true;
            const size_t close = (size_t)match[j];
            int64_t v = 0;
            if (close == j + 1)
                d.empty = true;
            else if (!evaluate(j + 1, close, &v))
                d.readable = false;
            else if (v > 0) // (a size below 1 the driver refuses)
                d.product = satMul(d.product, v);
            j = close + 1;
        }
        return d;
    }

    // A declaration list: "TYPE[a] x[b], y[c] = ..., ..." (or a struct's
    // members, or a function's parameter).
    struct List {
        bool on = false;
        size_t depth = 0; // brackets open around it
        int64_t base = 0; // the type's values times its own sizes
        bool typeSized = false, typeEmpty = false;
        bool constant = false; // declared const (not a parameter)
        bool constInt = false; // const int or uint without sizes: a name a size may use
        bool holds = false;    // the type is a struct that holds an array
    };

    void refuse(int line, const char* fmt, const std::string& name, int limit)
    {
        char reason[128];
        snprintf(reason, sizeof reason, fmt, name.size() > 40 ? (name.substr(0, 40) + "...").c_str() : name.c_str(),
                 limit);
        fail(line, reason);
    }

    void scan()
    {
        growTables();
        const std::vector<Tok>& t = m_stream;
        const size_t n = t.size();
        std::vector<int> match(n, -1); // a bracket's partner
        {
            std::vector<size_t> open;
            for (size_t k = 0; k < n; k++) {
                if (t[k].kind != T_PUNCT)
                    continue;
                const int id = t[k].id;
                if (id == P_LPAREN || id == P_OPEN || id == P_BRACE_OPEN) {
                    open.push_back(k);
                } else if (id == P_RPAREN || id == P_CLOSE || id == P_BRACE_CLOSE) {
                    const int want = id == P_RPAREN ? P_LPAREN : id == P_CLOSE ? P_OPEN : P_BRACE_OPEN;
                    if (!open.empty() && t[open.back()].id == want) {
                        match[open.back()] = (int)k;
                        match[k] = (int)open.back();
                        open.pop_back();
                    }
                }
            }
        }
        std::vector<uint8_t> size(n, 0);                  // "[" of a size, not an index
        std::vector<int> root(n, -1);                     // the name an expression ending here starts from
        std::vector<bool> flagged(m_names.size(), false); // indexed at run time
        struct Decl {
            int name;
            int64_t values;
            int line;
            bool counted; // not const data (a function's result: a temporary)
        };
        std::vector<Decl> decls;
        std::vector<size_t> open;
        List list;
        bool defining = false; // inside a struct's members
        int structName = -1;
        size_t structDepth = 0;
        size_t structEnd = SIZE_MAX; // the "}" that ended a struct's members
        int64_t structValues = 0, total = 0;
        bool structHolds = false;
        int choices = 0;

        // One name of a declaration list at j ("NAME[b] = ..."); j moves on.
        auto declare = [&](size_t j) {
            const int name = t[j].id;
            const int line = t[j].line;
            size_t q = j + 1;
            const Dims b = readDims(q, match, size);
            const bool sized = list.typeSized || b.any;
            int64_t product = b.product;
            if (b.any && !b.readable) {
                refuse(line, "the size of array %s is not a number the check can read", m_names[(size_t)name], 0);
                return;
            }
            if (list.typeEmpty || b.empty) {
                // sized by its initializer: "= T[n](...)" or "= T[](a, b, ...)"
                size_t r = q + 1;
                int64_t count = -1;
                if (isPunct(q, P_ASSIGN) && r < n && t[r].kind == T_IDENT && classOf(t[r].id) == N_TYPE) {
                    r++;
                    const Dims c = readDims(r, match, size);
                    if (c.any && c.readable && isPunct(r, P_LPAREN) && match[r] > (int)r) {
                        count = c.product;
                        if (c.empty) {
                            int depth = 0;
                            count = match[r] > (int)r + 1 ? 1 : 0;
                            for (size_t z = r + 1; z < (size_t)match[r]; z++) {
                                if (t[z].kind != T_PUNCT)
                                    continue;
                                if (t[z].id == P_LPAREN || t[z].id == P_OPEN || t[z].id == P_BRACE_OPEN)
                                    depth++;
                                else if (t[z].id == P_RPAREN || t[z].id == P_CLOSE || t[z].id == P_BRACE_CLOSE)
                                    depth--;
                                else if (t[z].id == P_COMMA && depth == 0)
                                    count++;
                            }
                        }
                    }
                }
                if (count < 0) {
                    refuse(line, "the size of array %s is not a number the check can read", m_names[(size_t)name], 0);
                    return;
                }
                product = satMul(product, count);
            }
            const int64_t values = satMul(list.base, product);
            if (list.constInt && !sized && isPunct(q, P_ASSIGN)) {
                // "const int N = 4 * M": its value, for the sizes after it
                size_t e = q + 1;
                int depth = 0;
                for (; e < n; e++) {
                    if (t[e].kind != T_PUNCT)
                        continue;
                    if (t[e].id == P_LPAREN || t[e].id == P_OPEN)
                        depth++;
                    else if (t[e].id == P_RPAREN || t[e].id == P_CLOSE)
                        depth--;
                    if (depth < 0 || (depth == 0 && (t[e].id == P_COMMA || t[e].id == P_SEMI)))
                        break;
                }
                int64_t v = 0;
                const bool ok = evaluate(q + 1, e, &v);
                int64_t& kept = m_constValue[(size_t)name];
                if (!ok)
                    kept = UNREAD;
                else if (!m_constKnown[(size_t)name] || (kept != UNREAD && v > kept))
                    kept = v;
                m_constKnown[(size_t)name] = true;
            }
            const bool holds = sized || list.holds;
            if (holds && values > ST_CHECK_MAX_ARRAY) {
                refuse(line, "array %s holds more than %d values", m_names[(size_t)name], ST_CHECK_MAX_ARRAY);
                return;
            }
            if (defining && open.size() == structDepth) {
                structValues = satAdd(structValues, values);
                structHolds = structHolds || holds;
            } else if (holds) {
                total = satAdd(total, values);
                if (total > ST_CHECK_MAX_ARRAYS) {
                    refuse(line, "array %s: all arrays hold more than %d values", m_names[(size_t)name],
                           ST_CHECK_MAX_ARRAYS);
                    return;
                }
                decls.push_back(Decl{name, values, line, !list.constant});
            }
        };

        for (size_t k = 0; k < n && !m_failed; k++) {
            const Tok& x = t[k];
            if (x.kind == T_PUNCT) {
                switch (x.id) {
                case P_QUESTION:
                    if (++choices > ST_CHECK_MAX_CHOICES) {
                        char reason[96];
                        snprintf(reason, sizeof reason, "a statement with more than %d choices (?:)",
                                 ST_CHECK_MAX_CHOICES);
                        fail(x.line, reason);
                    }
                    break;
                case P_SEMI:
                    choices = 0;
                    if (list.on && open.size() == list.depth)
                        list.on = false;
                    break;
                case P_BRACE_OPEN:
                case P_LPAREN:
                case P_OPEN:
                    if (x.id == P_BRACE_OPEN) {
                        choices = 0;
                        if (list.on && open.size() == list.depth)
                            list.on = false;
                    }
                    if (match[k] >= 0)
                        open.push_back(k);
                    break;
                case P_BRACE_CLOSE:
                case P_RPAREN:
                case P_CLOSE: {
                    if (x.id == P_BRACE_CLOSE)
                        choices = 0;
                    const int m = match[k];
                    if (m < 0)
                        break;
                    open.pop_back();
                    if (x.id == P_BRACE_CLOSE && defining && open.size() < structDepth) {
                        // the struct is defined: a type now; "} a[4];" declares
                        defining = false;
                        if (structName >= 0) {
                            m_class[(size_t)structName] = N_TYPE;
                            m_typeValues[(size_t)structName] = structValues;
                            m_typeHolds[(size_t)structName] = structHolds;
                        }
                        list = List();
                        list.on = true;
                        list.depth = open.size();
                        list.base = structValues;
                        list.holds = structHolds;
                        structEnd = k;
                    }
                    if (x.id == P_CLOSE && !size[(size_t)m] && m >= 1 &&
                        (t[(size_t)m - 1].kind == T_IDENT || isPunct((size_t)m - 1, P_CLOSE) ||
                         isPunct((size_t)m - 1, P_RPAREN))) {
                        int64_t v;
                        if (!evaluate((size_t)m + 1, k, &v) && root[(size_t)m - 1] >= 0)
                            flagged[(size_t)root[(size_t)m - 1]] = true; // an index at run time
                    }
                    if (x.id == P_CLOSE)
                        root[k] = m >= 1 ? root[(size_t)m - 1] : -1;
                    else if (x.id == P_RPAREN)
                        root[k] = m >= 1 && (t[(size_t)m - 1].kind == T_IDENT || isPunct((size_t)m - 1, P_CLOSE))
                                      ? root[(size_t)m - 1]
                                      : root[k - 1];
                    break;
                }
                case P_DOT: root[k] = k > 0 ? root[k - 1] : -1; break;
                default: break;
                }
                if (list.on && open.size() < list.depth)
                    list.on = false;
                continue;
            }
            if (x.kind != T_IDENT)
                continue;
            const bool member = k > 0 && isPunct(k - 1, P_DOT);
            root[k] = member ? root[k - 1] : x.id;
            if (member)
                continue;
            const uint8_t cls = classOf(x.id);
            if (cls == N_KEYWORD && m_names[(size_t)x.id] == "struct") {
                size_t j = k + 1;
                int name = -1;
                if (j < n && t[j].kind == T_IDENT) {
                    name = t[j].id;
                    j++;
                }
                if (isPunct(j, P_BRACE_OPEN) && match[j] > 0) {
                    defining = true;
                    structName = name;
                    structDepth = open.size() + 1;
                    structValues = 0;
                    structHolds = false;
                    list.on = false;
                    k = j - 1; // (the name is the struct's, no declaration)
                }
                continue;
            }
            if (cls == N_TYPE) {
                size_t j = k + 1;
                const Dims a = readDims(j, match, size);
                const bool named = j < n && t[j].kind == T_IDENT && classOf(t[j].id) == N_PLAIN;
                if (named && isPunct(j + 1, P_LPAREN)) {
                    // a function; one that returns an array gives a temporary
                    if (a.any && a.readable) {
                        const int64_t values = satMul(m_typeValues[(size_t)x.id], a.product);
                        if (values > ST_CHECK_MAX_ARRAY) {
                            refuse(t[j].line, "array %s holds more than %d values", m_names[(size_t)t[j].id],
                                   ST_CHECK_MAX_ARRAY);
                            continue;
                        }
                        decls.push_back(Decl{t[j].id, values, t[j].line, true});
                    }
                    list.on = false;
                    continue;
                }
                if (!named) {
                    // a constructor "T[n](...)" holds what its tokens give
                    if (a.any && a.readable && satMul(m_typeValues[(size_t)x.id], a.product) > ST_CHECK_MAX_ARRAY)
                        refuse(x.line, "array %s holds more than %d values", m_names[(size_t)x.id], ST_CHECK_MAX_ARRAY);
                    continue;
                }
                bool constant = false;
                for (size_t b = k; b > 0 && t[b - 1].kind == T_IDENT && classOf(t[b - 1].id) == N_QUALIFIER; b--)
                    constant = constant || m_names[(size_t)t[b - 1].id] == "const";
                const bool parameter = !open.empty() && isPunct(open.back(), P_LPAREN);
                list = List();
                list.on = true;
                list.depth = open.size();
                list.base = a.readable ? satMul(m_typeValues[(size_t)x.id], a.product) : 0;
                list.typeSized = a.any;
                list.typeEmpty = a.empty;
                list.constant = constant && !parameter;
                const std::string& type = m_names[(size_t)x.id];
                list.constInt = constant && !a.any && (type == "int" || type == "uint");
                list.holds = m_typeHolds[(size_t)x.id];
                if (a.any && !a.readable) {
                    refuse(t[j].line, "the size of array %s is not a number the check can read",
                           m_names[(size_t)t[j].id], 0);
                    continue;
                }
                declare(j);
                k = j; // (the name is read)
                continue;
            }
            if (cls != N_PLAIN)
                continue;
            if (list.on && open.size() == list.depth && k > 0 && (isPunct(k - 1, P_COMMA) || k - 1 == structEnd)) {
                declare(k); // the next name of a list
                continue;
            }
            if (k + 2 < n && t[k + 1].kind == T_IDENT && isPunct(k + 2, P_OPEN)) {
                if (classOf(t[k + 1].id) == N_PLAIN) {
                    // "T a[n]" of a type this scan does not know: a value each
                    list = List();
                    list.on = true;
                    list.depth = open.size();
                    list.base = 1;
                    declare(k + 1);
                    k = k + 1;
                }
            }
        }
        if (m_failed)
            return;
        int64_t indexed = 0;
        for (const Decl& d : decls) {
            if (!d.counted || !flagged[(size_t)d.name])
                continue;
            indexed = satAdd(indexed, d.values);
            if (indexed > ST_CHECK_MAX_INDEXED) {
                refuse(d.line, "array %s: arrays indexed at run time hold more than %d values", m_names[(size_t)d.name],
                       ST_CHECK_MAX_INDEXED);
                return;
            }
        }
    }

    void flushText(std::vector<Tok>* text)
    {
        if (!text->empty() && !m_failed) {
            expand(text->data(), text->data() + text->size(), nullptr, (*text)[0].line, true);
            // Measured within the budget: now written out for the scan of
            // what the driver compiles (a condition is none of it).
            if (!m_failed && !m_condition)
                emitTop(text->data(), text->data() + text->size());
        }
        text->clear();
    }

    // --- Writing the text out ----------------------------------------------------

    // Tokens written out (each step of writing counts one): the measure has
    // bounded what the text expands to, but an argument a macro drops is
    // still expanded before it is dropped.
    bool produce(int line, int64_t count = 1)
    {
        m_produced += count;
        if (m_produced > ST_CHECK_MAX_WORK)
            fail(line, "the macros take too long to expand");
        return !m_failed;
    }

    // The text itself expanded into m_stream; every token a macro call
    // gives takes the line of the call.
    void emitTop(const Tok* begin, const Tok* end)
    {
        m_topTrailing = -1;
        for (const Tok* p = begin; p < end && !m_failed;) {
            const Tok* next = p + 1;
            // one piece at a time, so each piece keeps its own line
            while (next < end && next->kind == T_PUNCT && next->id == P_PASTE && next + 1 < end)
                next += 2;
            const Tok* open = nullptr; // the "(" of a call
            if (next == p + 1 && callableName(*p) >= 0 && next < end && next->kind == T_PUNCT && next->id == P_LPAREN)
                open = next;
            else if (p->kind == T_PUNCT && p->id == P_LPAREN && m_topTrailing >= 0)
                open = p;
            if (open) {
                // a call: up to its closing bracket (it may span lines)
                int depth = 0;
                for (const Tok* q = open; q < end; q++) {
                    if (q->kind == T_PUNCT && q->id == P_LPAREN)
                        depth++;
                    else if (q->kind == T_PUNCT && q->id == P_RPAREN && --depth == 0) {
                        next = q + 1;
                        break;
                    }
                }
            }
            const size_t mark = m_stream.size();
            m_topTrailing = emit(p, next, nullptr, &m_stream, m_topTrailing);
            for (size_t k = mark; k < m_stream.size(); k++)
                m_stream[k].line = p->line;
            p = next;
        }
    }

    // Whether a token names a function-like macro that may be called now.
    int callableName(const Tok& t) const
    {
        if (t.kind != T_IDENT)
            return -1;
        const int index = m_macroOf[(size_t)t.id];
        return index >= 0 && m_macros[(size_t)index].function && !m_macros[(size_t)index].busy ? index : -1;
    }

    // Writes what [begin, end) expands to (inside the call of frame) into
    // out, as expand measures it; trailing: a function-like macro's name
    // left last in out before begin, which a "(" here calls. Returns the
    // one it leaves last, -1 none.
    int emit(const Tok* begin, const Tok* end, const Frame* frame, std::vector<Tok>* out, int trailing = -1)
    {
        if (++m_depth > ST_CHECK_MAX_MACRO_DEPTH) {
            fail(begin < end ? begin->line : 0, "macros nest too deep");
            m_depth--;
            return -1;
        }
        for (const Tok* p = begin; p < end && !m_failed;) {
            if (!produce(p->line))
                break;
            const Tok& t = *p;
            const Tok* next = p + 1;
            int ident = -1;
            bool unknown = false;
            if (p + 2 < end && p[1].kind == T_PUNCT && p[1].id == P_PASTE) {
                const int left = nameOf(p, frame, true);
                const Tok* q = p + 2;
                while (q + 2 < end && q[1].kind == T_PUNCT && q[1].id == P_PASTE)
                    q += 2;
                const int right = nameOf(q, frame, false);
                if (left >= 0 && right >= 0) {
                    const std::string pasted = m_names[(size_t)left] + m_names[(size_t)right];
                    ident = intern(pasted.data(), pasted.size());
                } else {
                    unknown = true;
                }
                next = q + 1;
            } else if (t.kind == T_IDENT) {
                ident = t.id;
            }
            int left = -1; // the macro name this piece leaves last
            if (unknown) {
                out->push_back(Tok{T_PUNCT, P_OTHER, t.line});
            } else if (ident >= 0) {
                const int index = m_macroOf[(size_t)ident];
                const bool digits = digit(m_names[(size_t)ident][0]) || m_names[(size_t)ident][0] == '.';
                if (index < 0 || m_macros[(size_t)index].busy) {
                    out->push_back(Tok{digits ? T_NUMBER : T_IDENT, ident, t.line});
                } else if (!m_macros[(size_t)index].function) {
                    Macro& m = m_macros[(size_t)index];
                    m.busy = true;
                    left = emit(m.body.data(), m.body.data() + m.body.size(), nullptr, out);
                    m_macros[(size_t)index].busy = false;
                } else if (next < end && next->kind == T_PUNCT && next->id == P_LPAREN) {
                    const Tok* q = next;
                    std::vector<Arg> args;
                    if (readArgs(q, end, frame, m_macros[(size_t)index].params, &args, t.line, true)) {
                        if (!m_failed)
                            left = emitCall(index, args, out);
                        next = q;
                    } else {
                        out->push_back(Tok{T_IDENT, ident, t.line});
                    }
                } else {
                    out->push_back(Tok{T_IDENT, ident, t.line});
                    left = index;
                }
            } else if (t.kind == T_PARAM) {
                if (frame && (size_t)t.id < frame->args->size()) {
                    const Arg& a = (*frame->args)[(size_t)t.id];
                    if (!produce(t.line, (int64_t)a.tokens.size()))
                        break;
                    out->insert(out->end(), a.tokens.begin(), a.tokens.end());
                    left = a.tokens.empty() ? -1 : a.trailing;
                }
            } else if (t.kind == T_PUNCT && t.id == P_LPAREN && trailing >= 0 && !m_macros[(size_t)trailing].busy &&
                       !out->empty()) {
                const int index = trailing;
                const Tok* q = p;
                std::vector<Arg> args;
                if (readArgs(q, end, frame, m_macros[(size_t)index].params, &args, t.line, true)) {
                    out->pop_back(); // the name, called here
                    if (!m_failed)
                        left = emitCall(index, args, out);
                    next = q;
                } else {
                    out->push_back(t);
                }
            } else {
                out->push_back(t);
            }
            trailing = left;
            p = next;
        }
        m_depth--;
        return trailing;
    }

    int emitCall(int index, const std::vector<Arg>& args, std::vector<Tok>* out)
    {
        Macro& m = m_macros[(size_t)index];
        m.busy = true;
        const Frame frame{&args};
        const int left = emit(m.body.data(), m.body.data() + m.body.size(), &frame, out);
        m_macros[(size_t)index].busy = false;
        return left;
    }
};

} // namespace

namespace {

// Lines of a text as the driver counts them.
int lineCount(const std::string& s)
{
    int lines = 1;
    for (size_t i = 0; i < s.size(); i++)
        if (lineBreak(s[i])) {
            lines++;
            i += i + 1 < s.size() && lineBreak(s[i + 1]) && s[i + 1] != s[i] ? 1 : 0;
        }
    return lines;
}

// Checks one fragment source as the build gives it (code: the rewritten
// code in it). The build numbers the common code and the code with "#line"
// directives before them, and this check numbers them the same way; the
// header, the library and main() around them are read as well (a macro of
// the performer's may be used in main()), a place there reported at the
// nearest line of the performer's.
bool checkFragment(const std::string& fragment, const std::string& common, const std::string& code, StSourceCheck* out)
{
    static const std::string COMMON_LINE = "\n#line " + std::to_string(ST_COMMON_LINE_BASE + 1) + " 1\n";
    static const std::string CODE_LINE = "\n#line 1 0\n";
    std::vector<std::pair<size_t, int>> numbering = {{0, -1000000}};
    size_t from = 0;
    if (!common.empty()) {
        const size_t at = fragment.find(COMMON_LINE);
        if (at != std::string::npos) {
            numbering.emplace_back(at + COMMON_LINE.size(), ST_COMMON_LINE_BASE + 1);
            from = at + COMMON_LINE.size() + common.size();
        }
    }
    const size_t at = fragment.find(CODE_LINE, from);
    if (numbering.size() != (common.empty() ? 1u : 2u) || at == std::string::npos ||
        fragment.compare(at + CODE_LINE.size(), code.size(), code) != 0) {
        out->ok = false;
        out->line = 1;
        snprintf(out->reason, sizeof out->reason, "the check cannot find the code in its source");
        return false;
    }
    numbering.emplace_back(at + CODE_LINE.size(), 1);
    Reader reader(fragment, numbering);
    Checker checker(out);
    checker.run(reader);
    if (!out->ok) {
        const int last = out->inCommon ? lineCount(common) : lineCount(code);
        if (out->line < 1 || out->line > last)
            out->line = out->line < 1 ? 1 : last;
    }
    return out->ok;
}

} // namespace

bool stCheckSource(const std::string& code, const std::string& common, StSourceCheck* out)
{
    StSourceCheck none;
    if (!out)
        out = &none;
    out->ok = true;
    out->inCommon = false;
    out->line = 0;
    out->reason[0] = '\0';
    if (code.size() > (size_t)ST_CODE_CAPACITY || common.size() > (size_t)ST_COMMON_CAPACITY) {
        const bool inCommon = code.size() <= (size_t)ST_CODE_CAPACITY;
        out->ok = false;
        out->inCommon = inCommon;
        out->line = 1;
        snprintf(out->reason, sizeof out->reason, "the %s is longer than %d characters",
                 inCommon ? "common code" : "code", inCommon ? ST_COMMON_CAPACITY : ST_CODE_CAPACITY);
        return false;
    }
    // What the driver is given: the code with its parameters as uniforms
    // and, should that not compile, with its constants as written. Two
    // texts, as the rewrite may change what a comment hides.
    ShaderParam params[ST_MAX_PARAMS];
    const int count = stExtractParamsFrom(code, params, ST_MAX_PARAMS);
    for (int stage = count > 0 ? 1 : 2; stage <= 2; stage++) {
        const ShaderParam* p = stage == 1 ? params : nullptr;
        const int n = stage == 1 ? count : 0;
        if (!checkFragment(stBuildFragmentSource(code, common, p, n), common, stRewriteUserCode(code, p, n), out))
            return false;
    }
    return true;
}

void stFormatRefusal(const StSourceCheck& check, char* out, size_t cap)
{
    // The marker form the card reads ("0:LINE: "), then where it is in words.
    const int line = check.line > 0 ? check.line : 1;
    snprintf(out, cap, "Source refused: 0:%d: %s (%s, line %d)", check.inCommon ? ST_COMMON_LINE_BASE + line : line,
             check.reason, check.inCommon ? "common code" : "code", line);
}
