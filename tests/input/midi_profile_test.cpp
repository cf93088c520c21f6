// Controller profile files (layout, round trip, malformed files, scanning)
// and the built-in controller layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "input/midi_fixture.h"

namespace {

// GoogleTest builds a new fixture object for each test, so dir is a fresh folder. As a member it
// exists before SetUp runs, and midiTestReset can point the profile folder into it. Eight enabled
// layers let the eight faders and the layer bindings of the built-in layouts act on layers that
// are in use.
class MidiProfile : public ::testing::Test {
protected:
    void SetUp() override { midiTestReset(dir, 8); }
    TempDir dir;

    // The folder and the file name are joined without a separator, so the folder must end in a
    // slash, as the one midiTestReset sets does.
    std::string profilePath(const char* file) const { return std::string(midiGetProfileDir()) + file; }
    // The stream is a temporary that closes at the end of its statement, so the whole text is on
    // disk before midiLoadProfile opens the file. Opening it truncates, so one test can use the
    // default name again for each text.
    bool loadText(const std::string& text, const char* file = "p.json")
    {
        const std::string path = profilePath(file);
        std::ofstream(path, std::ios::binary) << text;
        return midiLoadProfile(path.c_str());
    }
};

// Binary mode keeps line ends as written, which the byte-for-byte comparisons need. A file that
// cannot be opened gives an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Sets one of each kind of entry, saves, and compares the whole file as text, so a change of
// spacing, key order or number of decimals fails as well.
TEST_F(MidiProfile, WrittenLayoutMatchesTheGoldenText)
{
    g_midiRelSensitivity = 0.02f;
    g_midiKnobBankCount = 1;
    snprintf(g_midiKnobBanks[0].name, MIDI_NAME_SIZE, "FREQ");
    for (int k = 0; k < 7; k++)
        g_midiKnobBanks[0].params[k] = "FREQ";
    // An unassigned knob is a null pointer in memory and an empty string in the file.
    g_midiKnobBanks[0].params[7] = nullptr;
    // A fader's index is its channel, so this entry is written with "ch": 2. The seven inactive
    // faders get no line in the golden text.
    g_midiFaders[2] = {"0:AMP", 0.0f, 3.0f, false, true};
    g_midiButtons[0] = {16, BTN_LAYER_TOGGLE, 0};
    // A negative code stands for a control change, so -20 is CC 20. The file stores the signed
    // code as it is.
    g_midiButtons[1] = {-20, BTN_PLAY_PAUSE, 0};
    g_midiButtonCount = 2;
    // The sensitivity does not go with the binding: ccBindings holds the target and range, while
    // 0.5 and the endless flag appear in the ccModes line for channel 1, CC 2.
    midiAddCC(1, 2, "0:SIZE", 0.01f, 5.0f, false, 0.5f);
    g_midiCCEndless[1][2] = true;
    // CC 16 has no binding but still gets a ccModes line, with the sensitivity of 0.1 that the
    // reset tables hold.
    midiSetCCRelative(0, 16, true);

    const std::string path = profilePath("golden.json");
    // The name holds quotes and a backslash: the file must escape them, while g_midiProfileName
    // keeps the plain characters.
    ASSERT_TRUE(midiSaveProfile(path.c_str(), "My \"Pad\"\\"));
    const char* golden = R"({
  "version": 1,
  "name": "My \"Pad\"\\",
  "relSensitivity": 0.020000,
  "knobCCs": [16, 17, 18, 19, 20, 21, 22, 23],
  "knobBankCurrent": 0,
  "knobBanks": [
    {"name": "FREQ", "params": ["FREQ", "FREQ", "FREQ", "FREQ", "FREQ", "FREQ", "FREQ", ""]}
  ],
  "faders": [
    {"ch": 2, "target": "0:AMP", "min": 0.000000, "max": 3.000000, "isLog": false}
  ],
  "buttons": [
    {"note": 16, "action": 1, "param": 0},
    {"note": -20, "action": 6, "param": 0}
  ],
  "ccBindings": [
    {"ch": 1, "cc": 2, "target": "0:SIZE", "min": 0.010000, "max": 5.000000}
  ],
  "ccModes": [
    {"ch": 0, "cc": 16, "relative": true, "endless": false, "sensitivity": 0.100000},
    {"ch": 1, "cc": 2, "relative": false, "endless": true, "sensitivity": 0.500000}
  ]
}
)";
    EXPECT_EQ(readFile(path), golden);
    EXPECT_STREQ(g_midiProfilePath, path.c_str());
    EXPECT_STREQ(g_midiProfileName, "My \"Pad\"\\");

    // Empty lists: banks and buttons close at once, the others keep a blank line.
    midiClearAllMappings();
    // midiClearAllMappings leaves the relative, endless and sensitivity tables alone, so they need
    // their own reset before ccModes can come out empty.
    midiResetControlTables();
    const std::string empty = midiProfileText("E");
    EXPECT_NE(empty.find("\"knobBanks\": [\n  ],\n  \"faders\": [\n\n  ],\n  \"buttons\": [\n  ],\n"
                         "  \"ccBindings\": [\n\n  ],\n  \"ccModes\": [\n\n  ]\n}\n"),
              std::string::npos)
        << empty;
}

// Copies the live tables, saves, wipes everything with midiTestReset and loads again, so whatever
// matches the copies afterwards came from the file.
TEST_F(MidiProfile, RoundTripRestoresTheMappings)
{
    // This layout is a useful start because it fills banks, buttons and faders and has a binding
    // too. The lines after it add what it lacks: a negative range, an endless control and a bank
    // other than the first.
    midiApplyProfile_APC40mk2();
    midiAddCC(3, 100, "-1:Hue", -0.5f, 0.5f, true, 0.25f);
    g_midiCCEndless[0][14] = true;
    g_midiKnobBankCurrent = 3;
    g_midiRelSensitivity = 0.05f;
    // The last knob moves to CC 99, which matters below: loading marks the knob CCs of channel 0
    // as known, so CC 99 becomes known even though it was not when the profile was saved.
    g_midiKnobCCs[7] = 99;
    const auto bindings = g_midiBindings;
    const auto entries = g_paramToMidiCC;
    MidiButton buttons[MIDI_MAX_BUTTONS];
    memcpy(buttons, g_midiButtons, sizeof(buttons));
    const int buttonCount = g_midiButtonCount;
    bool detected[16][128], relative[16][128], endless[16][128];
    float sens[16][128];
    memcpy(detected, g_midiCCModeDetected, sizeof(detected));
    memcpy(relative, g_midiCCRelative, sizeof(relative));
    memcpy(endless, g_midiCCEndless, sizeof(endless));
    memcpy(sens, g_midiCCSensitivity, sizeof(sens));

    const std::string path = profilePath("apc.json");
    ASSERT_TRUE(midiSaveProfile(path.c_str(), "APC"));
    midiTestReset(dir, 8);
    ASSERT_TRUE(midiLoadProfile(path.c_str()));

    EXPECT_STREQ(g_midiProfileName, "APC");
    EXPECT_FLOAT_EQ(g_midiRelSensitivity, 0.05f);
    EXPECT_EQ(g_midiKnobCCs[7], 99);
    EXPECT_EQ(g_midiKnobBankCount, 5);
    EXPECT_EQ(g_midiKnobBankCurrent, 3);
    EXPECT_STREQ(g_midiKnobBanks[3].name, "ALPHA");
    EXPECT_STREQ(g_midiKnobBanks[3].params[5], "A");
    ASSERT_EQ(g_midiBindings.size(), bindings.size());
    // Indexing a map inserts a default entry for a missing key, so a lost binding shows up as an
    // empty target. The size is compared first, before such an insert could change it.
    for (const auto& [key, b] : bindings) {
        EXPECT_EQ(g_midiBindings[key].target, b.target);
        EXPECT_FLOAT_EQ(g_midiBindings[key].min, b.min);
        EXPECT_FLOAT_EQ(g_midiBindings[key].max, b.max);
    }
    EXPECT_EQ(g_paramToMidiCC, entries);
    ASSERT_EQ(g_midiButtonCount, buttonCount);
    EXPECT_EQ(memcmp(buttons, g_midiButtons, sizeof(MidiButton) * (size_t)buttonCount), 0);
    for (int c = 0; c < MIDI_FADER_COUNT; c++) {
        EXPECT_TRUE(g_midiFaders[c].active);
        EXPECT_EQ(g_midiFaders[c].target, std::to_string(c) + ":AMP");
    }
    EXPECT_EQ(memcmp(relative, g_midiCCRelative, sizeof(relative)), 0);
    EXPECT_EQ(memcmp(endless, g_midiCCEndless, sizeof(endless)), 0);
    for (int c = 0; c < 16; c++)
        for (int cc = 0; cc < 128; cc++) {
            const bool knob0 = c == 0 && cc == 99; // knob CCs are marked known on load
            EXPECT_EQ(g_midiCCModeDetected[c][cc], detected[c][cc] || knob0) << c << ":" << cc;
            // Sensitivities are compared just for controls known before the save. The tolerance
            // covers the six decimals the file is written with.
            if (detected[c][cc]) {
                EXPECT_NEAR(g_midiCCSensitivity[c][cc], sens[c][cc], 1e-6f);
            }
        }

    // JSON any tool reads: names with control characters are escaped.
    ASSERT_TRUE(midiSaveProfile(path.c_str(), "Cue\r\x1b"));
    // The newlines of the layout itself are allowed. The cast matters where char is signed: bytes
    // from 0x80 up would otherwise be negative and fail the comparison.
    for (char c : readFile(path))
        EXPECT_TRUE((unsigned char)c >= 0x20 || c == '\n') << (int)c;
}

// Two kinds of bad input are told apart: text without a root object is refused and leaves the
// current profile alone, while an object with wrong or missing parts loads, with defaults or
// skipped entries in their place.
TEST_F(MidiProfile, MalformedFiles)
{
    // Files whose root is no object change nothing.
    midiApplyProfile_Vangoa();
    for (const char* text : {"", "[1, 2]", "nope", "   "}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(loadText(text));
        EXPECT_EQ(g_midiButtonCount, 28);
        EXPECT_STREQ(g_midiProfileName, "Vangoa 8K+8F");
    }
    EXPECT_FALSE(midiLoadProfile(profilePath("missing.json").c_str()));

    // The check is a plain function pointer, so the lambdas capture nothing and look at the global
    // tables directly.
    struct Row {
        const char* what;
        const char* text;
        void (*check)();
    };
    const Row rows[] = {
        {"empty object", "{}",
         [] {
             EXPECT_STREQ(g_midiProfileName, "Unnamed");
             EXPECT_FLOAT_EQ(g_midiRelSensitivity, 0.01f);
             EXPECT_EQ(g_midiKnobBankCurrent, 0);
             EXPECT_EQ(g_midiKnobCCs[0], 30) << "knob CCs stay";
             EXPECT_TRUE(g_midiBindings.empty());
             EXPECT_EQ(g_midiButtonCount, 0);
         }},
        {"name not a text", R"({"name": 5})", [] { EXPECT_STREQ(g_midiProfileName, "Unnamed"); }},
        {"faders out of range or without a number",
         R"({"faders": [{"ch": 9, "target": "0:AMP"}, {"ch": 2}, {"ch": "1", "target": "0:AMP"}]})",
         [] {
             for (const MidiFader& f : g_midiFaders)
                 EXPECT_FALSE(f.active);
             // The entry {"ch": 2} names a valid fader but no target, so the fader stays inactive
             // while its maximum reads 1.
             EXPECT_FLOAT_EQ(g_midiFaders[2].max, 1.0f);
         }},
        {"bindings without cc or with channel 16",
         R"({"ccBindings": [{"ch": 0, "target": "0:AMP"}, {"ch": 16, "cc": 1, "target": "0:AMP"},
             {"cc": 5, "target": "0:SIZE"}, {"ch": 1, "cc": 128, "target": "0:A"}]})",
         [] {
             // A binding's key is channel * 128 + CC. The entry without a channel counts as
             // channel 0 and gets key 5; the one without a CC, the one on channel 16 and the one
             // with CC 128 are dropped.
             ASSERT_EQ(g_midiBindings.size(), 1u);
             EXPECT_EQ(g_midiBindings[5].target, "0:SIZE");
             EXPECT_FLOAT_EQ(g_midiBindings[5].max, 1.0f);
         }},
        {"odd buttons take a slot each", R"({"buttons": [1, {}, {"note": 7, "action": 99}]})",
         [] {
             // The number 1 and the empty object each use up a slot with note -1, so later buttons
             // keep their place in the list. The unknown action 99 is stored unchanged.
             ASSERT_EQ(g_midiButtonCount, 3);
             EXPECT_EQ(g_midiButtons[0].note, -1);
             EXPECT_EQ(g_midiButtons[1].note, -1);
             EXPECT_EQ(g_midiButtons[2].action, 99);
         }},
        {"current bank past the banks", R"({"knobBankCurrent": 5, "knobBanks": [{"name": "A"}, {"name": "B"}]})",
         [] {
             EXPECT_EQ(g_midiKnobBankCount, 2);
             EXPECT_EQ(g_midiKnobBankCurrent, 0);
         }},
        {"negative current bank", R"({"knobBankCurrent": -3, "knobBanks": [{"name": "A"}]})",
         [] { EXPECT_EQ(g_midiKnobBankCurrent, 0); }},
        {"sensitivity beyond the setter's range", R"({"relSensitivity": 50})",
         [] { EXPECT_FLOAT_EQ(g_midiRelSensitivity, 0.2f); }},
        {"a short bank leaves no stale knobs", R"({"knobBanks": [{"name": "S", "params": ["SIZE", 3]}, "x"]})",
         [] {
             // The number 3 in params is no text and gives a null knob, as do the six places the
             // short list leaves out. The string "x" still counts as a second bank, with no name
             // and no knobs.
             ASSERT_EQ(g_midiKnobBankCount, 2);
             EXPECT_STREQ(g_midiKnobBanks[0].params[0], "SIZE");
             for (int k = 1; k < 8; k++)
                 EXPECT_EQ(g_midiKnobBanks[0].params[k], nullptr) << k;
             EXPECT_STREQ(g_midiKnobBanks[1].name, "");
             EXPECT_EQ(g_midiKnobBanks[1].params[0], nullptr);
         }},
        {"a file cut short keeps what it read", R"({"name": "Cut", "buttons": [{"note": 3)",
         [] {
             EXPECT_STREQ(g_midiProfileName, "Cut");
             EXPECT_EQ(g_midiButtonCount, 1);
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        midiTestReset(dir, 8);
        midiSetupMackieDefaults(); // every bank full, so stale knobs would show
        // CCs 30 to 37 differ from the 16 to 23 that midiTestReset sets, so the empty-object row
        // can tell knob CCs left alone from knob CCs put back to their defaults.
        for (int k = 0; k < 8; k++)
            g_midiKnobCCs[k] = 30 + k;
        ASSERT_TRUE(loadText(r.text));
        r.check();
    }

    // Seventy buttons go in and the first 64 are kept: notes 0 to 63 fill the list, and 64 to 69
    // are dropped without failing the load.
    std::string many = R"({"buttons": [)";
    for (int i = 0; i < 70; i++)
        many += std::string(i ? "," : "") + R"({"note": )" + std::to_string(i) + R"(, "action": 1})";
    many += "]}";
    ASSERT_TRUE(loadText(many));
    EXPECT_EQ(g_midiButtonCount, 64);
    EXPECT_EQ(g_midiButtons[63].note, 63);
}

// A save that fails must leave the file, the profile name and the profile path as they were, so
// that a performer does not lose the last good profile.
TEST_F(MidiProfile, FailedSaveKeepsTheOldFileAndState)
{
    const std::string path = profilePath("keep.json");
    ASSERT_TRUE(midiSaveProfile(path.c_str(), "Keep"));
    const std::string before = readFile(path);
    // Changes the live state after the first save, so the file would differ if the second save got
    // through. It also sets the name that must survive the failure.
    midiApplyProfile_BCR2000();
    std::filesystem::create_directory(path + ".tmp"); // the temporary file cannot be made
    EXPECT_FALSE(midiSaveProfile(path.c_str(), "Other"));
    EXPECT_EQ(readFile(path), before);
    EXPECT_STREQ(g_midiProfileName, "Behringer BCR2000");
    EXPECT_STREQ(g_midiProfilePath, path.c_str());
    EXPECT_FALSE(midiSaveProfile((dir.str() + "/no/such/folder/x.json").c_str(), "X"));
}

// The folder holds two profiles, a text file and a directory whose name ends in .json; the last
// two must not be listed.
TEST_F(MidiProfile, ScanListsJsonFilesAndSelectsTheCurrentOne)
{
    namespace fs = std::filesystem;
    const std::string d = midiGetProfileDir();
    std::ofstream(d + "Profile.JSON") << "{}";
    std::ofstream(d + "b.json") << "{}";
    std::ofstream(d + "c.txt") << "{}";
    fs::create_directory(d + "d.json");
    // The scan finds the selected entry by comparing paths with g_midiProfilePath, so the path
    // must be set before the scan and spelled just as the scan builds it.
    snprintf(g_midiProfilePath, sizeof(g_midiProfilePath), "%sb.json", d.c_str());
    midiScanProfiles();
    ASSERT_EQ(g_midiProfileCount, 2);
    EXPECT_STREQ(g_midiProfileList[0].name, "Profile.JSON") << "only the exact extension is removed";
    EXPECT_STREQ(g_midiProfileList[1].name, "b");
    EXPECT_EQ(g_midiProfileSelected, 1);
    EXPECT_EQ(std::string(g_midiProfileList[1].path), d + "b.json");
}

// ---------------------------------------------------------------------------
// Built-in layouts
// ---------------------------------------------------------------------------

TEST_F(MidiProfile, SevenLayoutsFillTheirTables)
{
    // The bindings column is checked against both maps: equal sizes mean that no two bindings of a
    // layout share a parameter path.
    struct Row {
        int row;
        const char* profileName;
        int mode;
        float relSensitivity;
        size_t bindings;
        int banks, buttons, faders;
    };
    const Row rows[] = {
        {0, "Vangoa 8K+8F", 1, 0.01f, 0, 5, 28, 8},          {1, "Hercules Inpulse 300", 2, 0.008f, 12, 0, 18, 0},
        {2, "Behringer BCR2000", 2, 0.008f, 36, 0, 28, 0},   {3, "Korg nanoKONTROL2", 1, 0.01f, 8, 5, 30, 0},
        {4, "Akai APC40 mk2", 1, 0.01f, 1, 5, 28, 8},        {5, "Novation Launch Control XL", 2, 0.01f, 32, 0, 16, 0},
        {6, "Arturia Beatstep Pro", 2, 0.01f, 16, 0, 16, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(MIDI_BUILTIN_LAYOUTS[r.row].shortName);
        midiTestReset(dir, 8);
        // Starts from the 30 buttons and 5 banks of the Mackie defaults, so a layout that fails to
        // clear what it does not use shows up in the counts.
        midiSetupMackieDefaults();
        midiAddCC(5, 5, "0:AMP", 0, 3, false, 1.0f); // replaced by every layout
        MIDI_BUILTIN_LAYOUTS[r.row].apply();
        EXPECT_STREQ(g_midiProfileName, r.profileName);
        EXPECT_EQ(g_midiControllerMode, r.mode);
        EXPECT_FLOAT_EQ(g_midiRelSensitivity, r.relSensitivity);
        EXPECT_EQ(g_midiBindings.size(), r.bindings);
        EXPECT_EQ(g_paramToMidiCC.size(), r.bindings) << "every binding has its own path";
        EXPECT_EQ(g_midiKnobBankCount, r.banks);
        EXPECT_EQ(g_midiButtonCount, r.buttons);
        int faders = 0;
        for (const MidiFader& f : g_midiFaders)
            faders += f.active;
        EXPECT_EQ(faders, r.faders);
        EXPECT_FALSE(g_midiCCModeDetected[5][5]);
        // Paths are case-sensitive, so a misspelled target in a layout table would resolve as not
        // valid and its control would do nothing.
        for (const auto& [key, b] : g_midiBindings)
            EXPECT_TRUE(resolveMidiParam(b.target).valid) << b.target;
    }
}

TEST_F(MidiProfile, LayoutEdgeCases)
{
    // Applied twice on purpose: the defaults replace the buttons and banks, so the counts stay at
    // 30 and 5 and do not double.
    midiSetupMackieDefaults();
    midiSetupMackieDefaults();
    EXPECT_EQ(g_midiButtonCount, 30);
    EXPECT_EQ(g_midiKnobBankCount, 5);

    // BCR2000: the third row's second encoder turns layer 1's rotation.
    midiApplyProfile_BCR2000();
    // One tick adds 0.008 * 6.2832, about 0.0503. From 6.26 that gives 6.3103, past the top, so
    // the angle comes round to about 0.0271.
    layers[1].rotation = 6.26f;
    midiFeed({cc(0, 18, 1)});
    EXPECT_NEAR(layers[1].rotation, 6.26f + 0.008f * 6.2832f - 6.2832f, 1e-4f);

    // nanoKONTROL2: a fader from 0 to 127 raises the amplitude by 3, clamped.
    midiApplyProfile_nanoKONTROL2();
    layers[3].amp = 1.0f;
    midiFeed({cc(0, 3, 127)});
    EXPECT_FLOAT_EQ(layers[3].amp, 3.0f);

    // APC40 mk2: note 41 is layer 4's toggle, listed before the solo row.
    midiApplyProfile_APC40mk2();
    const bool on = layers[4].enabled;
    midiFeed({{MIDI_MSG_NOTE_ON, 0, 41, 100}});
    EXPECT_NE(layers[4].enabled, on);
    // Only the first button entry with a matching code fires; had the solo entry for the same note
    // run as well, soloLayer would have changed.
    EXPECT_EQ(soloLayer, -1);

    // Launch Control XL, then DAW Mode: banks and buttons back, bindings kept.
    midiApplyProfile_LaunchControlXL();
    EXPECT_EQ(g_midiKnobBankCount, 0);
    midiSetupMackieDefaults();
    g_midiControllerMode = 1;
    EXPECT_EQ(g_midiKnobBankCount, 5);
    EXPECT_EQ(g_midiButtonCount, 30);
    // The 32 bindings of the Launch Control XL layout survive, because midiSetupMackieDefaults
    // does not clear bindings.
    EXPECT_EQ(g_midiBindings.size(), 32u);
}

TEST_F(MidiProfile, StartUpWithoutDevicesSetsUpTheDefaults)
{
    // midiInit with no device: the Mackie defaults, the scan, and on.
    g_midiInitialized = false;
    // midiTestReset has enabled the injection backend with an empty device list, so this start
    // finds no devices, whatever is plugged into the machine.
    midiInit();
    EXPECT_TRUE(g_midiInitialized);
    EXPECT_EQ(g_midiDeviceCount, 0);
    EXPECT_EQ(g_midiOpenDeviceIdx, -1);
    EXPECT_EQ(g_midiButtonCount, 30);
    EXPECT_EQ(g_midiChannelLayerBase[3], 24);
    EXPECT_TRUE(std::filesystem::is_directory(midiGetProfileDir()));
}

} // namespace
