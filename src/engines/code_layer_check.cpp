// Code layers: the check of the performer's text before the driver sees
// it. A small preprocessor pass that follows the macros as the driver's
// preprocessor would, but only measures what they expand to (tokens,
// nesting, the longest statement) instead of writing the expansion out: a
// macro's measure is kept and reused, so forty definitions that each double
// the one before are found at the seventeenth without expanding one.
// Plain text work without GL.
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

// Punctuators that matter: brackets, statement ends, the paste operator.
enum : int { P_OTHER = 0, P_OPEN, P_CLOSE, P_BRACE_OPEN, P_BRACE_CLOSE, P_SEMI, P_COMMA, P_PASTE, P_LPAREN, P_RPAREN };

struct Tok {
    TokKind kind;
    int id;   // identifier, number: its spelling's number; punctuator: P_*; parameter: its index
    int line; // the line it comes from (lines of the common code above ST_COMMON_LINE_BASE)
};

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

// One line of the source as the preprocessor reads it: comments gone, its
// continuations joined, and where it starts.
struct Line {
    std::string text;
    int number;
};

// The lines of one text; a block comment counts as a space and leaves the
// line numbers of what follows it as they were.
void splitLines(const std::string& src, int firstNumber, std::vector<Line>* out)
{
    int number = firstNumber;
    Line cur{std::string(), number};
    bool block = false;
    const size_t n = src.size();
    for (size_t i = 0; i < n; i++) {
        const char c = src[i];
        if (c == '\n') {
            number++;
            if (!block) {
                out->push_back(std::move(cur));
                cur = Line{std::string(), number};
            }
            continue;
        }
        if (block) {
            if (c == '*' && i + 1 < n && src[i + 1] == '/') {
                block = false;
                i++;
            }
            continue;
        }
        if (c == '\\' && i + 1 < n && (src[i + 1] == '\n' || (src[i + 1] == '\r' && i + 2 < n && src[i + 2] == '\n'))) {
            i += src[i + 1] == '\r' ? 2 : 1; // a continuation: the next line joins this one
            number++;
            continue;
        }
        if (c == '/' && i + 1 < n && src[i + 1] == '/') {
            while (i + 1 < n && src[i + 1] != '\n')
                i++;
            continue;
        }
        if (c == '/' && i + 1 < n && src[i + 1] == '*') {
            block = true;
            cur.text += ' ';
            i++;
            continue;
        }
        cur.text += c;
    }
    out->push_back(std::move(cur));
}

// ---------------------------------------------------------------------------
// The check
// ---------------------------------------------------------------------------

struct Macro {
    bool function = false;
    int params = 0;
    std::vector<Tok> body;
    Measure measure;            // an object-like macro's expansion, valid for version
    uint64_t version = ~0ull;
    bool busy = false;          // being expanded (a macro never expands inside itself)
};

class Checker {
public:
    explicit Checker(StSourceCheck* out) : m_out(out) {}

    void run(const std::vector<Line>& lines)
    {
        std::vector<Tok> text; // a run of lines between directives
        for (const Line& l : lines) {
            if (m_failed)
                return;
            size_t k = 0;
            while (k < l.text.size() && (l.text[k] == ' ' || l.text[k] == '\t' || l.text[k] == '\r'))
                k++;
            if (k < l.text.size() && l.text[k] == '#') {
                flushText(&text);
                directive(l, k + 1);
            } else {
                tokenize(l.text, 0, l.number, &text, nullptr);
            }
        }
        flushText(&text);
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
    };
    struct Frame {
        const std::vector<Arg>* args;
    };

    StSourceCheck* m_out;
    bool m_failed = false;
    std::unordered_map<std::string, int> m_ids;
    std::vector<std::string> m_names;
    std::vector<int> m_macroOf;   // name -> macro index, -1 none
    std::vector<bool> m_seenPlain; // a name read as no macro inside a kept measure
    std::vector<Macro> m_macros;
    uint64_t m_version = 0;
    int64_t m_work = 0;
    int m_depth = 0;
    // The whole text expanded so far.
    int64_t m_total = 0, m_nesting = 0, m_statement = 0;
    bool m_condition = false; // measuring a condition of #if or #elif (no statements there)

    void fail(int line, const char* fmt, const char* name = nullptr)
    {
        if (m_failed)
            return;
        m_failed = true;
        m_out->ok = false;
        m_out->inCommon = line > ST_COMMON_LINE_BASE;
        m_out->line = m_out->inCommon ? line - ST_COMMON_LINE_BASE : line;
        if (name)
            snprintf(m_out->reason, sizeof m_out->reason, fmt, name);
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
        }
        return it.first->second;
    }

    // Tokens of text[from..] on the given line, into out; identifiers that
    // name a parameter of params become parameter tokens.
    void tokenize(const std::string& s, size_t from, int line, std::vector<Tok>* out,
                  const std::vector<int>* params)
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
                    static const char* const TWO[] = {"++", "--", "+=", "-=", "*=", "/=", "%=", "==", "!=",
                                                      "<=", ">=", "&&", "||", "^^", "<<", ">>", "&=", "|=", "^="};
                    for (const char* t : TWO)
                        if (s[i] == t[0] && s[i + 1] == t[1])
                            len = 2;
                }
                break;
            }
            out->push_back(Tok{T_PUNCT, p, line});
            i += len;
        }
    }

    // A directive line (text after its "#").
    void directive(const Line& l, size_t at)
    {
        const std::string& s = l.text;
        size_t i = at;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            i++;
        size_t j = i;
        while (j < s.size() && identChar(s[j]))
            j++;
        const std::string word = s.substr(i, j - i);
        if (word == "define") {
            define(l, j);
        } else if (word == "undef") {
            std::vector<Tok> t;
            tokenize(s, j, l.number, &t, nullptr);
            if (!t.empty() && t[0].kind == T_IDENT && m_macroOf[(size_t)t[0].id] >= 0) {
                m_macroOf[(size_t)t[0].id] = -1;
                m_version++;
            }
        } else if (word == "if" || word == "elif") {
            // The condition is expanded like text ("defined NAME" is not).
            std::vector<Tok> t, kept;
            tokenize(s, j, l.number, &t, nullptr);
            static const std::string DEFINED = "defined";
            for (size_t k = 0; k < t.size(); k++) {
                if (t[k].kind == T_IDENT && m_names[(size_t)t[k].id] == DEFINED) {
                    size_t e = k + 1;
                    if (e < t.size() && t[e].kind == T_PUNCT && t[e].id == P_LPAREN)
                        e += 2;
                    k = e; // skips the name (and its closing bracket)
                    continue;
                }
                kept.push_back(t[k]);
            }
            m_condition = true;
            flushText(&kept);
            m_condition = false;
        }
        // #ifdef, #ifndef, #else, #endif, #version, #extension, #pragma,
        // #line, #error: nothing to measure. Every branch of a condition is
        // read, as if all were taken.
    }

    void define(const Line& l, size_t at)
    {
        const std::string& s = l.text;
        size_t i = at;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            i++;
        if (i >= s.size() || !identStart(s[i]))
            return; // the driver reports it
        size_t j = i + 1;
        while (j < s.size() && identChar(s[j]))
            j++;
        const int id = intern(s.data() + i, j - i);
        Macro m;
        std::vector<int> params;
        if (j < s.size() && s[j] == '(') {
            m.function = true;
            size_t k = j + 1;
            for (;;) {
                while (k < s.size() && (s[k] == ' ' || s[k] == '\t'))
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
    bool readArgs(const Tok*& p, const Tok* end, const Frame* frame, int params, std::vector<Arg>* args, int line)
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
                a.measure = expand(a.begin, a.end, frame, line); // arguments expand before they are put in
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
            int ident = -1;        // the name this token (or pasted tokens) makes
            bool unknown = false;  // a pasted name this check cannot spell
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
        const int64_t longest = piece.split ? (satAdd(m_statement, piece.head) > piece.longest
                                                   ? satAdd(m_statement, piece.head)
                                                   : piece.longest)
                                            : satAdd(m_statement, piece.tokens);
        if (longest > ST_CHECK_MAX_STATEMENT) {
            snprintf(reason, sizeof reason, "a statement longer than %d tokens", ST_CHECK_MAX_STATEMENT);
            fail(from.line, reason);
            return;
        }
        m_statement = piece.split ? piece.tail : satAdd(m_statement, piece.tokens);
    }

    void flushText(std::vector<Tok>* text)
    {
        if (!text->empty() && !m_failed)
            expand(text->data(), text->data() + text->size(), nullptr, (*text)[0].line, true);
        text->clear();
    }
};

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
    // In the order the source has them: the library (its macros are the
    // performer's to use), the common code, the code.
    std::vector<Line> lines;
    splitLines(ST_COMPAT_LIBRARY, -1000000, &lines);
    splitLines(common, ST_COMMON_LINE_BASE + 1, &lines);
    splitLines(code, 1, &lines);
    Checker checker(out);
    checker.run(lines);
    return out->ok;
}

void stFormatRefusal(const StSourceCheck& check, char* out, size_t cap)
{
    // The marker form the card reads ("0:LINE: "), then where it is in words.
    const int line = check.line > 0 ? check.line : 1;
    snprintf(out, cap, "Source refused: 0:%d: %s (%s, line %d)", check.inCommon ? ST_COMMON_LINE_BASE + line : line,
             check.reason, check.inCommon ? "common code" : "code", line);
}
