// Code editor layer over Dear ImGui 1.86 (see text_editor.h).
#include "compat/texteditor/text_editor.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdio>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------
// Languages and palette
// ---------------------------------------------------------------------------

namespace {

// Implements a text editor that stores its text as lines of UTF-8 bytes and draws them inside a
// Dear ImGui child window. Render drives a frame: it measures the font, applies keyboard and mouse
// input, colours the lines down to the last visible one and draws the visible range. Edits made
// through applyEdit replace one range of text and leave an undo record, which Undo and Redo replay
// with the same insertAt and removeRange. Those two also lower mColorValidUpTo, the line up to
// which colours are current, so colorize resumes at the first changed line. Inner positions count
// bytes, while public coordinates count columns with tabs expanded.
const char* const GLSL_KEYWORDS[] = {
    "const",
    "uniform",
    "buffer",
    "shared",
    "attribute",
    "varying",
    "coherent",
    "volatile",
    "restrict",
    "readonly",
    "writeonly",
    "atomic_uint",
    "layout",
    "centroid",
    "flat",
    "smooth",
    "noperspective",
    "patch",
    "sample",
    "invariant",
    "precise",
    "break",
    "continue",
    "do",
    "for",
    "while",
    "switch",
    "case",
    "default",
    "if",
    "else",
    "subroutine",
    "in",
    "out",
    "inout",
    "int",
    "void",
    "bool",
    "true",
    "false",
    "float",
    "double",
    "discard",
    "return",
    "vec2",
    "vec3",
    "vec4",
    "ivec2",
    "ivec3",
    "ivec4",
    "bvec2",
    "bvec3",
    "bvec4",
    "uint",
    "uvec2",
    "uvec3",
    "uvec4",
    "dvec2",
    "dvec3",
    "dvec4",
    "mat2",
    "mat3",
    "mat4",
    "mat2x2",
    "mat2x3",
    "mat2x4",
    "mat3x2",
    "mat3x3",
    "mat3x4",
    "mat4x2",
    "mat4x3",
    "mat4x4",
    "lowp",
    "mediump",
    "highp",
    "precision",
    "sampler1D",
    "sampler2D",
    "sampler3D",
    "samplerCube",
    "sampler2DShadow",
    "sampler2DArray",
    "isampler2D",
    "usampler2D",
    "sampler2DRect",
    "samplerBuffer",
    "struct",
};

const char* const GLSL_BUILTINS[] = {
    // functions
    "radians",
    "degrees",
    "sin",
    "cos",
    "tan",
    "asin",
    "acos",
    "atan",
    "sinh",
    "cosh",
    "tanh",
    "asinh",
    "acosh",
    "atanh",
    "pow",
    "exp",
    "log",
    "exp2",
    "log2",
    "sqrt",
    "inversesqrt",
    "abs",
    "sign",
    "floor",
    "trunc",
    "round",
    "roundEven",
    "ceil",
    "fract",
    "mod",
    "modf",
    "min",
    "max",
    "clamp",
    "mix",
    "step",
    "smoothstep",
    "isnan",
    "isinf",
    "floatBitsToInt",
    "floatBitsToUint",
    "intBitsToFloat",
    "uintBitsToFloat",
    "fma",
    "length",
    "distance",
    "dot",
    "cross",
    "normalize",
    "faceforward",
    "reflect",
    "refract",
    "matrixCompMult",
    "outerProduct",
    "transpose",
    "determinant",
    "inverse",
    "lessThan",
    "lessThanEqual",
    "greaterThan",
    "greaterThanEqual",
    "equal",
    "notEqual",
    "any",
    "all",
    "not",
    "textureSize",
    "texture",
    "textureProj",
    "textureLod",
    "textureOffset",
    "texelFetch",
    "texelFetchOffset",
    "textureGrad",
    "texture2D",
    "dFdx",
    "dFdy",
    "fwidth",
    "mainImage",
    // shader inputs of the code layers
    "iResolution",
    "iTime",
    "iTimeDelta",
    "iFrame",
    "iMouse",
    "iDate",
    "iSampleRate",
    "iChannel0",
    "iChannel1",
    "iChannel2",
    "iChannel3",
    "iChannelResolution",
    "iChannelTime",
    "fragColor",
    "fragCoord",
    "gl_FragCoord",
    "gl_FragColor",
};

// Both lists go into containers that colorize searches by whole word and exact case. Keywords are
// looked up first, so a word present in both lists would be shown as a keyword.
TextEditor::LanguageDefinition makeGlsl()
{
    TextEditor::LanguageDefinition d;
    d.mName = "GLSL";
    for (const char* k : GLSL_KEYWORDS)
        d.mKeywords.insert(k);
    for (const char* k : GLSL_BUILTINS)
        d.mIdentifiers.insert(k);
    return d;
}

// Bytes from 0x80 up count as word bytes, so moving by words does not stop inside a multi-byte
// character or between accented and plain letters.
inline bool isWordByte(unsigned char c) { return c == '_' || std::isalnum(c) || c >= 0x80; }
inline bool isBlank(unsigned char c) { return c == ' ' || c == '\t'; }
// UTF-8 continuation bytes have the bit form 10xxxxxx. Skipping them is how the editor counts
// characters and keeps positions off the middle of one.
inline bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one UTF-8 character at s[i] (i < n); returns its byte length.
int decodeUtf8(const char* s, int i, int n, unsigned* out)
{
    unsigned char c = (unsigned char)s[i];
    // The leading bits give the length: 110 means two bytes, 1110 three and 11110 four. A stray
    // continuation byte falls through to length 1, so the caller still moves forward.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the text is read as one byte, which keeps the loop below
    // inside the buffer. Such a byte comes out as the replacement character 0xFFFD.
    if (i + len > n)
        len = 1;
    unsigned cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; k++)
        cp = (cp << 6) | ((unsigned char)s[i + k] & 0x3F);
    *out = len == 1 && c >= 0x80 ? 0xFFFD : cp;
    return len;
}

// Puts the high bits into the lead byte and six bits into each following byte. For 0xE9 the
// two-byte case gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
void encodeUtf8(unsigned c, std::string& out)
{
    if (c < 0x80) {
        out += (char)c;
    } else if (c < 0x800) {
        out += (char)(0xC0 | (c >> 6));
        out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += (char)(0xE0 | (c >> 12));
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    } else {
        out += (char)(0xF0 | (c >> 18));
        out += (char)(0x80 | ((c >> 12) & 0x3F));
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    }
}

// Counts undo records, not characters: a run of typed characters that applyEdit joins takes one
// place.
constexpr int UNDO_CAPACITY = 1000;

// The text with every form of line break ("\r\n", "\n\r", a lone "\r" or
// "\n") as one "\n": lines as the shader compiler counts them, so its
// error markers land on the lines shown.
std::string newlines(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        out += c == '\r' ? '\n' : c;
        // Two different break characters side by side are one break, two equal ones are two.
        // "a\r\nb" becomes "a\nb", while "a\n\nb" keeps its empty line.
        if ((c == '\r' || c == '\n') && i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') &&
            text[i + 1] != c)
            i++;
    }
    return out;
}

} // namespace

// Built on the first call and kept for the life of the program, so editors can hold a plain
// pointer to it.
const TextEditor::LanguageDefinition& TextEditor::LanguageDefinition::GLSL()
{
    static const LanguageDefinition def = makeGlsl();
    return def;
}

// The order of the entries has to follow PaletteIndex, because drawing indexes the palette with
// the enum's value. In 0xffd69c56 the alpha is ff, blue d6, green 9c and red 56.
const TextEditor::Palette& TextEditor::GetDarkPalette()
{
    // ABGR, as IM_COL32 packs them.
    static const Palette p = {{
        0xffd4d4d4, // Default
        0xffd69c56, // Keyword
        0xffa8ceb5, // Number
        0xff7891ce, // String
        0xff7891ce, // Char literal
        0xffc0c0c0, // Punctuation
        0xff9b9bc5, // Preprocessor
        0xffdcdcdc, // Identifier
        0xffb0c94e, // Known identifier
        0xffc040a0, // Preproc identifier
        0xff55996a, // Comment (single line)
        0xff55996a, // Comment (multi line)
        0xff1e1e1e, // Background
        0xffe0e0e0, // Cursor
        0x80a06020, // Selection
        0x800020ff, // ErrorMarker
        0x40f08000, // Breakpoint
        0xff858585, // Line number
        0x40000000, // Current line fill
        0x40808080, // Current line fill (inactive)
        0x40a0a0a0, // Current line edge
    }};
    return p;
}

// ---------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------

TextEditor::TextEditor() : mPalette(GetDarkPalette()), mLanguage(&LanguageDefinition::GLSL())
{
    // There is at least one line from here on. The cursor code and mLines.back() rely on that, so
    // an empty text is one empty line and not an empty list.
    mLines.push_back(Line());
}

void TextEditor::SetLanguageDefinition(const LanguageDefinition& def)
{
    mLanguage = &def;
    mColorValidUpTo = 0;
}

void TextEditor::SetTabSize(int size) { mTabSize = std::max(1, std::min(32, size)); }

// Replaces the whole text and clears the undo history, because old records hold positions in the
// former text. Error markers are left as they are.
void TextEditor::SetText(const std::string& text)
{
    mLines.clear();
    mLines.push_back(Line());
    int columns = 0, widest = 0;
    for (char ch : newlines(text)) {
        if (ch == '\n') {
            mLines.push_back(Line());
            columns = 0;
            continue;
        }
        mLines.back().text += ch;
        // A tab moves to the next multiple of the tab size: with size 4, column 5 becomes (5 / 4 +
        // 1) * 4 = 8. Continuation bytes add no column.
        if (ch == '\t')
            columns = (columns / mTabSize + 1) * mTabSize;
        else if (!isContinuation((unsigned char)ch))
            columns++;
        widest = std::max(widest, columns);
    }
    // A first estimate in space widths, so the horizontal scroll range exists before the long
    // lines are drawn. drawLines raises it to measured widths where those are larger.
    mMaxLineWidth = (float)widest * mCharAdvance;
    mCursor = mAnchor = Pos();
    mPreferredColumn = -1;
    mUndo.clear();
    mUndoIndex = 0;
    mColorValidUpTo = 0;
    mTextChanged = true;
    mScrollToCursor = true;
}

std::string TextEditor::GetText() const
{
    size_t n = 0;
    for (const Line& l : mLines)
        n += l.text.size() + 1;
    std::string out;
    out.reserve(n);
    // The break goes between lines and not after the last, so a text without a final newline comes
    // back without one. "a\n" is held as "a" and an empty line.
    for (size_t i = 0; i < mLines.size(); i++) {
        if (i)
            out += '\n';
        out += mLines[i].text;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Positions
// ---------------------------------------------------------------------------

TextEditor::Pos TextEditor::clampPos(Pos p) const
{
    p.line = std::max(0, std::min(p.line, (int)mLines.size() - 1));
    const std::string& t = mLines[p.line].text;
    p.byte = std::max(0, std::min(p.byte, (int)t.size()));
    while (p.byte > 0 && p.byte < (int)t.size() && isContinuation((unsigned char)t[p.byte]))
        p.byte--;
    return p;
}

// Converts a byte position to a visual column. With tab size 4, byte 2 of "\tab" is column 5: the
// tab leads to 4 and the "a" adds one. byteOfColumn goes the other way.
int TextEditor::columnOf(Pos p) const
{
    const std::string& t = mLines[p.line].text;
    int col = 0;
    for (int i = 0; i < p.byte && i < (int)t.size(); i++) {
        unsigned char c = (unsigned char)t[i];
        if (c == '\t')
            col = (col / mTabSize + 1) * mTabSize;
        else if (!isContinuation(c))
            col++;
    }
    return col;
}

int TextEditor::byteOfColumn(int line, int column) const
{
    const std::string& t = mLines[line].text;
    int col = 0, i = 0;
    while (i < (int)t.size()) {
        unsigned char c = (unsigned char)t[i];
        int next = c == '\t' ? (col / mTabSize + 1) * mTabSize : col + 1;
        if (next > column) {
            // Nearer to the start or to the end of this character.
            if (column - col > next - column)
                i = nextChar(line, i);
            break;
        }
        col = next;
        i = nextChar(line, i);
    }
    return i;
}

int TextEditor::nextChar(int line, int byte) const
{
    const std::string& t = mLines[line].text;
    if (byte >= (int)t.size())
        return (int)t.size();
    byte++;
    while (byte < (int)t.size() && isContinuation((unsigned char)t[byte]))
        byte++;
    return byte;
}

int TextEditor::prevChar(int line, int byte) const
{
    const std::string& t = mLines[line].text;
    if (byte <= 0)
        return 0;
    byte--;
    while (byte > 0 && isContinuation((unsigned char)t[byte]))
        byte--;
    return byte;
}

// Walks left over bytes of the same class as the byte before p. There are three classes: blanks,
// word bytes and everything else, so "a += b" splits at "+=". At the line start p is returned
// unchanged; the search does not cross lines.
TextEditor::Pos TextEditor::wordStart(Pos p) const
{
    const std::string& t = mLines[p.line].text;
    int b = p.byte;
    if (b > 0 && b <= (int)t.size()) {
        bool word = isWordByte((unsigned char)t[b - 1]);
        bool blank = isBlank((unsigned char)t[b - 1]);
        while (b > 0) {
            unsigned char c = (unsigned char)t[b - 1];
            if (isBlank(c) != blank || (!blank && isWordByte(c) != word))
                break;
            b--;
        }
    }
    return Pos{p.line, b};
}

// The mirror of wordStart: the class is taken from the byte at p, and the walk goes right until
// the class changes or the line ends.
TextEditor::Pos TextEditor::wordEnd(Pos p) const
{
    const std::string& t = mLines[p.line].text;
    int b = p.byte;
    if (b < (int)t.size()) {
        bool word = isWordByte((unsigned char)t[b]);
        bool blank = isBlank((unsigned char)t[b]);
        while (b < (int)t.size()) {
            unsigned char c = (unsigned char)t[b];
            if (isBlank(c) != blank || (!blank && isWordByte(c) != word))
                break;
            b++;
        }
    }
    return Pos{p.line, b};
}

TextEditor::Coordinates TextEditor::GetCursorPosition() const { return Coordinates(mCursor.line, columnOf(mCursor)); }

void TextEditor::SetCursorPosition(const Coordinates& pos)
{
    int line = std::max(0, std::min(pos.mLine, (int)mLines.size() - 1));
    moveTo(Pos{line, byteOfColumn(line, std::max(0, pos.mColumn))}, false);
}

// The common end of cursor moves. It clamps the target, so callers may pass rough positions, and
// drags the anchor along unless the selection is being extended.
void TextEditor::moveTo(Pos p, bool select)
{
    p = clampPos(p);
    // Dropping a selection counts as a change even when the cursor itself stays in place.
    if (p != mCursor || (!select && mAnchor != p))
        mCursorPositionChanged = true;
    mCursor = p;
    if (!select)
        mAnchor = p;
    // A move ends the memory of the column that MoveUp and MoveDown aim for; those two put it back
    // after calling moveTo.
    mPreferredColumn = -1;
    mScrollToCursor = true;
}

// The anchor is the fixed end of a selection and the cursor the moving end. Either may come first
// in the text, hence the ordered selStart and selEnd elsewhere.
bool TextEditor::HasSelection() const { return mAnchor != mCursor; }

void TextEditor::SelectAll()
{
    mAnchor = Pos();
    mCursor = Pos{(int)mLines.size() - 1, (int)mLines.back().text.size()};
    mCursorPositionChanged = true;
}

// The order of the arguments is kept: the anchor goes to start and the cursor to end, even when
// end lies earlier. Lines and columns outside the text are limited to it.
void TextEditor::SetSelection(const Coordinates& start, const Coordinates& end)
{
    auto toPos = [this](const Coordinates& c) {
        int line = std::max(0, std::min(c.mLine, (int)mLines.size() - 1));
        return Pos{line, byteOfColumn(line, std::max(0, c.mColumn))};
    };
    mAnchor = toPos(start);
    mCursor = toPos(end);
    mCursorPositionChanged = true;
}

std::string TextEditor::GetSelectedText() const { return textRange(selStart(), selEnd()); }

void TextEditor::MoveUp(int amount, bool select)
{
    // The wanted column survives a pass through shorter lines. From column 20, a line of 5
    // characters puts the cursor at its end, and the next long line returns it to column 20.
    int col = mPreferredColumn >= 0 ? mPreferredColumn : columnOf(mCursor);
    int line = std::max(0, mCursor.line - std::max(1, amount));
    moveTo(Pos{line, byteOfColumn(line, col)}, select);
    // Has to follow moveTo, which resets the value to -1.
    mPreferredColumn = col;
}

void TextEditor::MoveDown(int amount, bool select)
{
    int col = mPreferredColumn >= 0 ? mPreferredColumn : columnOf(mCursor);
    int line = std::min((int)mLines.size() - 1, mCursor.line + std::max(1, amount));
    moveTo(Pos{line, byteOfColumn(line, col)}, select);
    mPreferredColumn = col;
}

void TextEditor::MoveLeft(int amount, bool select, bool wordMode)
{
    // Without Shift, the arrow first collapses the selection to its near end and does not step
    // further. Word moves skip this and start from the cursor.
    if (HasSelection() && !select && !wordMode) {
        moveTo(selStart(), false);
        return;
    }
    Pos p = mCursor;
    for (int k = 0; k < amount; k++) {
        if (p.byte == 0) {
            if (p.line == 0)
                break;
            // Crossing to the previous line uses up one step of amount, as if the line break were
            // a character.
            p.line--;
            p.byte = (int)mLines[p.line].text.size();
            continue;
        }
        if (wordMode) {
            // Over blanks, then to the start of the word before them.
            const std::string& t = mLines[p.line].text;
            while (p.byte > 0 && isBlank((unsigned char)t[p.byte - 1]))
                p.byte--;
            p = wordStart(p);
        } else {
            p.byte = prevChar(p.line, p.byte);
        }
    }
    moveTo(p, select);
}

void TextEditor::MoveRight(int amount, bool select, bool wordMode)
{
    if (HasSelection() && !select && !wordMode) {
        moveTo(selEnd(), false);
        return;
    }
    Pos p = mCursor;
    for (int k = 0; k < amount; k++) {
        const std::string& t = mLines[p.line].text;
        // At the end of a line the step goes to the start of the next one. At the end of the last
        // line the loop ends early, whatever amount is left.
        if (p.byte >= (int)t.size()) {
            if (p.line + 1 >= (int)mLines.size())
                break;
            p.line++;
            p.byte = 0;
            continue;
        }
        if (wordMode) {
            // Over blanks, then to the end of the word after them.
            while (p.byte < (int)t.size() && isBlank((unsigned char)t[p.byte]))
                p.byte++;
            p = wordEnd(p);
        } else {
            p.byte = nextChar(p.line, p.byte);
        }
    }
    moveTo(p, select);
}

void TextEditor::MoveTop(bool select) { moveTo(Pos(), select); }

void TextEditor::MoveBottom(bool select)
{
    moveTo(Pos{(int)mLines.size() - 1, (int)mLines.back().text.size()}, select);
}

void TextEditor::MoveHome(bool select)
{
    // First the first non-blank character, then the line start.
    const std::string& t = mLines[mCursor.line].text;
    int indent = 0;
    while (indent < (int)t.size() && isBlank((unsigned char)t[indent]))
        indent++;
    // For "    foo" the first press goes to byte 4 and a second one to byte 0. From byte 0 it goes
    // to 4 again, so repeated presses alternate.
    moveTo(Pos{mCursor.line, mCursor.byte == indent ? 0 : indent}, select);
}

void TextEditor::MoveEnd(bool select) { moveTo(Pos{mCursor.line, (int)mLines[mCursor.line].text.size()}, select); }

// ---------------------------------------------------------------------------
// Edits
// ---------------------------------------------------------------------------

void TextEditor::invalidateFrom(int line) { mColorValidUpTo = std::min(mColorValidUpTo, std::max(0, line)); }

// Returns the text between two positions in either order, with "\n" for each line boundary
// crossed. Both have to be valid positions, as they are not clamped here.
std::string TextEditor::textRange(Pos a, Pos b) const
{
    if (b < a)
        std::swap(a, b);
    if (a.line == b.line)
        return mLines[a.line].text.substr((size_t)a.byte, (size_t)(b.byte - a.byte));
    std::string out = mLines[a.line].text.substr((size_t)a.byte);
    for (int l = a.line + 1; l < b.line; l++) {
        out += '\n';
        out += mLines[l].text;
    }
    out += '\n';
    out += mLines[b.line].text.substr(0, (size_t)b.byte);
    return out;
}

// Inserts text and returns the position just after it, without touching the cursor, the undo list
// or the change flags. Those belong to applyEdit, Undo and Redo.
TextEditor::Pos TextEditor::insertAt(Pos at, const std::string& text)
{
    at = clampPos(at);
    invalidateFrom(at.line);
    std::string& first = mLines[at.line].text;
    // The rest of the line is set aside and put back after the last inserted line. Inserting
    // "x\ny" into "ab" at byte 1 gives the lines "ax" and "yb".
    const std::string tail = first.substr((size_t)at.byte);
    first.erase((size_t)at.byte);
    // New lines are gathered apart and moved into mLines in one insertion. Until then the
    // reference to the first line stays valid, since mLines does not grow.
    std::vector<Line> added;
    std::string* cur = &first;
    int columns = 0, widest = 0;
    for (char ch : text) {
        if (ch == '\r')
            continue;
        if (ch == '\n') {
            added.push_back(Line());
            // Has to be taken again after each push_back, which can move the strings that the
            // earlier pointer referred to.
            cur = &added.back().text;
            columns = 0;
            continue;
        }
        *cur += ch;
        if (ch == '\t')
            columns = (columns / mTabSize + 1) * mTabSize;
        else if (!isContinuation((unsigned char)ch))
            columns++;
        widest = std::max(widest, columns);
    }
    // Computed before the tail is joined on, otherwise the end would lie behind the old text
    // instead of behind the inserted one.
    Pos end{at.line + (int)added.size(), (int)cur->size()};
    *cur += tail;
    if (!added.empty())
        mLines.insert(mLines.begin() + at.line + 1, std::make_move_iterator(added.begin()),
                      std::make_move_iterator(added.end()));
    // An estimate that only widens the scroll range; drawLines adds the measured width once the
    // line is shown.
    mMaxLineWidth = std::max(mMaxLineWidth, (float)(widest + (int)tail.size()) * mCharAdvance);
    return end;
}

void TextEditor::removeRange(Pos a, Pos b)
{
    if (b < a)
        std::swap(a, b);
    a = clampPos(a);
    b = clampPos(b);
    invalidateFrom(a.line);
    if (a.line == b.line) {
        mLines[a.line].text.erase((size_t)a.byte, (size_t)(b.byte - a.byte));
        return;
    }
    mLines[a.line].text.erase((size_t)a.byte);
    // The part of the last line behind b moves up to the first line before the lines between are
    // erased. Removing from (0,1) to (2,1) in "ab", "cd", "ef" leaves the single line "af".
    mLines[a.line].text += mLines[b.line].text.substr((size_t)b.byte);
    mLines.erase(mLines.begin() + a.line + 1, mLines.begin() + b.line + 1);
}

void TextEditor::pushUndo(UndoRecord&& r)
{
    // A new edit cuts off the records that could still be redone, because their positions describe
    // a text that no longer comes about.
    mUndo.resize((size_t)mUndoIndex);
    mUndo.push_back(std::move(r));
    if ((int)mUndo.size() > UNDO_CAPACITY)
        mUndo.erase(mUndo.begin());
    mUndoIndex = (int)mUndo.size();
}

// The route by which edits change the text: it replaces the range from a to b, places the cursor
// after the new text, or at the hint when useHint is set, and records both states for Undo. It
// does not check mReadOnly; the public editing methods and the key handling do so first.
void TextEditor::applyEdit(Pos a, Pos b, const std::string& text, Pos cursorAfterHint, bool useHint)
{
    if (b < a)
        std::swap(a, b);
    UndoRecord r;
    r.cursorBefore = mCursor;
    r.anchorBefore = mAnchor;
    r.at = a;
    // Has to be read before removeRange destroys it.
    r.removed = textRange(a, b);
    // Breaks are normalised before the text is stored, so endOf can later work out from the record
    // how far the insertion reached.
    r.added = newlines(text);
    r.typed = mTyping;
    if (a != b)
        removeRange(a, b);
    Pos end = insertAt(a, r.added);
    mCursor = mAnchor = useHint ? clampPos(cursorAfterHint) : end;
    r.cursorAfter = mCursor;
    r.anchorAfter = mAnchor;
    // Nothing was removed or added, so there is no undo step and no change to report.
    if (r.removed.empty() && r.added.empty())
        return;
    // Characters typed one after another are one undo step until a new line.
    if (mTyping && mUndoIndex > 0 && mUndoIndex == (int)mUndo.size() && r.removed.empty() &&
        r.added.find('\n') == std::string::npos) {
        UndoRecord& last = mUndo[(size_t)mUndoIndex - 1];
        // The new character has to continue exactly where the last one ended. If "a" was typed at
        // byte 4, then 4 + 1 = 5 has to be the new position, and the record becomes "ab". Moving
        // the cursor away, typing over a selection or typing a line break starts a new step.
        if (last.typed && last.removed.empty() && last.cursorAfter == r.cursorBefore &&
            last.anchorAfter == r.anchorBefore && last.added.find('\n') == std::string::npos &&
            last.at.line == a.line && last.at.byte + (int)last.added.size() == a.byte) {
            last.added += r.added;
            last.cursorAfter = r.cursorAfter;
            last.anchorAfter = r.anchorAfter;
            mTextChanged = true;
            mScrollToCursor = true;
            mPreferredColumn = -1;
            mCursorPositionChanged = true;
            return;
        }
    }
    pushUndo(std::move(r));
    mTextChanged = true;
    mScrollToCursor = true;
    mPreferredColumn = -1;
    mCursorPositionChanged = true;
}

// With nothing selected both ends are the cursor, so this is a plain insertion.
void TextEditor::replaceSelection(const std::string& text) { applyEdit(selStart(), selEnd(), text, Pos(), false); }

void TextEditor::InsertText(const std::string& text)
{
    if (!mReadOnly)
        replaceSelection(text);
}

// Inserts one typed character, replacing the selection if there is one. mTyping is set only around
// this call, which keeps pasted text and deletions from being joined with typed characters.
void TextEditor::enterCharacter(ImWchar c)
{
    std::string text;
    if (c == '\n') {
        // Keep the indent of the line.
        const std::string& t = mLines[selStart().line].text;
        text = "\n";
        // Copies no blanks from behind the cursor. In "\t\tfoo" with the cursor at byte 1, the new
        // line gets one tab; the second tab moves down with the rest of the line.
        for (int i = 0; i < (int)t.size() && i < selStart().byte && isBlank((unsigned char)t[i]); i++)
            text += t[i];
    } else {
        encodeUtf8(c, text);
    }
    mTyping = true;
    replaceSelection(text);
    mTyping = false;
}

void TextEditor::Delete()
{
    if (mReadOnly)
        return;
    if (HasSelection()) {
        replaceSelection("");
        return;
    }
    Pos b = mCursor;
    // At the end of a line the range reaches to the start of the next one, so deleting it joins
    // the two lines. At the end of the text nothing happens and no undo record is made.
    if (b.byte < (int)mLines[b.line].text.size())
        b.byte = nextChar(b.line, b.byte);
    else if (b.line + 1 < (int)mLines.size())
        b = Pos{b.line + 1, 0};
    else
        return;
    applyEdit(mCursor, b, "", Pos(), false);
}

void TextEditor::Backspace()
{
    if (mReadOnly)
        return;
    if (HasSelection()) {
        replaceSelection("");
        return;
    }
    Pos a = mCursor;
    // At the start of a line the range begins at the end of the line above and covers just the
    // break. At the start of the text nothing happens.
    if (a.byte > 0)
        a.byte = prevChar(a.line, a.byte);
    else if (a.line > 0)
        a = Pos{a.line - 1, (int)mLines[a.line - 1].text.size()};
    else
        return;
    applyEdit(a, mCursor, "", Pos(), false);
}

void TextEditor::Copy()
{
    if (HasSelection()) {
        ImGui::SetClipboardText(GetSelectedText().c_str());
    } else {
        // No selection: the whole line.
        std::string line = mLines[mCursor.line].text + "\n";
        ImGui::SetClipboardText(line.c_str());
    }
}

void TextEditor::Cut()
{
    // Copy takes the whole line when nothing is selected, but Cut does nothing then.
    if (mReadOnly || !HasSelection())
        return;
    Copy();
    replaceSelection("");
}

void TextEditor::Paste()
{
    if (mReadOnly)
        return;
    const char* clip = ImGui::GetClipboardText();
    if (clip && clip[0])
        replaceSelection(clip);
}

// Rebuilds the touched lines as one block and replaces them in a single edit, so one Undo restores
// them together.
void TextEditor::indentSelection(bool unindent)
{
    const int first = selStart().line;
    int last = selEnd().line;
    if (last > first && selEnd().byte == 0)
        last--;
    std::string block;
    for (int l = first; l <= last; l++) {
        const std::string& t = mLines[l].text;
        if (l > first)
            block += '\n';
        if (!unindent) {
            block += '\t';
            block += t;
            continue;
        }
        // Unindenting takes off one leading tab or up to mTabSize leading spaces. With size 4, six
        // spaces become two, and a line without indent stays as it is.
        size_t cut = 0;
        if (!t.empty() && t[0] == '\t')
            cut = 1;
        else
            while (cut < t.size() && cut < (size_t)mTabSize && t[cut] == ' ')
                cut++;
        block += t.substr(cut);
    }
    Pos a{first, 0}, b{last, (int)mLines[last].text.size()};
    // Leaves early when no line had an indent to remove, so no undo step without effect is added.
    if (textRange(a, b) == block)
        return;
    applyEdit(a, b, block, Pos(), false);
    mAnchor = Pos{first, 0};
    mCursor = Pos{last, (int)mLines[last].text.size()};
    // applyEdit recorded a cursor at the end of the block. The record is patched with the new
    // selection, so Redo selects the lines again. The block differs from the old text here, so the
    // last record is the one just pushed.
    mUndo[(size_t)mUndoIndex - 1].anchorAfter = mAnchor;
    mUndo[(size_t)mUndoIndex - 1].cursorAfter = mCursor;
}

TextEditor::Pos TextEditor::endOf(Pos at, const std::string& text)
{
    const size_t lines = (size_t)std::count(text.begin(), text.end(), '\n');
    if (!lines)
        return Pos{at.line, at.byte + (int)text.size()};
    return Pos{at.line + (int)lines, (int)(text.size() - text.rfind('\n') - 1)};
}

void TextEditor::Undo(int steps)
{
    for (int k = 0; k < steps && CanUndo(); k++) {
        // mUndoIndex counts the records in effect, so the one to take back is just below it.
        // Records stay in the list for Redo until pushUndo cuts them off.
        const UndoRecord& r = mUndo[(size_t)--mUndoIndex];
        // The added text has to go first: the stored position is valid for both texts, but the end
        // found by endOf holds only while the added text is still in place.
        if (!r.added.empty())
            removeRange(r.at, endOf(r.at, r.added));
        insertAt(r.at, r.removed);
        mCursor = clampPos(r.cursorBefore);
        mAnchor = clampPos(r.anchorBefore);
        mTextChanged = true;
        mScrollToCursor = true;
        mCursorPositionChanged = true;
    }
}

void TextEditor::Redo(int steps)
{
    for (int k = 0; k < steps && CanRedo(); k++) {
        // The mirror of Undo: it takes the record at mUndoIndex, removes the old text and inserts
        // the new one.
        const UndoRecord& r = mUndo[(size_t)mUndoIndex++];
        if (!r.removed.empty())
            removeRange(r.at, endOf(r.at, r.removed));
        insertAt(r.at, r.added);
        mCursor = clampPos(r.cursorAfter);
        mAnchor = clampPos(r.anchorAfter);
        mTextChanged = true;
        mScrollToCursor = true;
        mCursorPositionChanged = true;
    }
}

// ---------------------------------------------------------------------------
// Colouring
// ---------------------------------------------------------------------------

void TextEditor::colorize(int upToLine)
{
    // Works from the first line with outdated colours down to the requested one, so lines below
    // the view cost nothing until they are scrolled to. Lines above the view are included, because
    // a comment opened there decides the colour of what is visible.
    const int n = std::min(upToLine + 1, (int)mLines.size());
    const LanguageDefinition& lang = *mLanguage;
    std::string word;
    for (int l = mColorValidUpTo; l < n; l++) {
        Line& line = mLines[l];
        const std::string& s = line.text;
        const int len = (int)s.size();
        line.color.assign((size_t)len, (uint8_t)PaletteIndex::Default);
        bool inComment = l == 0 ? false : line.startsInComment;
        int first = 0;
        while (first < len && isBlank((unsigned char)s[first]))
            first++;
        const bool preproc = !inComment && first < len && s[first] == lang.mPreprocChar;
        auto paint = [&line](int a, int b, PaletteIndex c) {
            for (int k = a; k < b; k++)
                line.color[(size_t)k] = (uint8_t)c;
        };
        int i = 0;
        while (i < len) {
            if (inComment) {
                size_t e = s.find(lang.mCommentEnd, (size_t)i);
                // Without an end mark the comment runs to the end of the line and is carried to
                // the next one.
                int end = e == std::string::npos ? len : (int)e + (int)lang.mCommentEnd.size();
                paint(i, end, PaletteIndex::MultiLineComment);
                inComment = e == std::string::npos;
                i = end;
                continue;
            }
            unsigned char c = (unsigned char)s[i];
            if (isBlank(c)) {
                i++;
                continue;
            }
            // Comments are tested before the preprocessor case, so a comment behind a directive
            // keeps its own colour. In a directive the other characters are painted one at a time.
            if (s.compare((size_t)i, lang.mSingleLineComment.size(), lang.mSingleLineComment) == 0) {
                paint(i, len, PaletteIndex::Comment);
                break;
            }
            if (s.compare((size_t)i, lang.mCommentStart.size(), lang.mCommentStart) == 0) {
                paint(i, i + (int)lang.mCommentStart.size(), PaletteIndex::MultiLineComment);
                i += (int)lang.mCommentStart.size();
                inComment = true;
                continue;
            }
            if (preproc) {
                paint(i, i + 1, PaletteIndex::Preprocessor);
                i++;
                continue;
            }
            // A dot starts a number only when a digit follows, so ".5" is a number and the dot in
            // "v.x" is punctuation. Letters are taken along for forms such as "0x1F" and "2.0f",
            // and a sign right after an e for "1e-3".
            if (std::isdigit(c) || (c == '.' && i + 1 < len && std::isdigit((unsigned char)s[i + 1]))) {
                int j = i + 1;
                while (j < len) {
                    unsigned char d = (unsigned char)s[j];
                    if (std::isalnum(d) || d == '.')
                        j++;
                    else if ((d == '+' || d == '-') && (s[j - 1] == 'e' || s[j - 1] == 'E'))
                        j++;
                    else
                        break;
                }
                paint(i, j, PaletteIndex::Number);
                i = j;
                continue;
            }
            if (std::isalpha(c) || c == '_') {
                int j = i + 1;
                while (j < len && (std::isalnum((unsigned char)s[j]) || s[j] == '_'))
                    j++;
                word.assign(s, (size_t)i, (size_t)(j - i));
                PaletteIndex p = lang.mKeywords.count(word)      ? PaletteIndex::Keyword
                                 : lang.mIdentifiers.count(word) ? PaletteIndex::KnownIdentifier
                                                                 : PaletteIndex::Identifier;
                paint(i, j, p);
                i = j;
                continue;
            }
            if (c == '"' || c == '\'') {
                int j = i + 1;
                while (j < len && s[j] != (char)c) {
                    // Skips the character behind a backslash, so an escaped quote does not end the
                    // literal.
                    if (s[j] == '\\')
                        j++;
                    j++;
                }
                // Includes the closing quote. An unclosed literal, or a backslash at the end of
                // the line, can push j past the end, so it is limited to len. Literals do not
                // continue on the next line.
                j = std::min(len, j + 1);
                paint(i, j, c == '"' ? PaletteIndex::String : PaletteIndex::CharLiteral);
                i = j;
                continue;
            }
            if (c < 0x80) {
                paint(i, i + 1, PaletteIndex::Punctuation);
                i++;
            } else {
                i = nextChar(l, i); // other characters keep the default colour
            }
        }
        // Hands the comment state on before the line is marked as done, as the next call may start
        // at the following line.
        if (l + 1 < (int)mLines.size())
            mLines[l + 1].startsInComment = inComment;
        mColorValidUpTo = l + 1;
    }
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

TextEditor::PaletteIndex TextEditor::ColorAt(const Coordinates& pos) const
{
    // Lines that colorize has not reached since the last change answer Default instead of an
    // outdated colour.
    if (pos.mLine < 0 || pos.mLine >= mColorValidUpTo)
        return PaletteIndex::Default;
    const Line& l = mLines[pos.mLine];
    const int b = byteOfColumn(pos.mLine, std::max(0, pos.mColumn));
    return b < (int)l.color.size() ? (PaletteIndex)l.color[(size_t)b] : PaletteIndex::Default;
}

// Measures the pixels from the start of the text to a byte. It uses the same advances and tab
// stops as drawLines, so the cursor, the selection and mouse hits line up with the drawn
// characters.
float TextEditor::textX(int line, int byte) const
{
    const std::string& t = mLines[line].text;
    ImFont* font = ImGui::GetFont();
    const float scale = ImGui::GetFontSize() / font->FontSize;
    const float tab = mCharAdvance * (float)mTabSize;
    float x = 0.0f;
    const int n = std::min(byte, (int)t.size());
    int i = 0;
    while (i < n) {
        unsigned cp;
        int len = decodeUtf8(t.data(), i, (int)t.size(), &cp);
        // The small addition guards against rounding when x is already on a stop. With tab stops
        // 28 pixels apart, x = 30 goes to 56 and x = 56 goes on to 84, even if it was computed as
        // 55.999.
        if (cp == '\t')
            x = (std::floor(x / tab + 0.001f) + 1.0f) * tab;
        else
            x += font->GetCharAdvance((ImWchar)(cp > 0xFFFF ? 0xFFFD : cp)) * scale;
        i += len;
    }
    return x;
}

float TextEditor::lineWidth(int line) const { return textX(line, (int)mLines[line].text.size()); }

// Finds the character gap nearest to a point relative to the text's origin. Points above, below or
// left of the text give the nearest line or byte 0, so dragging outside the window works. It needs
// mLineHeight, which Render sets before input.
TextEditor::Pos TextEditor::posAt(ImVec2 local) const
{
    int line = local.y < 0 ? 0 : (int)(local.y / mLineHeight);
    line = std::max(0, std::min(line, (int)mLines.size() - 1));
    if (local.x <= 0.0f)
        return Pos{line, 0};
    const std::string& t = mLines[line].text;
    int i = 0;
    float x = 0.0f;
    while (i < (int)t.size()) {
        int next = nextChar(line, i);
        float nx = textX(line, next); // lines are short; exact with tabs
        // The middle of a character decides: with a character from 14 to 21, a click at 17 goes
        // before it and one at 18 after it.
        if (local.x < (x + nx) * 0.5f)
            return Pos{line, i};
        x = nx;
        i = next;
    }
    return Pos{line, (int)t.size()};
}

void TextEditor::handleKeyboard()
{
    ImGuiIO& io = ImGui::GetIO();
    const bool ctrl = io.KeyCtrl, shift = io.KeyShift, alt = io.KeyAlt;
    auto pressed = [](ImGuiKey k) {
        int idx = ImGui::GetKeyIndex(k);
        return idx >= 0 && ImGui::IsKeyPressed(idx);
    };
    const bool ro = mReadOnly;
    // A page is two lines less than the window shows, so some text stays in view. A height of 400
    // with lines of 20 gives 18, and a tiny window still moves by one line.
    const int page = std::max(1, (int)(mWindowSize.y / mLineHeight) - 2);

    // One chain of alternatives, so one command runs per frame and the first match wins. The
    // modifiers are tested exactly where the same key has several meanings, as with Delete and
    // Shift+Delete.
    if (!ro && ctrl && !shift && !alt && pressed(ImGuiKey_Z))
        Undo();
    else if (!ro && ctrl && !alt && ((!shift && pressed(ImGuiKey_Y)) || (shift && pressed(ImGuiKey_Z))))
        Redo();
    else if (!ctrl && !alt && pressed(ImGuiKey_UpArrow))
        MoveUp(1, shift);
    else if (!ctrl && !alt && pressed(ImGuiKey_DownArrow))
        MoveDown(1, shift);
    else if (!alt && pressed(ImGuiKey_LeftArrow))
        MoveLeft(1, shift, ctrl);
    else if (!alt && pressed(ImGuiKey_RightArrow))
        MoveRight(1, shift, ctrl);
    else if (!alt && pressed(ImGuiKey_PageUp))
        MoveUp(page, shift);
    else if (!alt && pressed(ImGuiKey_PageDown))
        MoveDown(page, shift);
    else if (ctrl && !alt && pressed(ImGuiKey_Home))
        MoveTop(shift);
    else if (ctrl && !alt && pressed(ImGuiKey_End))
        MoveBottom(shift);
    else if (!ctrl && !alt && pressed(ImGuiKey_Home))
        MoveHome(shift);
    else if (!ctrl && !alt && pressed(ImGuiKey_End))
        MoveEnd(shift);
    else if (!ro && !ctrl && shift && !alt && pressed(ImGuiKey_Delete))
        Cut();
    else if (!ro && !ctrl && !shift && !alt && pressed(ImGuiKey_Delete))
        Delete();
    else if (!ro && !ctrl && !alt && pressed(ImGuiKey_Backspace))
        Backspace();
    else if (ctrl && !shift && !alt && (pressed(ImGuiKey_Insert) || pressed(ImGuiKey_C)))
        Copy();
    else if (!ro &&
             ((!ctrl && shift && !alt && pressed(ImGuiKey_Insert)) || (ctrl && !shift && !alt && pressed(ImGuiKey_V))))
        Paste();
    else if (!ro && ctrl && !shift && !alt && pressed(ImGuiKey_X))
        Cut();
    else if (ctrl && !shift && !alt && pressed(ImGuiKey_A))
        SelectAll();
    else if (!ro && !ctrl && !alt && (pressed(ImGuiKey_Enter) || pressed(ImGuiKey_KeyPadEnter)))
        enterCharacter('\n');
    else if (!ro && !ctrl && !alt && pressed(ImGuiKey_Tab)) {
        // A selection across lines is indented or unindented as a block. Otherwise Tab types a
        // tab, replacing a selection within one line, and Shift+Tab does nothing.
        if (HasSelection() && selStart().line != selEnd().line)
            indentSelection(shift);
        else if (!shift)
            enterCharacter('\t');
    }

    if (!ro && !ctrl && !alt) {
        for (int i = 0; i < io.InputQueueCharacters.Size; i++) {
            ImWchar c = io.InputQueueCharacters[i];
            // Control characters are left out because Enter, Tab and Backspace were handled as
            // keys above; taking them here too would apply them twice.
            if (c >= 32 && c != 127)
                enterCharacter(c);
        }
    }
    // Emptied even in read-only mode, so a widget drawn later in the frame does not receive the
    // same characters.
    io.InputQueueCharacters.resize(0);
}

void TextEditor::handleMouse(ImVec2 textOrigin)
{
    const ImGuiIO& io = ImGui::GetIO();
    const bool hovered = ImGui::IsWindowHovered();
    if (hovered)
        ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    ImVec2 local(io.MousePos.x - textOrigin.x, io.MousePos.y - textOrigin.y);
    // Tested before the single click, because the second press of a double click reports as a
    // click too and would collapse the selected word.
    if (hovered && ImGui::IsMouseDoubleClicked(0)) {
        Pos p = posAt(local);
        Pos a = wordStart(p), b = wordEnd(p);
        if (a == b && b.byte < (int)mLines[p.line].text.size())
            b.byte = nextChar(p.line, b.byte);
        mAnchor = a;
        mCursor = b;
        mCursorPositionChanged = true;
        // Turns dragging off, so holding the button after a double click does not pull the
        // selection to the mouse.
        mMouseSelecting = false;
    } else if (hovered && ImGui::IsMouseClicked(0)) {
        moveTo(posAt(local), io.KeyShift);
        mMouseSelecting = true;
    } else if (mMouseSelecting && ImGui::IsMouseDown(0)) {
        Pos p = posAt(local);
        if (p != mCursor) {
            mCursor = p;
            mCursorPositionChanged = true;
            mScrollToCursor = true;
        }
    }
    if (!ImGui::IsMouseDown(0))
        mMouseSelecting = false;
}

// Draws lines first to last from back to front: error marker, current line, selection, number,
// text, cursor. The later layers have to cover the earlier ones, so the order matters. colorize
// has to run first for the same range.
void TextEditor::drawLines(ImDrawList* dl, ImVec2 origin, int first, int last)
{
    ImFont* font = ImGui::GetFont();
    const float fontSize = ImGui::GetFontSize();
    const float scale = fontSize / font->FontSize;
    const float tab = mCharAdvance * (float)mTabSize;
    const ImVec2 textOrigin(origin.x + mGutterWidth, origin.y);
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowWidth();
    const float fullRight = right;
    const Pos s0 = selStart(), s1 = selEnd();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const bool hovered = ImGui::IsWindowHovered();
    char num[16];
    mDrawnLines = 0;

    for (int l = first; l <= last; l++) {
        const Line& line = mLines[l];
        const float y = origin.y + (float)l * mLineHeight;
        const ImVec2 lineStart(textOrigin.x, y);

        // Error marker: the whole line, message as tooltip.
        auto marker = mErrorMarkers.find(l + 1);
        if (marker != mErrorMarkers.end()) {
            dl->AddRectFilled(ImVec2(origin.x, y), ImVec2(fullRight, y + mLineHeight),
                              mPalette[(int)PaletteIndex::ErrorMarker]);
            // The tooltip appears over the gutter only, so it does not cover the text while the
            // mouse is in the code.
            if (hovered && mouse.y >= y && mouse.y < y + mLineHeight && mouse.x < textOrigin.x) {
                ImGui::BeginTooltip();
                ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.4f, 0.4f, 1.0f));
                ImGui::Text("Error at line %d:", l + 1);
                ImGui::PopStyleColor();
                ImGui::Separator();
                ImGui::TextUnformatted(marker->second.c_str());
                ImGui::EndTooltip();
            }
        }
        // Current line.
        if (l == mCursor.line && !HasSelection()) {
            dl->AddRectFilled(
                ImVec2(origin.x, y), ImVec2(fullRight, y + mLineHeight),
                mPalette[(int)(mFocused ? PaletteIndex::CurrentLineFill : PaletteIndex::CurrentLineFillInactive)]);
            dl->AddRect(ImVec2(origin.x, y), ImVec2(fullRight, y + mLineHeight),
                        mPalette[(int)PaletteIndex::CurrentLineEdge], 1.0f);
        }
        // Selection.
        if (HasSelection() && l >= s0.line && l <= s1.line) {
            float xa = l == s0.line ? textX(l, s0.byte) : 0.0f;
            // A selection that goes on to the next line is drawn one character wider, which shows
            // the included line break and makes empty lines visible. On a last line ending at byte
            // 0 the width is zero and nothing is drawn.
            float xb = l == s1.line ? textX(l, s1.byte) : lineWidth(l) + mCharAdvance;
            if (xb > xa)
                dl->AddRectFilled(ImVec2(textOrigin.x + xa, y), ImVec2(textOrigin.x + xb, y + mLineHeight),
                                  mPalette[(int)PaletteIndex::Selection]);
        }
        // Line number, right-aligned in the gutter.
        int n = snprintf(num, sizeof(num), "%d  ", l + 1);
        float nw = font->CalcTextSizeA(fontSize, FLT_MAX, -1.0f, num, num + n).x;
        dl->AddText(font, fontSize, ImVec2(textOrigin.x - nw, y), mPalette[(int)PaletteIndex::LineNumber], num,
                    num + n);

        // Text in runs of one colour; tabs advance to their stop.
        const char* s = line.text.data();
        const int len = (int)line.text.size();
        float x = 0.0f;
        int i = 0;
        while (i < len) {
            if (s[i] == '\t') {
                float nx = (std::floor(x / tab + 0.001f) + 1.0f) * tab;
                if (mShowWhitespaces) {
                    float cy = y + mLineHeight * 0.5f;
                    dl->AddLine(ImVec2(lineStart.x + x + 1, cy), ImVec2(lineStart.x + nx - 2, cy), 0x60808080);
                }
                x = nx;
                i++;
                continue;
            }
            const uint8_t col = i < (int)line.color.size() ? line.color[(size_t)i] : 0;
            int j = i;
            float w = 0.0f;
            // A run ends at a tab or where the colour changes. Bytes without a stored colour join
            // the run, so a line that is not coloured yet is drawn as one piece in the default
            // colour.
            while (j < len && s[j] != '\t' && (j >= (int)line.color.size() || line.color[(size_t)j] == col)) {
                unsigned cp;
                int clen = decodeUtf8(s, j, len, &cp);
                w += font->GetCharAdvance((ImWchar)(cp > 0xFFFF ? 0xFFFD : cp)) * scale;
                j += clen;
            }
            // Runs that start beyond the right edge are not drawn but still measured, since
            // mMaxLineWidth needs the full width.
            if (lineStart.x + x < right)
                dl->AddText(font, fontSize, ImVec2(lineStart.x + x, y), mPalette[col], s + i, s + j);
            x += w;
            i = j;
        }
        mMaxLineWidth = std::max(mMaxLineWidth, x);

        // Cursor.
        if (l == mCursor.line && mFocused) {
            // The cursor shows for 0.6 of each second and stays lit while the left button is down,
            // so it can be followed during a drag.
            const bool on = std::fmod(ImGui::GetTime(), 1.0) < 0.6 || ImGui::GetIO().MouseDown[0];
            if (on) {
                float cx = lineStart.x + textX(l, mCursor.byte);
                dl->AddRectFilled(ImVec2(cx, y), ImVec2(cx + 1.5f, y + mLineHeight),
                                  mPalette[(int)PaletteIndex::Cursor]);
            }
        }
        mDrawnLines++;
    }
}

void TextEditor::Render(const char* aTitle, const ImVec2& aSize, bool aBorder)
{
    // Both flags describe what happened since the start of the latest Render, so callers should
    // read them after it and before the next one.
    mTextChanged = false;
    mCursorPositionChanged = false;

    ImFont* font = ImGui::GetFont();
    const float fontSize = ImGui::GetFontSize();
    // Font metrics come before input, because page moves and mouse hits divide by the line height
    // and tab stops use the character width.
    mCharAdvance = font->GetCharAdvance(' ') * (fontSize / font->FontSize);
    mLineHeight = std::floor(fontSize + 2.0f);

    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::ColorConvertU32ToFloat4(mPalette[(int)PaletteIndex::Background]));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    // NoMove keeps a selecting drag from moving the window, and NoNavInputs leaves the arrow keys
    // to the editor. The background colour is pushed before this call because the child reads it
    // here.
    ImGui::BeginChild(aTitle, aSize, aBorder,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoNavInputs);
    mWindowSize = ImGui::GetWindowSize();
    mFocused = ImGui::IsWindowFocused();
    if (mFocused)
        handleKeyboard();

    int digits = 1;
    for (int n = (int)mLines.size(); n >= 10; n /= 10)
        digits++;
    mGutterWidth = (float)(std::max(digits, 2) + 3) * mCharAdvance;

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 textOrigin(origin.x + mGutterWidth, origin.y);
    handleMouse(textOrigin);

    // Visible lines only.
    const float scrollY = ImGui::GetScrollY();
    const int total = (int)mLines.size();
    // With lines of 15 pixels, a scroll of 100 and a height of 300, first is 6 and last is 26 + 1
    // = 27. The limits keep both inside the text when the scroll position is still that of a
    // longer text.
    const int first = std::max(0, std::min(total - 1, (int)std::floor(scrollY / mLineHeight)));
    const int last = std::max(first, std::min(total - 1, (int)std::floor((scrollY + mWindowSize.y) / mLineHeight) + 1));
    colorize(last);
    drawLines(ImGui::GetWindowDrawList(), origin, first, last);

    // Since the lines go straight to the draw list, this item is what tells ImGui the size of the
    // content and so gives the scrollbars their range.
    ImGui::Dummy(ImVec2(mGutterWidth + mMaxLineWidth + mCharAdvance * 2.0f, (float)total * mLineHeight));

    // Done after the drawing, so the new scroll position shows in the next frame. The flag is
    // cleared at once, which leaves the user free to scroll away from the cursor.
    if (mScrollToCursor) {
        mScrollToCursor = false;
        const ImGuiStyle& style = ImGui::GetStyle();
        const float viewH = mWindowSize.y - style.WindowPadding.y * 2.0f - style.ScrollbarSize;
        const float viewW = mWindowSize.x - style.WindowPadding.x * 2.0f - style.ScrollbarSize;
        const float top = (float)mCursor.line * mLineHeight;
        if (top < scrollY)
            ImGui::SetScrollY(top);
        else if (top + mLineHeight > scrollY + viewH)
            ImGui::SetScrollY(top + mLineHeight - viewH);
        const float cx = textX(mCursor.line, mCursor.byte);
        const float scrollX = ImGui::GetScrollX();
        const float margin = mCharAdvance * 4.0f;
        // The gutter scrolls with the text, so the cursor's place in the content is mGutterWidth +
        // cx. Leaving the gutter out on this side starts the scroll before the cursor reaches the
        // left edge; the margin of four characters shows some text around it.
        if (cx < scrollX)
            ImGui::SetScrollX(std::max(0.0f, cx - margin));
        else if (mGutterWidth + cx + margin > scrollX + viewW)
            ImGui::SetScrollX(mGutterWidth + cx + margin - viewW);
    }

    if (mFocused) {
        // Keys typed here are the editor's, not the program's shortcuts.
        ImGui::CaptureKeyboardFromApp(true);
        // Asks for text input for the coming frame through ImGui's internal state, as its own text
        // fields do, so the platform layer knows that typing is expected.
        GImGui->WantTextInputNextFrame = 1;
    }
    // Needed whatever BeginChild returned. The two pops match the pushes made before it.
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}
