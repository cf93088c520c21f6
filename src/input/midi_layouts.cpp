// Built-in controller layouts: the Mackie-style default and seven starting
// points for particular controllers. The CC and note numbers are the
// layouts' starting points; several must be checked with the MIDI monitor.
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "input/midi.h"

// Fills the global MIDI tables (faders, knob banks, buttons and CC bindings) with ready-made
// mappings, one function per controller, and lists those functions with a name and a description.
// Each layout starts with layoutBegin, which empties the tables, adds its controls through the
// shared helpers and ends with layoutEnd, which stores and logs the profile name. The start has to
// come first because buttons are appended to what is there. midiSetupMackieDefaults takes neither
// step and resets just what it refills.
const MidiBuiltinLayout MIDI_BUILTIN_LAYOUTS[MIDI_BUILTIN_COUNT] = {
    {"Vangoa", "8 endless knobs + 8 faders (Mackie/DAW mode)", midiApplyProfile_Vangoa},
    {"Inpulse 300", "Hercules Inpulse 300 DJ controller (*verify CCs)", midiApplyProfile_Inpulse300},
    {"BCR2000", "Behringer BCR2000: 32 encoders mapped to 4 params x 8 layers", midiApplyProfile_BCR2000},
    {"nanoKONTROL2", "Korg nanoKONTROL2: faders+knobs+transport", midiApplyProfile_nanoKONTROL2},
    {"APC40 mk2", "Akai APC40 mk2: knobs+faders+clip grid (*verify)", midiApplyProfile_APC40mk2},
    {"Launch Ctrl XL", "Novation Launch Control XL: 24 knobs + 8 faders (*)", midiApplyProfile_LaunchControlXL},
    {"Beatstep Pro", "Arturia Beatstep Pro: 16 knobs + 16 pads (*)", midiApplyProfile_BeatstepPro},
};

// ---------------------------------------------------------------------------
// Standard pieces
// ---------------------------------------------------------------------------

void midiAddStdPitchbendFaders()
{
    // Fader c drives the amplitude of layer c over 0 to 3, the range AMP has in MIDI_LAYER_PARAMS.
    // The target is a std::string, so it keeps its own copy of the local buffer.
    for (int c = 0; c < MIDI_FADER_COUNT; c++) {
        char path[16];
        snprintf(path, sizeof(path), "%d:AMP", c);
        g_midiFaders[c] = {path, 0.0f, 3.0f, false, true};
    }
}

void midiAddStdKnobBanks5()
{
    static const char* const BANKS[5][2] = {
        {"FREQ", "FREQ"}, {"SIZE", "SIZE"}, {"ROT", "ROT"}, {"ALPHA", "A"}, {"MIX", "MIX"},
    };
    g_midiKnobBankCount = 5;
    g_midiKnobBankCurrent = 0;
    for (int b = 0; b < 5; b++) {
        snprintf(g_midiKnobBanks[b].name, sizeof(g_midiKnobBanks[b].name), "%s", BANKS[b][0]);
        // All eight knobs of a bank get the same parameter name. The pointers refer to string
        // literals, so they stay valid and need no freeing.
        for (const char*& p : g_midiKnobBanks[b].params)
            p = BANKS[b][1];
    }
}

static void addButton(int code, ButtonAction action, int param = 0)
{
    // Once the table is full, further buttons are dropped without a message. Callers zero
    // g_midiButtonCount first, directly or through layoutBegin, or the new buttons would pile up
    // behind the old ones.
    if (g_midiButtonCount < MIDI_MAX_BUTTONS)
        g_midiButtons[g_midiButtonCount++] = {code, action, param};
}

// Adds runs of eight consecutive codes, one code per layer 0 to 7. With (16, 8, 24), codes 16 to
// 23 toggle, 8 to 15 solo and 24 to 31 select, so code 18 toggles layer 2. A selectBase of -1
// leaves the select row out.
void midiAddLayerButtons(int toggleBase, int soloBase, int selectBase)
{
    for (int i = 0; i < 8; i++)
        addButton(toggleBase + i, BTN_LAYER_TOGGLE, i);
    for (int i = 0; i < 8; i++)
        addButton(soloBase + i, BTN_LAYER_SOLO, i);
    if (selectBase != -1)
        for (int i = 0; i < 8; i++)
            addButton(selectBase + i, BTN_LAYER_SELECT, i);
}

// Knob CCs 16 to 23 on channel 0, marked known with the given kind.
static void knobCCs16(bool relative, float sensitivity)
{
    for (int k = 0; k < 8; k++) {
        g_midiKnobCCs[k] = 16 + k;
        midiSetCCRelative(0, 16 + k, relative);
        // With zero, the sensitivity already stored for the CC stays.
        if (sensitivity > 0.0f)
            g_midiCCSensitivity[0][16 + k] = sensitivity;
    }
}

// Resets the button count but leaves the CC bindings, the controller mode and the profile name as
// they are. The three layer rows give 24 buttons and the six below make 30, as far as
// MIDI_MAX_BUTTONS allows.
void midiSetupMackieDefaults()
{
    logInfo(LOG_CH_MIDI, "[MIDI] Setting up Mackie Control defaults\n");
    midiAddStdPitchbendFaders();
    knobCCs16(true, 0.0f);
    midiAddStdKnobBanks5();
    g_midiButtonCount = 0;
    midiAddLayerButtons(16, 8, 24);
    addButton(94, BTN_PLAY_PAUSE);
    addButton(93, BTN_STOP);
    addButton(91, BTN_REWIND);
    addButton(92, BTN_FAST_FORWARD);
    addButton(46, BTN_BANK_PREV);
    addButton(47, BTN_BANK_NEXT);
    logInfo(LOG_CH_MIDI, "[MIDI] Mackie defaults: 8 faders, %d knob banks, %d buttons\n", g_midiKnobBankCount,
            g_midiButtonCount);
}

// ---------------------------------------------------------------------------
// Layouts
// ---------------------------------------------------------------------------

// The common start of every layout.
static void layoutBegin(float relSensitivity, int mode)
{
    midiClearAllMappings();
    // Clearing the mappings keeps the CC modes, so the detected flags are wiped here. Relative
    // flags and sensitivities stay stored until the layout sets them.
    memset(g_midiCCModeDetected, 0, sizeof(g_midiCCModeDetected));
    g_midiRelSensitivity = relSensitivity;
    // Layouts built on the five knob banks pass mode 1; those that bind their knob CCs straight to
    // parameters pass 2.
    g_midiControllerMode = mode;
}

static void layoutEnd(const char* profileName, const char* firstLine, const char* secondLine)
{
    memset(g_midiProfileName, 0, sizeof(g_midiProfileName));
    snprintf(g_midiProfileName, sizeof(g_midiProfileName), "%s", profileName);
    logInfo(LOG_CH_MIDI, "[MIDI] Profile: %s\n", firstLine);
    if (secondLine)
        logInfo(LOG_CH_MIDI, "%s", secondLine);
}

static void addLayerCC(int channel, int cc, int layer, const char* name, float min, float max, bool relative,
                       float sensitivity)
{
    char path[32];
    // Layer 3 and FREQ give the path "3:FREQ". The binding stores it as a std::string, so the
    // buffer may go away on return.
    snprintf(path, sizeof(path), "%d:%s", layer, name);
    midiAddCC(channel, cc, path, min, max, relative, sensitivity);
}

void midiApplyProfile_Vangoa()
{
    layoutBegin(0.01f, 1);
    knobCCs16(true, 0.0f);
    midiAddStdKnobBanks5();
    midiAddStdPitchbendFaders();
    midiAddLayerButtons(16, 8, 24);
    addButton(94, BTN_PLAY_PAUSE);
    addButton(93, BTN_STOP);
    addButton(46, BTN_BANK_PREV);
    addButton(47, BTN_BANK_NEXT);
    layoutEnd("Vangoa 8K+8F", "Vangoa 8K+8F", nullptr);
}

void midiApplyProfile_Inpulse300()
{
    layoutBegin(0.008f, 2);
    for (int ch = 0; ch < 2; ch++) {
        // Channel 0 edits layer 0 and channel 1 edits layer 8, the first layers of the two button
        // groups added below.
        const int layer = ch * 8;
        addLayerCC(ch, 13, layer, "FREQ", 0.01f, 1e6f, false, 0.3f);
        addLayerCC(ch, 11, layer, "SIZE", 0.01f, 5.0f, false, 0.3f);
        addLayerCC(ch, 12, layer, "ROT", 0.0f, 6.2832f, false, 0.3f);
        addLayerCC(ch, 2, layer, "MIX", 0.0f, 1.0f, false, 1.0f);
        addLayerCC(ch, 4, layer, "AMP", 0.0f, 3.0f, false, 1.0f);
        if (ch == 0) {
            midiAddCC(0, 8, "-1:Bright", 0.0f, 2.0f, false, 1.0f);
            midiAddCC(0, 17, "-1:Contrast", 0.0f, 3.0f, false, 0.5f);
        }
        midiSetCCRelative(ch, 21, true);
    }
    // Codes 128 to 135 toggle layers 8 to 15, and codes 0 to 7 toggle layers 0 to 7; a press for a
    // layer at or past layerCount does nothing.
    for (int i = 0; i < 8; i++)
        addButton(128 + i, BTN_LAYER_TOGGLE, 8 + i);
    for (int i = 0; i < 8; i++)
        addButton(i, BTN_LAYER_TOGGLE, i);
    addButton(11, BTN_PLAY_PAUSE);
    addButton(10, BTN_STOP);
    layoutEnd("Hercules Inpulse 300", "Hercules Inpulse 300",
              "[MIDI]   (*) Verify all CC numbers with MIDI Monitor -> Tools > MIDI Settings\n");
}

void midiApplyProfile_BCR2000()
{
    static const char* const ROW_PARAM[4] = {"FREQ", "SIZE", "ROT", "A"};
    static const float ROW_MIN[4] = {0.01f, 0.01f, 0.0f, 0.0f};
    static const float ROW_MAX[4] = {1e6f, 5.0f, 6.2832f, 3.0f};
    layoutBegin(0.008f, 2);
    // Row r and column j give CC 8 * r + j + 1, so the encoders cover CCs 1 to 32. Row 2, column 3
    // is CC 20 and drives ROT of layer 3.
    for (int r = 0; r < 4; r++)
        for (int j = 0; j < 8; j++)
            addLayerCC(0, 8 * r + j + 1, j, ROW_PARAM[r], ROW_MIN[r], ROW_MAX[r], true, 0.1f);
    midiAddCC(0, 81, "-1:Bright", 0.0f, 2.0f, true, 0.1f);
    midiAddCC(0, 82, "-1:Contrast", 0.0f, 3.0f, true, 0.1f);
    midiAddCC(0, 83, "-1:Saturate", 0.0f, 3.0f, true, 0.1f);
    midiAddCC(0, 84, "-1:Hue", -0.5f, 0.5f, true, 0.1f);
    midiAddLayerButtons(33, 41, 49);
    addButton(57, BTN_BANK_PREV);
    addButton(58, BTN_BANK_NEXT);
    addButton(59, BTN_PLAY_PAUSE);
    addButton(60, BTN_STOP);
    layoutEnd("Behringer BCR2000", "BCR2000 (32 encoders, rows->layers)",
              "[MIDI]   Assumes factory preset 1. (*) Verify with MIDI Monitor.\n");
}

void midiApplyProfile_nanoKONTROL2()
{
    layoutBegin(0.01f, 1);
    for (int i = 0; i < 8; i++)
        addLayerCC(0, i, i, "AMP", 0.0f, 3.0f, false, 1.0f);
    knobCCs16(false, 0.3f);
    midiAddStdKnobBanks5();
    midiAddLayerButtons(48, 32, 64);
    addButton(41, BTN_PLAY_PAUSE);
    addButton(42, BTN_STOP);
    addButton(43, BTN_REWIND);
    addButton(44, BTN_FAST_FORWARD);
    addButton(58, BTN_BANK_PREV);
    addButton(59, BTN_BANK_NEXT);
    layoutEnd("Korg nanoKONTROL2", "Korg nanoKONTROL2 (Scene 1)", nullptr);
}

void midiApplyProfile_APC40mk2()
{
    layoutBegin(0.01f, 1);
    knobCCs16(false, 0.3f);
    midiAddStdKnobBanks5();
    midiAddCC(0, 14, "-1:Bright", 0.0f, 2.0f, false, 1.0f);
    midiAddStdPitchbendFaders();
    midiAddLayerButtons(37, 41, 45);
    addButton(82, BTN_BANK_PREV);
    addButton(83, BTN_BANK_NEXT);
    addButton(91, BTN_PLAY_PAUSE);
    addButton(92, BTN_STOP);
    layoutEnd("Akai APC40 mk2", "Akai APC40 mk2", "[MIDI]   (*) Verify clip grid notes with MIDI Monitor.\n");
}

void midiApplyProfile_LaunchControlXL()
{
    layoutBegin(0.01f, 2);
    // Column i belongs to layer i, with one run of eight CCs per parameter. The runs must not
    // overlap, since a CC holds one target and a later binding would replace the earlier one.
    for (int i = 0; i < 8; i++) {
        addLayerCC(0, 77 + i, i, "AMP", 0.0f, 3.0f, false, 1.0f);    // faders
        addLayerCC(0, 13 + i, i, "FREQ", 0.01f, 1e6f, false, 0.3f);  // send A
        addLayerCC(0, 29 + i, i, "SIZE", 0.01f, 5.0f, false, 0.3f);  // send B
        addLayerCC(0, 49 + i, i, "ROT", 0.0f, 6.2832f, false, 0.3f); // pan
    }
    midiAddLayerButtons(41, 57, -1);
    layoutEnd("Novation Launch Control XL", "Novation Launch Control XL",
              "[MIDI]   (*) Factory template assumed. Verify with MIDI Monitor.\n");
}

void midiApplyProfile_BeatstepPro()
{
    layoutBegin(0.01f, 2);
    for (int i = 0; i < 8; i++) {
        addLayerCC(0, 10 + i, i, "FREQ", 0.01f, 1e6f, false, 0.3f);
        addLayerCC(0, 18 + i, i, "SIZE", 0.01f, 5.0f, false, 0.3f);
    }
    // The two rows of eight use up the 16 pads, codes 44 to 59, so there is no select row.
    midiAddLayerButtons(44, 52, -1);
    layoutEnd("Arturia Beatstep Pro", "Arturia Beatstep Pro",
              "[MIDI]   (*) User template assumed. Verify with MIDI Monitor.\n");
}
