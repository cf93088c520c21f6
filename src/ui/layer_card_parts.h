// The layer card's building blocks, shared by the card's section files.
//
// The card's change rule:
//  - jog sliders get the field's address; the slider pushes the undo
//    snapshot itself, the card never does for a slider;
//  - an integer field shown by a slider is edited through a float copy
//    (cardJogInt); such a slider offers no "Control" (the copy is gone
//    after the call), and stores the converted value when it changes;
//  - checkboxes, colour edits and palette picks put the old value back,
//    push a snapshot and write the new value again (one snapshot per
//    gesture for colour edits);
//  - combos, lists, small buttons and menu items push first, then write.
// Every card ends with syncLayerToUBO(layer).
#pragma once
#include <cstddef>
#include <cstdint>

#include <imgui.h>

#include "state/layer_state.h"

// Values computed once at the start of each card.
struct CardContext {
    int layer;        // 0..15
    LayerState* L;    // &layers[layer]
    bool is3D;        // type 80, 81 or 82
    bool physics;     // physics card (blend 3..12, 15..17, or type 83, 90..100)
    bool fullyLocked; // lab lock 2: body disabled
};

// --- Helpers of the change rule --------------------------------------------

// Checkbox by the change rule; true when the value changed.
bool cardCheckbox(const char* label, bool* v);
// Colour swatch (no inputs, no label) opening the picker; one undo snapshot
// per gesture. True when the colour changed this frame.
bool cardColorSwatch(const char* id, float* r, float* g, float* b);
// Jog slider over a float copy of an integer field, showing intFmt (one
// "%d") filled with the stored integer. Stores the copy rounded (value +
// 0.5, truncated) or truncated, and syncs the layer when asked, when the
// slider changed it. True when it changed. The slider offers no "Control"
// and no "MIDI Learn": the copy is gone after the call. A typed value is
// stored beyond the slider's range as it is, within CARD_INT_LIMIT.
bool cardJogInt(int layer, const char* label, int* field, float min, float max, const char* intFmt, bool round = true,
                bool sync = true);
// The same for rows whose write-back holds the integer to the slider's
// range (min..max), typed values too.
bool cardJogIntClamped(int layer, const char* label, int* field, float min, float max, const char* intFmt,
                       bool round = true, bool sync = true);
// The integer a typed number becomes at most (and -CARD_INT_LIMIT at
// least): beyond the int range a float has no integer value.
constexpr int CARD_INT_LIMIT = 1000000000;
// The integer field's value for a slider copy: rounded (copy + 0.5,
// truncated) or truncated, within +-CARD_INT_LIMIT.
int cardIntFromCopy(float copy, bool round);
// fmt with one "%d" filled with value; any other text as it is.
void cardFormatInt(char* out, size_t size, const char* fmt, int value);
// names[value % count]; "--" for a negative value (a damaged scene).
const char* cardModName(const char* const* names, int count, int value);
// A combo over a name table whose preview is cardModName; a different pick
// pushes an undo snapshot and stores it. True on a change.
bool cardModCombo(const char* id, int* field, const char* const* names, int count, float width, int flags);
// Small toggle button carrying its state in its colour (active colour when
// set, grey when clear); a press pushes an undo snapshot and flips the flag
// to 0 or 1. True when pressed.
bool cardToggle(const char* label, uint8_t* flag, ImVec4 active);
bool cardToggle(const char* label, bool* flag, ImVec4 active);
// Checkbox over a byte flag by the change rule (the flag becomes 0 or 1).
bool cardCheckboxFlag(const char* label, uint8_t* flag);
// Tooltip over the last item while it is hovered (the text is not a format).
void cardTooltip(const char* text);
// The library's own sliders (no parameter path) on a copy of the field, held
// to the range also when typed; the first change of a gesture pushes one
// undo entry, then the field is written. True on a change.
bool cardPlainSliderInt(const char* id, int* field, int min, int max, const char* fmt);
bool cardPlainSliderFloat(const char* id, float* field, float min, float max, const char* fmt);
// One undo entry per gesture of a library widget over a copy: called after
// the widget every frame, with whether it changed the value this frame; the
// first change of a gesture pushes (the field still holds the old value).
void cardGestureUndo(bool changed);
// Fractal lab presets 0..7 (Mand, Ship, Celtic, Buffalo, Tricorn, Perp,
// Heart, Cubic): the eight fold flags, the power, no rotation, no Julia.
void cardApplyFractalLabPreset(LayerState& L, int preset);
// A Markov row after an edit: no negative weight, and the two at most 1.
void cardBalanceMarkovRow(float* first, float* second);
// IFS presets 0..3 (Sierpinski, Fern, Dragon, Flame): count, variation and
// the transforms up to the count (the others keep their values).
void cardApplyIfsPreset(LayerState& L, int preset);
// The domain colouring's composition depth after an edit: the nearest whole
// number (halves up) within 1..32.
void cardStoreComposeDepth(float* dcIter);
// Pushes an undo snapshot and stores v in *field when they differ; true then.
bool cardSetInt(int* field, int v);
// A combo over a name table: shows names[value] (fallback when out of range),
// marks the current item, and on a different pick pushes an undo snapshot and
// stores it. width <= 0 keeps the current item width. True on a change.
bool cardNameCombo(const char* id, int* field, const char* const* names, int count, float width, int flags,
                   const char* fallback);
// Same line as the last item when an item `width` wide still fits, else a
// new line (rows that wrap on a narrow card).
void cardSameLineOrWrap(float width);
// A hint in colour: beside the last item where it fits, else below it,
// wrapped at the card's edge (text from a constant table: its layout is
// kept between frames).
void cardHint(const char* text, ImVec4 colour);
// --- Rows of cells that keep their labels whole -----------------------------
//
// A row of controls in which each cell is at least its minimum width (the
// width its column is given or what its label and value need, whichever is
// more). Cells follow each other on a line while they fit; one that does not
// starts the next line. The spare width of a line is split evenly between
// its cells whose bit is set in growMask, or goes to its last cell when none
// of them is.
constexpr int CARD_ROW_MAX = 8;
// Pure layout: x (from the row's left edge), width and line of each cell;
// returns the number of lines.
int cardRowLayout(const float* minWidths, int n, float avail, float gap, unsigned growMask, float* x, float* w,
                  int* line);
struct CardRow {
    float x[CARD_ROW_MAX], w[CARD_ROW_MAX];
    int line[CARD_ROW_MAX];
    int n = 0, next = 0;
    float left = 0.0f; // window-relative x of the row's left edge
};
// Lays a row out across the content width from the cursor.
void cardRowBegin(CardRow& row, const float* minWidths, int n, unsigned growMask = 0);
// Moves to the next cell's place and sets its item width.
void cardRowCell(CardRow& row);
// Minimum widths: a jog slider over a range in a format (the column's own
// width when more), and a combo over names (with its arrow button or not).
float cardFitSlider(float columnWidth, const char* label, const char* fmt, float min, float max);
float cardFitCombo(float columnWidth, const char* const* names, int count, bool arrow);

// Width of a small button with this label.
float cardSmallButtonWidth(const char* label);
// Pushes colours and returns how many to pop (small helper for icon buttons).
int cardPushButtonColours(ImVec4 button, ImVec4 hovered, ImVec4 active, ImVec4 text);
// When the layer dances, its dance base follows an edit of these values.
void cardDanceBaseRotation(int layer);
void cardDanceBaseSize(int layer);
void cardDanceBaseAmp(int layer);
void cardDanceBaseFreq(int layer);

// --- Sections ----------------------------------------------------------------

// Header row: enable, collapse, badge, type, blend, graft, ghost, gate, solo,
// lab lock, delete. After a delete the index holds the next layer's record
// and the card goes on drawing it.
void DrawCardHeader(CardContext& c);
// The card's right-click menu (Reset, Duplicate, Delete) over its background.
void DrawCardContextMenu(CardContext& c);
// Tessellation, mirror, Mandala and Architect rows.
void DrawCardGeometrySection(CardContext& c);
// ROT / SIZE / AMP row.
void DrawCardTransformSection(CardContext& c);
// Palette, colours, skin.
void DrawCardColourSection(CardContext& c);
// The frequency bar with home, link and auto.
void DrawCardFrequencySection(CardContext& c);
// ITER for the escape-time fractals.
void DrawCardIterationSection(CardContext& c);
// The sections of the layer's pattern type and the blocks after them.
void DrawCardTypeSections(CardContext& c);
// Radial, spiral, binary, truchet, gyroid and checker (types 11, 14..18).
void DrawCardWaveSections(CardContext& c);
// Fractal lab (type 26) and IFS (type 27).
void DrawCardFractalLabSection(CardContext& c);
void DrawCardIfsSection(CardContext& c);
// Domain colouring (24), Newton basin (25) and cymatic (28).
void DrawCardDomainSection(CardContext& c);
void DrawCardNewtonSection(CardContext& c);
void DrawCardCymaticSection(CardContext& c);
// Static (48), 2D shape (0) and vector field (45).
void DrawCardStaticSection(CardContext& c);
void DrawCardShapeSection(CardContext& c);
void DrawCardVectorFieldSection(CardContext& c);
// The vector field's drawing style 0..5 read from shapeInner (0, 0.5, 1,
// 2, 3, 4 as stored; other values by the nearest lower style).
int cardFieldStyle(float inner);
// The STREAK readout for a style and iteration count, and its colour (the
// text colour; amber from 130, red past 257, except for Radial and Hair).
void cardStreakText(char* out, size_t n, int style, int iter, ImVec4* colour);
// Implicit (60), optics (61), tonal topography (62) and De Bruijn (63).
void DrawCardImplicitSection(CardContext& c);
void DrawCardOpticsSection(CardContext& c);
void DrawCardTonalSection(CardContext& c);
void DrawCardDeBruijnSection(CardContext& c);
// The De Bruijn symmetry order read from `size` (whole part of size + 0.5,
// within 3..13) and its name ("?" outside 3..13).
int cardDeBruijnOrder(float size);
const char* cardDeBruijnName(int order);
// Param field (65), polar field (64), rose curve (42) and the spirolattice
// 4D geometry block (96).
void DrawCardParamFieldSection(CardContext& c);
void DrawCardPolarFieldSection(CardContext& c);
void DrawCardRoseSection(CardContext& c);
void DrawCardSpiroGeometrySection(CardContext& c);
// The param field's value names: operator shape, warp, exponent (A left,
// B right) and cross term, as the sliders show them.
void cardParamShapeText(char* out, size_t n, float s);
void cardParamWarpText(char* out, size_t n, float w);
void cardParamPowerText(char* out, size_t n, float p, bool right);
void cardParamCrossText(char* out, size_t n, float c);
// Switches the spirolattice between the wheel fraction (0) and the ratio k
// (1), converting `petals`.
void cardSpiroSwitchRatioMode(LayerState& L, bool toRatio);
// The physics section: physics blends and the engine-drawn types.
void DrawCardPhysicsSection(CardContext& c);
// One slot (0..5) of its six-slider grid for a blend, type and lattice
// kernel: label, field (offset in LayerState), whether the field is an int
// edited through a float copy (written back truncated, else rounded), range.
// False for the types without a grid (97, 99, 100) and for an ordinary type
// on a blend that names no physics parameters.
struct CardPhysicsSlot {
    const char* label;
    size_t offset;
    bool isInt;
    bool truncate;
    float min, max;
};
bool cardPhysicsSlot(int blend, int type, int kernel, int slot, CardPhysicsSlot* out);
// The section's title, its colour, the frame colour and the hint (or null).
struct CardPhysicsTitle {
    const char* title;
    ImVec4 colour, border;
    const char* hint;
};
CardPhysicsTitle cardPhysicsTitle(int blend, int type, int kernel);
// The 4D line engines' own rows after the grid (93..96, 98), and the
// controls of Sierpinski (97), the 4D attractor (99) and the monkey tree
// (100), which have no grid.
void DrawCardLineEngineSection(CardContext& c);
// Harmonograph ratio presets 0..7 (1:1, 2:3, 3:2, 3:4, 4:3, phi, rt2, 5:4):
// ratio mode, the four frequencies and the third pendulum's phase.
void cardApplyHarmoRatioPreset(LayerState& L, int preset);
// The guilloche's FM switch; switching it on sets WAVES 2 to the half of
// WAVES (1 below 2) and a RIPPLE 2 under 0.001 to 0.3.
void cardGuilloSetFM(LayerState& L, bool on);
void DrawCardEngineOwnSection(CardContext& c);
// Sierpinski's TESS and INV OFFSET after an edit: the nearest whole number
// (halves away from zero) within 0..max.
float cardSierpWhole(float v, float max);
// The 4D attractor's bifurcation slider by family (0 Thomas, 1 Lorenz,
// 2 Rossler, 3 Rossler 4D; others clamped): label, range and default.
struct CardAttractorBif {
    const char* label;
    float min, max, def;
};
CardAttractorBif cardAttractorBif(int family);
// The video section (type 33): clip, transport, chroma key, scrub, border.
void DrawCardVideoSection(CardContext& c);
// The image (type 30) and text (type 31) sections.
void DrawCardScopeSection(CardContext& c);
void DrawCardImageSection(CardContext& c);
void DrawCardTextSection(CardContext& c);
// The load dialogs these sections and the colour block open for a layer:
// "Load Image", "Load Skin Texture" and "Load Oscilloscope File". The file
// chosen is applied by processFileDialogs.
void layerImageDialog(int layer);
void layerSkinDialog(int layer);
void layerScopeFileDialog(int layer);
// The FX block every card ends with: header row (count, summary, Fill,
// Invert, Offsets), the offsets, and while unfolded the sub-sections
// Fractal Tessellation, Spatial Transforms, Waveform Shaping, Motion
// Automation and Creature.
void DrawCardFxSection(CardContext& c);
// How many of the six effect groups are on, and their tags ("FT Sp OT Wr Da
// Cr ", in that order) as the shut block's summary.
int cardFxActiveCount(const LayerState& L);
void cardFxSummary(const LayerState& L, char* out, size_t n);
// Readouts: QUANT ("smooth", "8 cells" for Tile below 0.5) and the fuse MIX
// ("filigree", "objects", else a percentage), as text.
void cardFtQuantText(char* out, size_t n, int objectType, float q);
void cardFuseMixText(char* out, size_t n, float mix);
// Range of the conformal map's strength by map (a damaged map: -100..100).
void cardMobiusStrengthRange(int mobiusType, float* min, float* max);
// Waveform Shaping and Motion Automation (dance and the perspective camera).
void DrawCardFxMotionSections(CardContext& c);
// The dance switch: one undo entry; on captures the base values and starts
// the pattern, off restores the base (and clears a flame layer's picture).
void cardSetDance(int layer, bool on);
// Reseed's seed from the program clock (ms) and the layer, 0..32767.
int cardDanceSeed(uint32_t ms, int layer);
// A stored value's name in its list; "--" for a value outside it (with
// `wrap`, a value past the end reads by its remainder).
const char* cardListName(const char* const* names, int count, int value, bool wrap);
// The Creature sub-section, and its reset values (no undo entry; asks for a
// re-seed).
void DrawCardFxCreatureSection(CardContext& c);
void cardResetCreature(LayerState& L);
// The trace row (mode, fill, line shape with the custom waveform's editor,
// STROKE, SOFT, SPACE, Repeat) and GLOW, on every card after the FX block.
void DrawCardTraceRow(CardContext& c);
void DrawCardGlowRow(CardContext& c);
// The trace shape's name (an unknown value reads as "Sine").
const char* cardTraceShapeName(int shape);
// Shows the Waveform Editor on the layer's custom waveform (copied into the
// editor's buffer).
void cardOpenWaveformEditor(int layer);
// The 3D shape section (a Graft layer of type 80..82) and the modulation
// row (layers above 0); neither on a physics card.
void DrawCardShapeAndModulation(CardContext& c);
// The solid shown for shapeParam3: rounded, held to 0..10.
int cardSolidIndex(float shapeParam3);

// --- Header actions (also used by tests and the layers panel) --------------

// The type change: engines of the old type let go, defaults of the new type,
// blend fix-ups. Pushes one undo snapshot. Nothing when the type is the same.
void cardChangeType(int layer, int newType);
// The blend change with the physics parameter sets. Pushes one undo snapshot.
void cardChangeBlend(int layer, int newBlend);
// Delete by the card's button or menu (refused with a single layer).
bool cardDeleteLayer(int layer);
// Duplicate by the card's menu (refused at 16 layers).
bool cardDuplicateLayer(int layer);

// Loads the first code-layer template into the layer's code record and asks
// for a compile (after a change to type 50).
void cardApplyCodeTemplate(int layer);

// The frequency readout: "10^%.1f", "%.1fM", "%.1fK", "%.2f Hz", "%.3f Hz".
void cardFormatFreq(char* out, size_t n, float f);

// Closes the frequency bar's typed entry, if open.
void cardCloseEntries();

// Card heights measured last frame (the card child is sized from them).
float cardMeasuredHeight(int layer);
