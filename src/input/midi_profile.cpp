// Controller profile files "controllers/<name>.json": the whole MIDI mapping
// state, written by formatted printing and read through the JSON reader.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "input/midi.h"
#include "json/json.h"
#include "platform/platform.h"
#include "core/scene_io.h"

// Saves the MIDI mapping state as JSON, loads it back and lists the files in the profile folder.
// Saving builds the whole text in memory, writes it through a SafeFile and updates the current
// name and path once that has succeeded. Loading parses the text before it touches a table, then
// clears the mappings and refills them list by list. A successful save or load ends with a folder
// scan, which finds the selected entry by the current path, so the path has to be set before it.
char g_midiProfileName[128] = "Default (Mackie)";
char g_midiProfilePath[512];
bool g_midiProfileDirty = false;
MidiProfileEntry g_midiProfileList[MIDI_MAX_PROFILES];
int g_midiProfileCount = 0;
int g_midiProfileSelected = -1;

// Profiles are small; anything larger is not one.
static const long long PROFILE_MAX_BYTES = 4 * 1024 * 1024;

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

static void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
static void appendf(std::string& out, const char* fmt, ...)
{
    // Output beyond 255 characters is cut, so free text such as names and targets goes through
    // appendQuoted instead.
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the full text would have had: for 300 characters the buffer
    // holds 255, and those are appended. A negative return means an error and appends nothing.
    if (n > 0)
        out.append(buf, (size_t)n < sizeof(buf) ? (size_t)n : sizeof(buf) - 1);
}

// A quoted text, escaped as every JSON file of ours is.
static void appendQuoted(std::string& out, const char* s) { jsonAppendQuoted(out, s ? s : ""); }

static const char* boolText(bool b) { return b ? "true" : "false"; }
// JSON has no number for NaN or infinity, so a default takes their place.
static double finite(float v, float def) { return (double)sceneFinite(v, def); }

// Opens a list member; `first` tracks the comma between its elements.
static void listOpen(std::string& out, const char* key) { appendf(out, "  \"%s\": [\n", key); }
static void listElement(std::string& out, bool& first)
{
    // Commas go before every element but the first, so no list ends in one. A flag still true
    // after the loop means the list was empty, which is what listClose is told.
    if (!first)
        out += ",\n";
    first = false;
    out += "    ";
}
// An empty list of the kinds that keep a blank line gets one.
static void listClose(std::string& out, bool empty, bool blankWhenEmpty, bool last)
{
    if (!empty)
        out += "\n";
    else if (blankWhenEmpty)
        out += "\n";
    out += last ? "  ]\n" : "  ],\n";
}

// Writes the lists in a fixed order, with the CC bindings sorted by key because the map is. Bank
// and button counts are bounded by their array sizes, and fractions are printed with six decimals,
// so 0.008 becomes 0.008000.
std::string midiProfileText(const char* name)
{
    std::string out;
    out += "{\n";
    out += "  \"version\": 1,\n";
    out += "  \"name\": ";
    appendQuoted(out, name);
    out += ",\n";
    appendf(out, "  \"relSensitivity\": %f,\n", finite(g_midiRelSensitivity, 0.01f));
    appendf(out, "  \"knobCCs\": [%d, %d, %d, %d, %d, %d, %d, %d],\n", g_midiKnobCCs[0], g_midiKnobCCs[1],
            g_midiKnobCCs[2], g_midiKnobCCs[3], g_midiKnobCCs[4], g_midiKnobCCs[5], g_midiKnobCCs[6], g_midiKnobCCs[7]);
    appendf(out, "  \"knobBankCurrent\": %d,\n", g_midiKnobBankCurrent);

    bool first = true;
    listOpen(out, "knobBanks");
    for (int b = 0; b < g_midiKnobBankCount && b < MIDI_MAX_BANKS; b++) {
        listElement(out, first);
        out += "{\"name\": ";
        appendQuoted(out, g_midiKnobBanks[b].name);
        out += ", \"params\": [";
        for (int k = 0; k < 8; k++) {
            if (k)
                out += ", ";
            appendQuoted(out, g_midiKnobBanks[b].params[k] ? g_midiKnobBanks[b].params[k] : "");
        }
        out += "]}";
    }
    listClose(out, first, false, false);

    first = true;
    listOpen(out, "faders");
    for (int c = 0; c < MIDI_FADER_COUNT; c++) {
        const MidiFader& f = g_midiFaders[c];
        // Unused faders are left out; "ch" records the position in the table, so the others return
        // to their places on loading.
        if (!f.active)
            continue;
        listElement(out, first);
        appendf(out, "{\"ch\": %d, \"target\": ", c);
        appendQuoted(out, f.target.c_str());
        appendf(out, ", \"min\": %f, \"max\": %f, \"isLog\": %s}", finite(f.min, 0.0f), finite(f.max, 1.0f),
                boolText(f.isLog));
    }
    listClose(out, first, true, false);

    first = true;
    listOpen(out, "buttons");
    for (int i = 0; i < g_midiButtonCount && i < MIDI_MAX_BUTTONS; i++) {
        listElement(out, first);
        // The action is stored as its number, so reordering the ButtonAction values would change
        // what saved profiles do.
        appendf(out, "{\"note\": %d, \"action\": %d, \"param\": %d}", g_midiButtons[i].note, g_midiButtons[i].action,
                g_midiButtons[i].param);
    }
    listClose(out, first, false, false);

    first = true;
    listOpen(out, "ccBindings");
    for (const auto& [key, b] : g_midiBindings) {
        listElement(out, first);
        // Splits the key back into its parts: 141 is channel 1, CC 13.
        appendf(out, "{\"ch\": %d, \"cc\": %d, \"target\": ", key / 128, key % 128);
        appendQuoted(out, b.target.c_str());
        appendf(out, ", \"min\": %f, \"max\": %f}", finite(b.min, 0.0f), finite(b.max, 1.0f));
    }
    listClose(out, first, true, false);

    first = true;
    listOpen(out, "ccModes");
    for (int c = 0; c < 16; c++) {
        for (int cc = 0; cc < 128; cc++) {
            if (!g_midiCCModeDetected[c][cc])
                continue;
            listElement(out, first);
            appendf(out, "{\"ch\": %d, \"cc\": %d, \"relative\": %s, \"endless\": %s, \"sensitivity\": %f}", c, cc,
                    boolText(g_midiCCRelative[c][cc]), boolText(g_midiCCEndless[c][cc]),
                    finite(g_midiCCSensitivity[c][cc], 0.1f));
        }
    }
    listClose(out, first, true, true);
    out += "}\n";
    return out;
}

// The name, path and dirty flag change only after the commit, so a failed save leaves them as they
// were.
bool midiSaveProfile(const char* path, const char* name)
{
    const std::string text = midiProfileText(name);
    SafeFile f;
    if (!safeFileBegin(f, path, "MIDI")) {
        logError(LOG_CH_MIDI, "[MIDI] Save failed: %s\n", path);
        return false;
    }
    fwrite(text.data(), 1, text.size(), f.f);
    if (!safeFileCommit(f)) {
        logError(LOG_CH_MIDI, "[MIDI] Save failed: %s\n", path);
        return false;
    }
    snprintf(g_midiProfilePath, sizeof(g_midiProfilePath), "%s", path);
    // The name may be the current profile name itself.
    char copy[sizeof(g_midiProfileName)];
    // Formatting into g_midiProfileName while reading from it would be undefined, hence the detour
    // through a copy.
    snprintf(copy, sizeof(copy), "%s", name ? name : "");
    memcpy(g_midiProfileName, copy, sizeof(copy));
    g_midiProfileDirty = false;
    midiScanProfiles();
    logInfo(LOG_CH_MIDI, "[MIDI] Saved profile '%s' -> %s\n", g_midiProfileName, path);
    return true;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

static void readKnobBanks(const JsonNode* list)
{
    g_midiKnobBankCount = 0;
    if (!list || !list->isArray())
        return;
    int n = 0;
    for (size_t i = 0; i < list->items().size() && n < MIDI_MAX_BANKS; i++, n++) {
        const JsonNode& e = list->items()[i];
        MidiKnobBank& bank = g_midiKnobBanks[n];
        // Every knob starts empty: a bank listing fewer than eight names
        // keeps nothing of the bank that stood here before.
        bank.name[0] = '\0';
        for (const char*& p : bank.params)
            p = nullptr;
        std::string text;
        if (sceneReadText(e.get("name"), text))
            sceneCopyText(bank.name, sizeof(bank.name), text.c_str());
        const JsonNode* params = e.get("params");
        // A bank without a parameter list still counts and keeps its place, with all its knobs
        // empty.
        if (!params || !params->isArray())
            continue;
        for (int k = 0; k < 8 && k < (int)params->items().size(); k++) {
            if (!sceneReadText(&params->items()[(size_t)k], text))
                continue;
            // The bank holds bare pointers, while the text read here is reused and then destroyed,
            // so the name is copied into the pool. Bank 2, knob 3 uses row 8 * 2 + 3 = 19.
            char* slot = g_midiParamPool[8 * n + k];
            sceneCopyText(slot, MIDI_NAME_SIZE, text.c_str());
            bank.params[k] = slot;
        }
    }
    g_midiKnobBankCount = n;
}

static void readFaders(const JsonNode* list)
{
    if (!list || !list->isArray())
        return;
    for (const JsonNode& e : list->items()) {
        const JsonNode* ch = e.get("ch");
        if (!ch || ch->kind != JSON_NUMBER)
            continue;
        const int c = sceneReadInt(ch, -1);
        if (c < 0 || c >= MIDI_FADER_COUNT)
            continue;
        MidiFader& f = g_midiFaders[c];
        // Cleared first so that a missing target can't leave an old one behind; an empty target
        // makes the fader inactive.
        f.target.clear();
        sceneReadText(e.get("target"), f.target);
        f.min = e.f("min", 0.0f);
        f.max = e.f("max", 1.0f);
        f.isLog = e.b("isLog", false);
        f.active = !f.target.empty();
    }
}

static void readButtons(const JsonNode* list)
{
    g_midiButtonCount = 0;
    if (!list || !list->isArray())
        return;
    for (const JsonNode& e : list->items()) {
        if (g_midiButtonCount >= MIDI_MAX_BUTTONS)
            break;
        // Missing fields become note -1 and action 0, which is None and does nothing when run.
        // Entries past the table size are ignored.
        g_midiButtons[g_midiButtonCount++] = {e.i("note", -1), e.i("action", 0), e.i("param", 0)};
    }
}

// The "ch"/"cc" rule of the bindings and modes: false when out of range.
static bool readControl(const JsonNode& e, int* c, int* cc)
{
    // The CC number is required, while a missing channel means channel 0. The range check guards
    // the [16][128] tables and the key formula.
    const JsonNode* n = e.get("cc");
    if (!n || n->kind != JSON_NUMBER)
        return false;
    *cc = sceneReadInt(n, -1);
    *c = e.i("ch", 0);
    return *cc >= 0 && *cc <= 127 && *c >= 0 && *c <= 15;
}

static void readBindings(const JsonNode* list)
{
    if (!list || !list->isArray())
        return;
    for (const JsonNode& e : list->items()) {
        int c = 0, cc = 0;
        if (!readControl(e, &c, &cc))
            continue;
        std::string target;
        sceneReadText(e.get("target"), target);
        // Going through midiBindKey keeps the reverse map in step; if a CC is listed twice, the
        // later entry wins. This doesn't mark the CC as detected, which is left to ccModes and the
        // knob CCs.
        midiBindKey(c * 128 + cc, target, e.f("min", 0.0f), e.f("max", 1.0f));
    }
}

static void readModes(const JsonNode* list)
{
    if (!list || !list->isArray())
        return;
    for (const JsonNode& e : list->items()) {
        int c = 0, cc = 0;
        if (!readControl(e, &c, &cc))
            continue;
        g_midiCCModeDetected[c][cc] = true;
        g_midiCCRelative[c][cc] = e.b("relative", false);
        g_midiCCEndless[c][cc] = e.b("endless", false);
        g_midiCCSensitivity[c][cc] = e.f("sensitivity", 0.1f);
    }
}

bool midiLoadProfileText(const char* text, const char* path)
{
    JsonNode root = jsonParseText(text ? text : "");
    // Checked before anything is cleared, so text that doesn't parse to an object leaves the
    // current mapping in use.
    if (!root.isObject()) {
        logError(LOG_CH_MIDI, "[MIDI] Profile parse error: root not an object\n");
        return false;
    }
    midiClearAllMappings();
    // Clearing the mappings keeps the CC modes, so without this second call those of the previous
    // profile would remain. Passing true keeps the last values.
    midiResetControlTables(true);

    std::string name;
    if (!sceneReadText(root.get("name"), name))
        name = "Unnamed";
    sceneCopyText(g_midiProfileName, sizeof(g_midiProfileName), name.c_str());
    snprintf(g_midiProfilePath, sizeof(g_midiProfilePath), "%s", path ? path : "");

    // Bounded like the setter; a hand-made value cannot make knobs fly.
    midiSetRelativeSensitivity(root.f("relSensitivity", 0.01f));
    // Entries that are missing or not numbers keep the knob's present CC, as neither reset above
    // touches g_midiKnobCCs.
    if (const JsonNode* ccs = root.get("knobCCs"); ccs && ccs->isArray())
        for (int k = 0; k < 8 && k < (int)ccs->items().size(); k++)
            if (ccs->items()[(size_t)k].kind == JSON_NUMBER)
                g_midiKnobCCs[k] = sceneReadInt(&ccs->items()[(size_t)k], g_midiKnobCCs[k]);
    // Read before the banks but applied after them, when the count to check it against is known.
    const int current = root.i("knobBankCurrent", 0);
    readKnobBanks(root.get("knobBanks"));
    // Only a bank that exists can be current.
    g_midiKnobBankCurrent = current >= 0 && current < g_midiKnobBankCount ? current : 0;
    readFaders(root.get("faders"));
    readButtons(root.get("buttons"));
    readBindings(root.get("ccBindings"));
    readModes(root.get("ccModes"));
    // Knob CCs count as detected even without a ccModes entry, and are then absolute, the default.
    // A number outside 0 to 127 is skipped since it would index outside the table.
    for (int k = 0; k < 8; k++)
        if (g_midiKnobCCs[k] >= 0 && g_midiKnobCCs[k] <= 127)
            g_midiCCModeDetected[0][g_midiKnobCCs[k]] = true;

    g_midiProfileDirty = false;
    midiScanProfiles();
    logInfo(LOG_CH_MIDI, "[MIDI] Loaded profile '%s' from %s\n", g_midiProfileName, g_midiProfilePath);
    logInfo(LOG_CH_MIDI, "[MIDI]   %d banks | %d buttons | %d CC bindings\n", g_midiKnobBankCount, g_midiButtonCount,
            (int)g_midiBindings.size());
    return true;
}

bool midiLoadProfile(const char* path)
{
    std::string text;
    // Each failure is logged and returns before the mapping state is touched.
    switch (fileReadWhole(path, PROFILE_MAX_BYTES, text)) {
    case FILE_READ_OK: break;
    case FILE_READ_NO_FILE: logError(LOG_CH_MIDI, "[MIDI] Profile not found: %s\n", path); return false;
    case FILE_READ_BAD_SIZE: // empty or absurdly large: no object to read
        logError(LOG_CH_MIDI, "[MIDI] Profile parse error: root not an object\n");
        return false;
    default: logError(LOG_CH_MIDI, "[MIDI] Profile unreadable: %s\n", path); return false;
    }
    return midiLoadProfileText(text.c_str(), path);
}

// ---------------------------------------------------------------------------
// Scanning
// ---------------------------------------------------------------------------

void midiScanProfiles()
{
    g_midiProfileCount = 0;
    g_midiProfileSelected = -1;
    const std::string prefix = midiGetProfileDir();
    std::string folder = prefix;
    // The prefix is joined straight to the file names and so needs its trailing slash, but the
    // scan gets the folder without it. The size test keeps a lone "/" intact.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::vector<std::string> names = platformScanFolder(folder, "*.json");
    if (names.empty())
        return;
    for (const std::string& file : names) {
        if (g_midiProfileCount >= MIDI_MAX_PROFILES)
            break;
        MidiProfileEntry& e = g_midiProfileList[g_midiProfileCount];
        snprintf(e.path, sizeof(e.path), "%s%s", prefix.c_str(), file.c_str());
        std::string name = file;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0)
            name.resize(name.size() - 5);
        sceneCopyText(e.name, sizeof(e.name), name.c_str());
        // The paths are compared as text, so the entry is selected only if the current path is
        // spelled the same way, prefix included.
        if (strcmp(e.path, g_midiProfilePath) == 0)
            g_midiProfileSelected = g_midiProfileCount;
        g_midiProfileCount++;
    }
    logInfo(LOG_CH_MIDI, "[MIDI] Found %d controller profiles in %s\n", g_midiProfileCount, prefix.c_str());
}
