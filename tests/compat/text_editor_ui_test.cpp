// Code editor layer in a headless UI: typing with the changed flag, cursor
// movement and selection, clipboard and undo, GLSL colouring across lines,
// error markers, and long files drawn by their visible lines only.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <SDL.h>

#include <string>

#include "compat/texteditor/text_editor.h"
#include "support/ui_harness.h"
#include "support/ui_input.h"

namespace {

using TE = TextEditor;

class EditorUi : public ::testing::Test {
protected:
    UiHarness ui{800, 600};
    TextEditor ed;
    bool changed = false; // changed flag of the last frame
    int changedFrames = 0;
    ImVec2 topLeft; // screen position of the editor child
    UiHarness::Body body = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("W", nullptr, ImGuiWindowFlags_NoDecoration);
        topLeft = ImGui::GetCursorScreenPos();
        ed.Render("##code", ImVec2(0, 200), true);
        changed = ed.IsTextChanged();
        changedFrames += changed ? 1 : 0;
        ImGui::End();
    };

    void SetUp() override
    {
        ed.SetLanguageDefinition(TE::LanguageDefinition::GLSL());
        ed.SetPalette(TE::GetDarkPalette());
        ed.SetTabSize(2);
        ui.frame(body);
    }
    // Clicks into the editor so it has the keyboard.
    void focus() { ui.click(ImVec2(topLeft.x + 300, topLeft.y + 150), body); }
    void key(int scancode, bool ctrl = false, bool shift = false)
    {
        ui.modifiers(ctrl, shift);
        ui.pressKey(scancode, body);
        ui.modifiers(false, false);
    }
    void type(const char* text)
    {
        ui.typeText(text);
        ui.frame(body);
    }
    TE::Coordinates cursor() const { return ed.GetCursorPosition(); }
};

} // namespace

TEST_F(EditorUi, TypingEditsTheTextAndRaisesTheChangedFlagOnlyThen)
{
    ed.SetText("void f() {\n\tx;\n}");
    ui.frame(body);
    EXPECT_FALSE(changed) << "the flag covers one Render only";
    EXPECT_EQ(ed.GetTotalLines(), 3);

    // Unfocused: typed characters are not the editor's.
    type("zz");
    EXPECT_EQ(ed.GetText(), "void f() {\n\tx;\n}");

    focus();
    EXPECT_TRUE(ed.IsFocused());
    EXPECT_TRUE(ImGui::GetIO().WantCaptureKeyboard) << "the program's shortcuts must not see the keys";
    ed.SetCursorPosition(TE::Coordinates(1, 3)); // after "\tx" (tab = 2 columns)
    changedFrames = 0;
    type("yz");
    EXPECT_TRUE(changed);
    key(SDL_SCANCODE_RETURN);
    type("w");
    EXPECT_EQ(ed.GetText(), "void f() {\n\txyz\n\tw;\n}") << "Enter keeps the indent";
    EXPECT_EQ(cursor(), TE::Coordinates(2, 3));
    EXPECT_EQ(ed.GetTotalLines(), 4);
    key(SDL_SCANCODE_BACKSPACE);
    key(SDL_SCANCODE_BACKSPACE);
    key(SDL_SCANCODE_BACKSPACE); // joins with the line above
    EXPECT_EQ(ed.GetText(), "void f() {\n\txyz;\n}");
    key(SDL_SCANCODE_DELETE);
    EXPECT_EQ(ed.GetText(), "void f() {\n\txyz\n}");
    EXPECT_EQ(changedFrames, 7) << "one changed frame per edit";

    // Non-ASCII characters are one column each and deleted whole.
    ed.SetText("");
    ui.frame(body);
    type("a\xc3\xa9"
         "b");
    EXPECT_EQ(cursor(), TE::Coordinates(0, 3));
    key(SDL_SCANCODE_LEFT);
    key(SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(ed.GetText(), "ab");
}

TEST_F(EditorUi, CursorMovesAndSelects)
{
    ed.SetText("alpha beta_2 gamma\n\tx\nlonger line here");
    focus();
    ed.SetCursorPosition(TE::Coordinates(0, 0));
    ui.frame(body);

    struct Step {
        int scancode;
        bool ctrl, shift;
        TE::Coordinates expect;
    } steps[] = {
        {SDL_SCANCODE_RIGHT, true, false, {0, 5}},  // word end
        {SDL_SCANCODE_RIGHT, true, false, {0, 12}}, // over the blank and "beta_2"
        {SDL_SCANCODE_END, false, false, {0, 18}},
        {SDL_SCANCODE_RIGHT, false, false, {1, 0}}, // wraps to the next line
        {SDL_SCANCODE_END, false, false, {1, 3}},   // tab = 2 columns
        {SDL_SCANCODE_HOME, false, false, {1, 2}},  // first non-blank
        {SDL_SCANCODE_HOME, false, false, {1, 0}},  // then the line start
        {SDL_SCANCODE_DOWN, false, false, {2, 0}},
        {SDL_SCANCODE_END, false, false, {2, 16}},
        {SDL_SCANCODE_UP, false, false, {1, 3}},   // clamped to the shorter line
        {SDL_SCANCODE_UP, false, false, {0, 16}},  // the wanted column comes back
        {SDL_SCANCODE_LEFT, true, false, {0, 13}}, // word start
        {SDL_SCANCODE_HOME, true, false, {0, 0}},
        {SDL_SCANCODE_END, true, false, {2, 16}},
    };
    for (const Step& s : steps) {
        key(s.scancode, s.ctrl, s.shift);
        EXPECT_EQ(cursor(), s.expect) << "scancode " << s.scancode << " -> " << cursor().mLine << ":"
                                      << cursor().mColumn;
    }

    // Shift extends; a plain arrow collapses to the selection's edge.
    ed.SetCursorPosition(TE::Coordinates(0, 6));
    key(SDL_SCANCODE_RIGHT, true, true);
    EXPECT_EQ(ed.GetSelectedText(), "beta_2");
    key(SDL_SCANCODE_DOWN, false, true);
    EXPECT_EQ(ed.GetSelectedText(), "beta_2 gamma\n\tx");
    key(SDL_SCANCODE_LEFT);
    EXPECT_FALSE(ed.HasSelection());
    EXPECT_EQ(cursor(), TE::Coordinates(0, 6));
    key(SDL_SCANCODE_A, true);
    EXPECT_EQ(ed.GetSelectedText(), ed.GetText());

    // Mouse: a click places the cursor, a drag selects, a double click takes a word.
    const float lh = std::floor(ImGui::GetFontSize() + 2.0f);
    const float cw = ImGui::GetFont()->GetCharAdvance(' ');
    ImGuiWindow* child = uiFindWindow("##code");
    ASSERT_NE(child, nullptr);
    // The text starts after the gutter: find column 0 of line 2 by clicking far left.
    ImVec2 line2(child->Pos.x + 4, child->Pos.y + child->WindowPadding.y + lh * 2.5f);
    ui.click(line2, body);
    EXPECT_EQ(cursor(), TE::Coordinates(2, 0));
    ImVec2 firstChar = line2;
    for (float x = line2.x; x < line2.x + 200; x += 1.0f) { // the gutter's right edge
        ui.click(ImVec2(x, line2.y), body);
        if (cursor().mColumn == 1) {
            firstChar = ImVec2(x - cw, line2.y);
            break;
        }
    }
    ui.drag(firstChar, ImVec2(firstChar.x + cw * 6.0f, firstChar.y), 3, body);
    EXPECT_EQ(ed.GetSelectedText(), "longer");
    uiDoubleClick(ui, ImVec2(firstChar.x + cw * 8.5f, firstChar.y), body);
    EXPECT_EQ(ed.GetSelectedText(), "line");
}

TEST_F(EditorUi, ClipboardAndUndo)
{
    ed.SetText("one two");
    focus();
    ed.SetCursorPosition(TE::Coordinates(0, 3));
    ui.frame(body);
    EXPECT_FALSE(ed.CanUndo()) << "SetText starts a fresh history";

    // Copy "two", paste it at the end.
    ed.SetSelection(TE::Coordinates(0, 4), TE::Coordinates(0, 7));
    key(SDL_SCANCODE_C, true);
    EXPECT_STREQ(ImGui::GetClipboardText(), "two");
    key(SDL_SCANCODE_END);
    type(" ");
    key(SDL_SCANCODE_V, true);
    EXPECT_EQ(ed.GetText(), "one two two");
    // Cut "one ".
    ed.SetSelection(TE::Coordinates(0, 0), TE::Coordinates(0, 4));
    key(SDL_SCANCODE_X, true);
    EXPECT_EQ(ed.GetText(), "two two");
    EXPECT_STREQ(ImGui::GetClipboardText(), "one ");
    // A multi-line paste over a selection, with CRLF line ends.
    ImGui::SetClipboardText("a\r\nb\r\nc");
    ed.SetSelection(TE::Coordinates(0, 0), TE::Coordinates(0, 3));
    key(SDL_SCANCODE_V, true);
    EXPECT_EQ(ed.GetText(), "a\nb\nc two");
    EXPECT_EQ(cursor(), TE::Coordinates(2, 1));

    // A typed run is one undo step; undo walks back every edit, redo forward.
    type("xyz");
    EXPECT_EQ(ed.GetText(), "a\nb\ncxyz two");
    key(SDL_SCANCODE_Z, true);
    EXPECT_EQ(ed.GetText(), "a\nb\nc two");
    EXPECT_EQ(cursor(), TE::Coordinates(2, 1));
    key(SDL_SCANCODE_Z, true);
    EXPECT_EQ(ed.GetText(), "two two");
    EXPECT_EQ(ed.GetSelectedText(), "two") << "undo restores the selection it replaced";
    key(SDL_SCANCODE_Z, true);
    key(SDL_SCANCODE_Z, true);
    key(SDL_SCANCODE_Z, true);
    EXPECT_EQ(ed.GetText(), "one two");
    EXPECT_FALSE(ed.CanUndo());
    key(SDL_SCANCODE_Y, true);
    key(SDL_SCANCODE_Z, true, true); // Ctrl+Shift+Z redoes too
    EXPECT_EQ(ed.GetText(), "one two two");
    // A new edit drops the redo branch.
    type("!");
    EXPECT_FALSE(ed.CanRedo());

    // Tab indents a multi-line selection, Shift+Tab takes it back.
    ed.SetText("a\nb\nc");
    ui.frame(body);
    ed.SetSelection(TE::Coordinates(0, 0), TE::Coordinates(1, 1));
    key(SDL_SCANCODE_TAB);
    EXPECT_EQ(ed.GetText(), "\ta\n\tb\nc");
    key(SDL_SCANCODE_TAB, false, true);
    EXPECT_EQ(ed.GetText(), "a\nb\nc");

    // Every form of line break ends a line, as the shader compiler counts
    // them (its markers name those lines), in a text set and one pasted.
    ed.SetText("a\rb\r\nc\n\rd\ne\r\rf");
    EXPECT_EQ(ed.GetTotalLines(), 7);
    EXPECT_EQ(ed.GetText(), "a\nb\nc\nd\ne\n\nf");
    ImGui::SetClipboardText("x\ry\n\rz");
    ed.SetSelection(TE::Coordinates(6, 0), TE::Coordinates(6, 1));
    key(SDL_SCANCODE_V, true);
    EXPECT_EQ(ed.GetText(), "a\nb\nc\nd\ne\n\nx\ny\nz");
    key(SDL_SCANCODE_Z, true);
    EXPECT_EQ(ed.GetText(), "a\nb\nc\nd\ne\n\nf");
}

TEST_F(EditorUi, GlslColouringFollowsCommentsAcrossLines)
{
    ed.SetText("#define SPEED 2.0\nfloat x = sin(iTime); // note\n/* open\nstill vec3 */ uniform\nint y;");
    ui.frame(body);
    using P = TE::PaletteIndex;
    struct {
        int line, col;
        P expect;
    } cases[] = {
        {0, 0, P::Preprocessor},     {0, 8, P::Preprocessor},     {1, 0, P::Keyword},      {1, 6, P::Identifier},
        {1, 10, P::KnownIdentifier}, {1, 14, P::KnownIdentifier}, {1, 19, P::Punctuation}, {1, 22, P::Comment},
        {2, 3, P::MultiLineComment}, {3, 6, P::MultiLineComment}, {3, 14, P::Keyword},     {4, 0, P::Keyword},
        {4, 4, P::Identifier},
    };
    for (const auto& c : cases)
        EXPECT_EQ((int)ed.ColorAt(TE::Coordinates(c.line, c.col)), (int)c.expect) << c.line << ":" << c.col;

    // Closing the comment early recolours the lines below.
    focus();
    ed.SetCursorPosition(TE::Coordinates(2, 7));
    type("*/");
    EXPECT_EQ((int)ed.ColorAt(TE::Coordinates(3, 6)), (int)P::Keyword) << "\"vec3\" is code again";
    // Numbers.
    ed.SetText("x = 1.5e-3 + .5 + 0x1F;");
    ui.frame(body);
    for (int col : {4, 8, 13, 18})
        EXPECT_EQ((int)ed.ColorAt(TE::Coordinates(0, col)), (int)P::Number) << col;
}

TEST_F(EditorUi, ErrorMarkersPaintTheirLineAndShowTheMessage)
{
    ed.SetText("a\nb\nc\nd");
    TE::ErrorMarkers m;
    m[3] = "undeclared identifier";
    ed.SetErrorMarkers(m);
    ImGuiWindow* child = nullptr;
    const ImU32 red = TE::GetDarkPalette()[(int)TE::PaletteIndex::ErrorMarker];
    float redTop = -1, redBottom = -1;
    auto scan = [&] {
        body();
        child = uiFindWindow("##code");
        ImDrawList* dl = child ? child->DrawList : nullptr;
        for (int i = 0; dl && i < dl->VtxBuffer.Size; i++)
            if (dl->VtxBuffer[i].col == red) {
                float y = dl->VtxBuffer[i].pos.y;
                redTop = redTop < 0 ? y : std::min(redTop, y);
                redBottom = std::max(redBottom, y);
            }
    };
    ui.frame(scan);
    ui.frame(scan);
    ASSERT_NE(child, nullptr);
    const float lh = std::floor(ImGui::GetFontSize() + 2.0f);
    const float top = child->Pos.y + child->WindowPadding.y;
    EXPECT_NEAR(redTop, top + 2 * lh, 1.0f) << "the third line (marker 3)";
    EXPECT_NEAR(redBottom, top + 3 * lh, 1.0f);

    // Hovering the line number shows the message.
    ui.mouseMove(child->Pos.x + 6, top + 2.5f * lh);
    ui.frame(body);
    ui.frame(body);
    ImGuiWindow* tip = uiFindWindow("##Tooltip");
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->Active);

    ed.SetErrorMarkers(TE::ErrorMarkers());
    redTop = redBottom = -1;
    ui.frame(scan);
    EXPECT_LT(redTop, 0.0f) << "markers are cleared";
}

TEST_F(EditorUi, LongFilesDrawAndColourOnlyTheVisibleLines)
{
    // Drawing a long file costs what a short one costs: the same lines are
    // coloured and drawn, the same vertices reach the draw list.
    auto vertices = [&](int lines) {
        std::string text;
        for (int i = 0; i < lines; i++)
            text += "float v" + std::to_string(i) + " = sin(iTime * 1.5); // line\n";
        ed.SetText(text);
        int v = 0;
        ui.frame([&] {
            body();
            if (ImGuiWindow* c = uiFindWindow("##code"))
                v = c->DrawList->VtxBuffer.Size;
        });
        return v;
    };
    const int shortV = vertices(40);
    const int longV = vertices(20000);
    EXPECT_LT(ed.DrawnLineCount(), 30);
    EXPECT_LT(ed.ColoredLineCount(), 30);
    EXPECT_LT(longV, shortV * 11 / 10 + 200) << "a long file draws no more than its visible part";

    // Scrolling to the end colours the lines on the way once and draws only
    // the last ones; typing there stays local.
    focus();
    key(SDL_SCANCODE_END, true);
    ui.frame(body);
    EXPECT_EQ(cursor().mLine, 20000);
    EXPECT_LT(ed.DrawnLineCount(), 30);
    ImGuiWindow* child = uiFindWindow("##code");
    ASSERT_NE(child, nullptr);
    EXPECT_GT(child->Scroll.y, 19000.0f * ImGui::GetFontSize()) << "the view follows the cursor";
    type("x");
    EXPECT_EQ(ed.GetTotalLines(), 20001);
    EXPECT_EQ(ed.ColoredLineCount(), 20001);
}
