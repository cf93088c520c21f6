// Code editor layer: the TextEditor calls the code layers use, built on
// Dear ImGui 1.86. A multi-line editor with line numbers, GLSL colouring, a
// dark palette, tab stops, error markers by line (a red line with its
// message as tooltip), selection, the clipboard and undo/redo.
//
// The editor draws into a child window of its own (Render). Only the lines
// inside the visible part are coloured and drawn, so a long file costs a
// frame no more than a short one; colouring after an edit resumes from the
// first changed line and stops at the last visible line.
//
// Keys while the editor has focus: characters type; Enter (keeps the
// indent), Tab (indents a multi-line selection, Shift+Tab unindents),
// Backspace, Delete; arrows, Home/End, PageUp/PageDown, Ctrl+Home/End, with
// Ctrl moving by words and Shift extending the selection; Ctrl+A select all;
// Ctrl+C / Ctrl+Insert copy, Ctrl+X / Shift+Delete cut, Ctrl+V /
// Shift+Insert paste; Ctrl+Z undo, Ctrl+Y / Ctrl+Shift+Z redo. Mouse: click
// places the cursor, Shift+click and dragging select, a double click selects
// a word.
//
// Positions (Coordinates) are 0-based lines and visual columns: a tab
// advances to the next multiple of the tab size. Main thread only.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

class TextEditor {
public:
    enum class PaletteIndex {
        Default,
        Keyword,
        Number,
        String,
        CharLiteral,
        Punctuation,
        Preprocessor,
        Identifier,
        KnownIdentifier,
        PreprocIdentifier,
        Comment,
        MultiLineComment,
        Background,
        Cursor,
        Selection,
        ErrorMarker,
        Breakpoint,
        LineNumber,
        CurrentLineFill,
        CurrentLineFillInactive,
        CurrentLineEdge,
        Max
    };

    struct Coordinates {
        int mLine = 0, mColumn = 0;
        Coordinates() = default;
        Coordinates(int line, int column) : mLine(line), mColumn(column) {}
        bool operator==(const Coordinates& o) const { return mLine == o.mLine && mColumn == o.mColumn; }
        bool operator!=(const Coordinates& o) const { return !(*this == o); }
    };

    // Line number (1-based) -> message.
    typedef std::map<int, std::string> ErrorMarkers;
    typedef std::array<ImU32, (unsigned)PaletteIndex::Max> Palette;

    struct LanguageDefinition {
        std::string mName;
        std::unordered_set<std::string> mKeywords;    // drawn as Keyword
        std::unordered_set<std::string> mIdentifiers; // built-ins, drawn as KnownIdentifier
        std::string mCommentStart = "/*", mCommentEnd = "*/", mSingleLineComment = "//";
        char mPreprocChar = '#';
        bool mCaseSensitive = true;

        static const LanguageDefinition& GLSL();
    };

    TextEditor();

    void SetLanguageDefinition(const LanguageDefinition& def);
    const LanguageDefinition& GetLanguageDefinition() const { return *mLanguage; }
    void SetPalette(const Palette& palette) { mPalette = palette; }
    const Palette& GetPalette() const { return mPalette; }
    static const Palette& GetDarkPalette();

    void SetErrorMarkers(const ErrorMarkers& markers) { mErrorMarkers = markers; }
    const ErrorMarkers& GetErrorMarkers() const { return mErrorMarkers; }

    // Draws the editor in a child window "aTitle" of the given size (0 =
    // the available width or height) and handles its input.
    void Render(const char* aTitle, const ImVec2& aSize = ImVec2(), bool aBorder = false);

    // Replaces the whole text (clears the undo history and the selection,
    // puts the cursor at the start).
    void SetText(const std::string& text);
    std::string GetText() const;
    int GetTotalLines() const { return (int)mLines.size(); }
    // True when the text was changed by SetText or by input in the last
    // Render (reset at the start of each Render).
    bool IsTextChanged() const { return mTextChanged; }
    bool IsCursorPositionChanged() const { return mCursorPositionChanged; }
    // True while the editor's window has keyboard focus (last Render).
    bool IsFocused() const { return mFocused; }

    Coordinates GetCursorPosition() const;
    void SetCursorPosition(const Coordinates& pos);

    void SetTabSize(int size);
    int GetTabSize() const { return mTabSize; }
    void SetShowWhitespaces(bool show) { mShowWhitespaces = show; }
    bool IsShowingWhitespaces() const { return mShowWhitespaces; }
    void SetReadOnly(bool readOnly) { mReadOnly = readOnly; }
    bool IsReadOnly() const { return mReadOnly; }

    // Editing as the keys do (each is one undo step).
    void InsertText(const std::string& text);
    void Delete();
    void Backspace();
    void Copy();
    void Cut();
    void Paste();

    void SelectAll();
    void SetSelection(const Coordinates& start, const Coordinates& end);
    bool HasSelection() const;
    std::string GetSelectedText() const;

    void MoveUp(int amount = 1, bool select = false);
    void MoveDown(int amount = 1, bool select = false);
    void MoveLeft(int amount = 1, bool select = false, bool wordMode = false);
    void MoveRight(int amount = 1, bool select = false, bool wordMode = false);
    void MoveTop(bool select = false);
    void MoveBottom(bool select = false);
    void MoveHome(bool select = false);
    void MoveEnd(bool select = false);

    bool CanUndo() const { return mUndoIndex > 0; }
    bool CanRedo() const { return mUndoIndex < (int)mUndo.size(); }
    void Undo(int steps = 1);
    void Redo(int steps = 1);

    // Number of lines coloured so far (tests and benchmarks: colouring is
    // limited to what is shown).
    int ColoredLineCount() const { return mColorValidUpTo; }
    // Lines drawn by the last Render.
    int DrawnLineCount() const { return mDrawnLines; }
    // Colour of the character at a position, once its line was coloured
    // (Default otherwise).
    PaletteIndex ColorAt(const Coordinates& pos) const;

private:
    struct Pos { // line and byte offset inside it
        int line = 0, byte = 0;
        bool operator==(const Pos& o) const { return line == o.line && byte == o.byte; }
        bool operator!=(const Pos& o) const { return !(*this == o); }
        bool operator<(const Pos& o) const { return line < o.line || (line == o.line && byte < o.byte); }
    };
    struct Line {
        std::string text;
        std::vector<uint8_t> color; // PaletteIndex per byte (valid below mColorValidUpTo)
        bool startsInComment = false;
    };
    struct UndoRecord {
        std::string removed; // text taken out at `at`
        std::string added;   // text put in at `at`
        Pos at;
        Pos cursorBefore, anchorBefore, cursorAfter, anchorAfter;
        bool typed = false; // typed characters (a run of them is one step)
    };

    // Edits
    Pos insertAt(Pos at, const std::string& text);
    void removeRange(Pos a, Pos b);
    std::string textRange(Pos a, Pos b) const;
    static Pos endOf(Pos at, const std::string& text); // end of text inserted at `at`
    void replaceSelection(const std::string& text);    // one undo step
    void applyEdit(Pos a, Pos b, const std::string& text, Pos cursorAfterHint, bool useHint);
    void pushUndo(UndoRecord&& r);
    void indentSelection(bool unindent);
    void enterCharacter(ImWchar c);
    void invalidateFrom(int line);

    // Positions
    Pos clampPos(Pos p) const;
    Pos selStart() const { return mAnchor < mCursor ? mAnchor : mCursor; }
    Pos selEnd() const { return mAnchor < mCursor ? mCursor : mAnchor; }
    int columnOf(Pos p) const;
    int byteOfColumn(int line, int column) const;
    int nextChar(int line, int byte) const;
    int prevChar(int line, int byte) const;
    Pos wordStart(Pos p) const;
    Pos wordEnd(Pos p) const;
    void moveTo(Pos p, bool select);

    // Drawing
    void colorize(int upToLine);
    float textX(int line, int byte) const; // x offset of a byte in its line
    float lineWidth(int line) const;
    Pos posAt(ImVec2 local) const; // local: relative to the text origin
    void handleKeyboard();
    void handleMouse(ImVec2 textOrigin);
    void drawLines(ImDrawList* dl, ImVec2 origin, int first, int last);

    std::vector<Line> mLines;
    Pos mCursor, mAnchor;      // selection runs between anchor and cursor
    int mPreferredColumn = -1; // kept by vertical moves
    int mTabSize = 4;
    bool mShowWhitespaces = false;
    bool mReadOnly = false;
    bool mTextChanged = false;
    bool mCursorPositionChanged = false;
    bool mFocused = false;
    bool mScrollToCursor = false;
    bool mMouseSelecting = false;
    bool mTyping = false;    // the edit being applied is a typed character
    int mColorValidUpTo = 0; // lines [0, this) are coloured
    int mDrawnLines = 0;
    float mMaxLineWidth = 0.0f; // widest line seen (content width)
    float mCharAdvance = 7.0f;  // width of a space in the current font
    float mLineHeight = 13.0f;
    float mGutterWidth = 0.0f;
    ImVec2 mWindowSize;
    std::vector<UndoRecord> mUndo;
    int mUndoIndex = 0; // records below this are done
    ErrorMarkers mErrorMarkers;
    Palette mPalette;
    const LanguageDefinition* mLanguage;
};
