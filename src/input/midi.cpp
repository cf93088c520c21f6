// MIDI devices, the input queue and the per-frame processing of controller
// messages.
#include "input/midi.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/log.h"
#include "core/toast.h"
#include "state/layer_state.h"

// ---------------------------------------------------------------------------
// Devices and queue
// ---------------------------------------------------------------------------

char g_midiDeviceNames[MIDI_MAX_DEVICES][MIDI_DEVICE_NAME_SIZE];
int g_midiDeviceCount = 0;
HMIDIIN g_midiInHandle = nullptr;
int g_midiOpenDeviceIdx = -1;
bool g_midiInitialized = false;
MidiQueue g_midiQueue;
std::string g_midiChosenDevice;

static char s_profileDir[512];        // "controllers/" once first used
static bool s_profileDirMade = false; // the folder exists (or was tried)

bool midiQueuePush(const MidiMessage& m)
{
    // Only the producer moves writeIndex, so a relaxed load is enough here. The acquire load of
    // readIndex below makes sure the consumer has finished copying a slot before it is filled
    // again.
    const int w = g_midiQueue.writeIndex.load(std::memory_order_relaxed);
    const int next = (w + 1) % MIDI_QUEUE_SIZE;
    // One slot stays empty, so equal indices can only mean an empty ring.
    if (next == g_midiQueue.readIndex.load(std::memory_order_acquire))
        return false;
    g_midiQueue.slots[w] = m;
    // Published only after the slot is filled; the other order would let the main thread read a
    // half-written message.
    g_midiQueue.writeIndex.store(next, std::memory_order_seq_cst);
    return true;
}

bool midiQueuePop(MidiMessage* out)
{
    const int r = g_midiQueue.readIndex.load(std::memory_order_relaxed);
    if (r == g_midiQueue.writeIndex.load(std::memory_order_acquire))
        return false;
    *out = g_midiQueue.slots[r];
    // Advancing the index hands the slot back to the producer, so the copy has to be complete by
    // now.
    g_midiQueue.readIndex.store((r + 1) % MIDI_QUEUE_SIZE, std::memory_order_seq_cst);
    return true;
}

void midiInCallback(HMIDIIN, unsigned message, uintptr_t, uintptr_t param1, uintptr_t)
{
    if (message != MIM_DATA)
        return;
    // The short message is packed low byte first: 0x4007B2 gives status 0xB0, channel 2,
    // controller 7 and value 64.
    const int status = (int)(param1 & 0xF0);
    const int channel = (int)(param1 & 0x0F);
    const int d1 = (int)((param1 >> 8) & 0xFF);
    const int d2 = (int)((param1 >> 16) & 0xFF);
    MidiMessage m;
    switch (status) {
    case 0xB0: m = {MIDI_MSG_CC, channel, d1, d2}; break;
    // The bend has 14 bits, low seven first: d1 = 0 and d2 = 64 give 8192, the centre.
    case 0xE0: m = {MIDI_MSG_PITCHBEND, channel, 0, d1 + 128 * d2}; break;
    case 0x90:
        // By MIDI convention a note on with velocity 0 is a release, so it is queued as a note off
        // and cannot fire a button.
        m = d2 > 0 ? MidiMessage{MIDI_MSG_NOTE_ON, channel, d1, d2} : MidiMessage{MIDI_MSG_NOTE_OFF, channel, d1, 0};
        break;
    case 0x80: m = {MIDI_MSG_NOTE_OFF, channel, d1, 0}; break;
    default: return;
    }
    midiQueuePush(m);
}

void midiSanitizeFilename(const char* name, char* out)
{
    int n = 0;
    // Stopping at 255 leaves room for the terminator. A null name, or one made only of dropped
    // characters, gives an empty string, which midiOpenDevice tests before it builds a path.
    for (const char* p = name ? name : ""; *p && n < 255; p++) {
        const unsigned char c = (unsigned char)*p;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
            out[n++] = (char)c;
        else if (c == ' ')
            out[n++] = '_';
    }
    out[n] = '\0';
}

void midiSetProfileDir(const char* prefix)
{
    snprintf(s_profileDir, sizeof(s_profileDir), "%s", prefix ? prefix : "");
    // The new folder has not been created yet, so the next midiGetProfileDir call has to try. An
    // empty prefix brings back the default folder there.
    s_profileDirMade = false;
}

const char* midiGetProfileDir()
{
    if (!s_profileDir[0])
        snprintf(s_profileDir, sizeof(s_profileDir), "controllers/");
    if (!s_profileDirMade) {
        // Set before the attempt, so a folder that cannot be created is logged once and not at
        // every call.
        s_profileDirMade = true;
        std::error_code ec;
        std::filesystem::create_directories(s_profileDir, ec);
        if (ec)
            logError(LOG_CH_MIDI, "[MIDI] Cannot create the profile folder %s: %s\n", s_profileDir,
                     ec.message().c_str());
    }
    return s_profileDir;
}

void midiEnumerateDevices()
{
    const unsigned n = midiInGetNumDevs();
    g_midiDeviceCount = n < (unsigned)MIDI_MAX_DEVICES ? (int)n : MIDI_MAX_DEVICES;
    // A device whose query fails still gets an entry, such as "Device 3", so list positions keep
    // matching the driver's device numbers.
    for (int i = 0; i < g_midiDeviceCount; i++) {
        MIDIINCAPSA caps;
        if (midiInGetDevCapsA((unsigned)i, &caps, sizeof(caps)) == MMSYSERR_NOERROR)
            snprintf(g_midiDeviceNames[i], MIDI_DEVICE_NAME_SIZE, "%s", caps.szPname);
        else
            snprintf(g_midiDeviceNames[i], MIDI_DEVICE_NAME_SIZE, "Device %d", i);
    }
    logInfo(LOG_CH_MIDI, "[MIDI] Found %d input device(s)\n", g_midiDeviceCount);
    for (int i = 0; i < g_midiDeviceCount; i++)
        logInfo(LOG_CH_MIDI, "[MIDI]   %d: %s\n", i, g_midiDeviceNames[i]);
}

bool midiOpenDevice(int index)
{
    // The old device is closed before the index is checked, so a call with an invalid index also
    // ends with no device open.
    if (g_midiInHandle) {
        midiInStop(g_midiInHandle);
        midiInClose(g_midiInHandle);
        g_midiInHandle = nullptr;
        g_midiOpenDeviceIdx = -1;
        logInfo(LOG_CH_MIDI, "[MIDI] Closed previous device\n");
    }
    if (index < 0 || index >= g_midiDeviceCount) {
        logError(LOG_CH_MIDI, "[MIDI] Invalid device index: %d\n", index);
        return false;
    }
    MMRESULT r = midiInOpen(&g_midiInHandle, (unsigned)index, midiInCallback, 0, CALLBACK_FUNCTION);
    if (r != MMSYSERR_NOERROR) {
        char text[256];
        midiInGetErrorTextA(r, text, sizeof(text));
        logError(LOG_CH_MIDI, "[MIDI] Failed to open device %d: %s\n", index, text);
        // A non-null handle is what marks a device as open, here and in midiCloseDevice, so it
        // must not keep a value after a failed open.
        g_midiInHandle = nullptr;
        return false;
    }
    if (midiInStart(g_midiInHandle) != MMSYSERR_NOERROR) {
        logError(LOG_CH_MIDI, "[MIDI] Failed to start device %d\n", index);
        midiInClose(g_midiInHandle);
        g_midiInHandle = nullptr;
        return false;
    }
    // Set only once both open and start have succeeded; each failure path above leaves it at -1.
    g_midiOpenDeviceIdx = index;
    logInfo(LOG_CH_MIDI, "[MIDI] Opened: %s\n", g_midiDeviceNames[index]);
    NotifyF(NOTIFY_INFO, "MIDI: %s", g_midiDeviceNames[index]);

    // The state learned from the previous controller goes before the new profile is read. The path
    // is emptied too, because midiInit takes an empty path to mean that no profile was loaded.
    midiResetControlTables();
    g_midiProfilePath[0] = '\0';

    char safe[256];
    midiSanitizeFilename(g_midiDeviceNames[index], safe);
    if (!safe[0])
        return true;
    char path[512];
    snprintf(path, sizeof(path), "%s%s.json", midiGetProfileDir(), safe);
    std::error_code ec;
    // Looked up before the load, so a failed load can be told apart from a missing file. The
    // error_code form reports a file system failure without throwing.
    const bool exists = std::filesystem::exists(path, ec);
    if (midiLoadProfile(path))
        logInfo(LOG_CH_MIDI, "[MIDI] Auto-loaded profile for '%s'\n", g_midiDeviceNames[index]);
    else if (exists) // a device without a profile is normal; a broken one is not
        NotifyF(NOTIFY_ERROR, "MIDI profile could not be read: %s", path);
    // The result speaks for the device alone: a missing or unreadable profile does not make it
    // false.
    return true;
}

void midiCloseDevice()
{
    if (!g_midiInHandle)
        return;
    midiInStop(g_midiInHandle);
    midiInReset(g_midiInHandle);
    midiInClose(g_midiInHandle);
    g_midiInHandle = nullptr;
    g_midiOpenDeviceIdx = -1;
    logInfo(LOG_CH_MIDI, "[MIDI] Device closed\n");
}

bool midiChooseDevice(int index)
{
    if (index < 0) {
        midiCloseDevice();
        g_midiChosenDevice.clear();
        return true;
    }
    if (!midiOpenDevice(index))
        return false;
    // Stored only after a successful open, so a failed choice keeps the earlier name. The name is
    // kept and not the index, which can change when devices are plugged in or removed.
    g_midiChosenDevice = g_midiDeviceNames[index];
    return true;
}

// Index of the listed device named `name`, -1 when it is not listed.
static int deviceIndexOf(const std::string& name)
{
    // When two devices share a name, the first in driver order is found.
    for (int i = 0; i < g_midiDeviceCount; i++)
        if (name == g_midiDeviceNames[i])
            return i;
    return -1;
}

void midiInit()
{
    midiEnumerateDevices();
    // Each channel starts eight layers after the one before: in DAW mode knob 2 on channel 1
    // addresses layer 10.
    for (int c = 0; c < 16; c++)
        g_midiChannelLayerBase[c] = 8 * c;
    // Done before the device is opened, so faders set up while its profile loads are not switched
    // off again.
    for (MidiFader& f : g_midiFaders)
        f.active = false;
    // The device chosen last, when it is connected; else the first one (the
    // choice stays for the next start).
    int device = g_midiDeviceCount > 0 ? 0 : -1;
    if (!g_midiChosenDevice.empty()) {
        const int chosen = deviceIndexOf(g_midiChosenDevice);
        if (chosen >= 0)
            device = chosen;
        else
            logWarn(LOG_CH_MIDI, "[MIDI] Last chosen device '%s' is not connected\n", g_midiChosenDevice.c_str());
    }
    if (device >= 0)
        midiOpenDevice(device);
    // Also reached with no device, or when the open failed: the path is then still empty unless
    // something set it earlier.
    if (!g_midiProfilePath[0])
        midiSetupMackieDefaults();
    midiScanProfiles();
    // Set last: midiProcess leaves queued messages alone until the setup is complete.
    g_midiInitialized = true;
}

void midiShutdown()
{
    midiCloseDevice();
    g_midiInitialized = false;
}

// ---------------------------------------------------------------------------
// Processing
// ---------------------------------------------------------------------------

float g_midiActivity = 0.0f;
char g_midiLastDesc[64];
int g_midiLastCC = -1;
int g_midiLastValue = -1;
bool g_midiMonitorEnabled = true;
MidiMonitorEntry g_midiMonitor[MIDI_MONITOR_SIZE];
int g_midiMonitorHead = 0;
int g_midiMonitorCount = 0;
float g_midiMonitorTime = 0.0f;
bool g_midiDebugLog = false;

// Ranges of about 1, 2 pi and 8 pi wrap around.
static bool wrapsUnit(float R) { return R > 0.9f && R < 1.1f; }
// Both 0..2 pi and -pi..pi have a width of about 6.283 and pass.
static bool wrapsAngle(float R) { return R > 6.0f && R < 7.0f; }
static bool wraps8Pi(float R) { return R > 25.0f && R < 26.0f; }

// Brings x into the wrapping range min..max of width R: subtracts R while x
// is above max (or at it, when atMaxWraps), then adds R while below min. A
// value far outside (typed in, or from a file) is first folded in one step,
// so the loops stay short.
static float wrapRange(float x, float min, float max, float R, bool atMaxWraps, bool* wrapped)
{
    // Infinity would keep the loops below running forever, since subtracting R does not change it,
    // and NaN would pass through them into the parameter.
    if (!std::isfinite(x))
        return min;
    // For 0..1, x = 50.25 becomes 0.25 in one step. fmod keeps the sign of its argument, so a
    // value from far below can still land under min; the second loop then lifts it by R.
    if (x > max + 8.0f * R || x < min - 8.0f * R) {
        x = min + std::fmod(x - min, R);
        *wrapped = true;
    }
    // For 0..1, x = 1 becomes 0 when atMaxWraps is set and stays 1 otherwise. Relative knobs set
    // it, because both ends are the same point of the cycle; absolute knobs do not, so they can
    // rest at max.
    while (atMaxWraps ? x >= max : x > max) {
        x -= R;
        *wrapped = true;
    }
    while (x < min) {
        x += R;
        *wrapped = true;
    }
    return x;
}

float applyRelativeCC(int value, float current, float min, float max, bool isLog)
{
    const float s = g_midiRelSensitivity;
    const float R = max - min;
    // The low six bits hold the number of ticks and bit 6 the direction: 3 means +3, 67 means -3.
    // Values 0 and 64 carry no movement and return current as it is, without clamping.
    int d = value & 63;
    if (value & 64)
        d = -d;
    if (d == 0)
        return current;
    if (isLog && min > 0.0f && max > 0.0f) {
        // Log parameters are scaled, not shifted: with s = 0.05, two ticks up multiply by 1.1 and
        // two down by 0.9. A large downward step could make the factor zero or negative, so it is
        // held at 0.001 and the value keeps its sign.
        float factor = s * (float)d + 1.0f;
        if (factor <= 0.0f)
            factor = 0.001f;
        const float r = current * factor;
        return r < min ? min : (r > max ? max : r);
    }
    float step;
    bool wrap;
    if (wrapsAngle(R) || wraps8Pi(R)) {
        step = s * R * (float)d;
        wrap = true;
    } else if (R < 10.0f) {
        // Ranges below 10 get finer steps: with s = 0.1 and R = 2 one tick moves 0.04, where the
        // linear formula would give 0.2. At R = 10 the two formulas meet, so there is no jump
        // between the cases.
        step = s * (R / 10.0f) * R * (float)d;
        wrap = wrapsUnit(R);
    } else {
        step = s * R * (float)d;
        wrap = false;
    }
    float result = current + step;
    bool wrapped = false;
    // Cyclic ranges continue past their ends; the others stop at min or max.
    if (wrap)
        result = wrapRange(result, min, max, R, true, &wrapped);
    else
        result = result < min ? min : (result > max ? max : result);
    if (wrapsAngle(R) && g_midiDebugLog)
        logInfo(LOG_CH_MIDI, "[ROT] delta=%d step=%.4f (%.2f deg/tick) -> result=%.3f (%.1f deg) %s\n", d, step,
                step * 57.2958f, result, result * 57.2958f, wrapped ? "<<<WRAPPED>>>" : "");
    return result;
}

// 10^(lg min + (lg max - lg min) * t), in double precision.
static float logMap(float min, float max, float t)
{
    // Equal travel gives equal ratios: min 10, max 1000 and t = 0.5 give 100. Both limits must be
    // above zero, which the callers check before choosing this mapping.
    const double lmin = std::log10((double)min), lmax = std::log10((double)max);
    return (float)std::pow(10.0, lmin + (lmax - lmin) * (double)t);
}

// Absolute knob: moves the parameter by the change of the knob's position.
static float applyAbsoluteCC(int c, int cc, int v, float cur, float min, float max, bool isLog)
{
    const float R = max - min;
    const float s = g_midiCCSensitivity[c][cc];
    // Only the difference to the previous position counts, so a parameter changed elsewhere does
    // not jump to where the knob stands.
    const int last = g_midiCCLastValue[c][cc];
    const float t = (float)v / 127.0f, tl = (float)last / 127.0f;
    float d;
    const bool logMapped = isLog && min > 0.0f && max > 0.0f;
    // The change is taken between two points on the log curve, so the same turn moves the
    // parameter further near the top of the knob.
    if (logMapped)
        d = logMap(min, max, t) - logMap(min, max, tl);
    else
        d = (t * R + min) - (tl * R + min);
    float result;
    const bool wrapping = !isLog && g_midiCCEndless[c][cc] && (wrapsUnit(R) || wrapsAngle(R) || wraps8Pi(R));
    if (!wrapping) {
        // On 0..1, a turn from 60 to 70 gives d of about 0.079; with sensitivity 0.1 the parameter
        // moves by about 0.0079.
        result = cur + s * d;
        result = result < min ? min : (result > max ? max : result);
    } else {
        // An endless knob jumps between 127 and 0 when it passes its end. On 0..1, going from 120
        // to 5 gives d of about -0.906; adding R turns that into a small step of +0.094. The next
        // case does the same for the other direction.
        if (last > 100 && v <= 26)
            result = (d + R) * s + cur;
        else if (last <= 26 && v > 100)
            result = (d - R) * s + cur;
        else
            result = d * s + cur;
        bool wrapped = false;
        result = wrapRange(result, min, max, R, false, &wrapped);
    }
    // Stored after d is computed, and also when the result was clamped, so the next message
    // measures from the knob's real position.
    g_midiCCLastValue[c][cc] = v;
    return result;
}

static const char* actionName(int action)
{
    return action >= 0 && action < BTN_ACTION_COUNT ? g_btnActionNames[action] : "?";
}

static int findButton(int code)
{
    // Notes are stored as positive codes and controllers as negative ones, so one table serves
    // both; the first match wins.
    for (int i = 0; i < g_midiButtonCount; i++)
        if (g_midiButtons[i].note == code)
            return i;
    return -1;
}

// Serves an armed button learn with code (a note, or -cc). The log lines
// name CC buttons by their controller number.
static void learnButton(int code, bool isCC)
{
    const int shown = isCC ? -code : code;
    const char* kind = isCC ? "CC" : "";
    int i = findButton(code);
    // A code already in the table has its entry overwritten, so learning a button again does not
    // add a second entry that findButton would never reach.
    if (i >= 0) {
        g_midiButtons[i].action = g_midiButtonLearnAction;
        g_midiButtons[i].param = g_midiButtonLearnParam;
        logInfo(LOG_CH_MIDI, "[MIDI] Button %s%d reassigned to %s (param: %d)\n", kind, shown,
                actionName(g_midiButtonLearnAction), g_midiButtonLearnParam);
    } else if (g_midiButtonCount < MIDI_MAX_BUTTONS) {
        g_midiButtons[g_midiButtonCount++] = {code, g_midiButtonLearnAction, g_midiButtonLearnParam};
        logInfo(LOG_CH_MIDI, "[MIDI] Button %s%d learned: %s (param: %d)\n", kind, shown,
                actionName(g_midiButtonLearnAction), g_midiButtonLearnParam);
    }
    // Learning ends here even when the table was full and nothing was stored.
    g_midiButtonLearnMode = false;
}

static void fireButton(int code)
{
    int i = findButton(code);
    if (i >= 0)
        executeButtonAction((ButtonAction)g_midiButtons[i].action, g_midiButtons[i].param);
}

static const char* DAW_LEARN_WARNING = "[MIDI] Warning: MIDI Learn disabled in DAW mode. Switch to User Mode first.\n";

static void disarmLearn()
{
    g_midiLearnMode = false;
    g_midiLearnTarget.clear();
}

static void handleCC(int c, int cc, int v)
{
    snprintf(g_midiLastDesc, sizeof(g_midiLastDesc), "CC%d = %d ch%d", cc, v, c);
    g_midiLastCC = cc;
    g_midiLastValue = v;

    // An armed button learn consumes the message: it neither fires a button nor moves a parameter.
    if (g_midiButtonLearnMode) {
        logInfo(LOG_CH_MIDI, "[MIDI DEBUG] Button learn active, received CC%d value=%d\n", cc, v);
        learnButton(-cc, true);
        logInfo(LOG_CH_MIDI, "[MIDI] Button learn mode disabled\n");
        return;
    }
    // Value 0 counts as the release and fires nothing. Handling then goes on, so one controller
    // can fire a button and drive a parameter with the same message.
    if (v > 0)
        fireButton(-cc);

    // The first message of a controller on a channel decides its kind: 0 and 64 make it absolute,
    // other values relative. While the flag is set, later messages skip this step.
    if (!g_midiCCModeDetected[c][cc]) {
        g_midiCCModeDetected[c][cc] = true;
        if ((v >= 1 && v <= 63) || v >= 65) {
            g_midiCCRelative[c][cc] = true;
            logInfo(LOG_CH_MIDI, "[MIDI] ch%d CC%d auto-detected Relative (value: %d = %s mag %d)\n", c, cc, v,
                    v <= 63 ? "CW" : "CCW", v & 63);
        } else {
            g_midiCCRelative[c][cc] = false;
            logInfo(LOG_CH_MIDI, "[MIDI] ch%d CC%d auto-detected Absolute (value: %d)\n", c, cc, v);
        }
    }

    if (g_midiLearnMode && !g_midiLearnTarget.empty()) {
        if (g_midiControllerMode == 1) {
            logWarn(LOG_CH_MIDI, "%s", DAW_LEARN_WARNING);
        } else {
            MidiParamRef r = resolveMidiParam(g_midiLearnTarget);
            if (r.valid) {
                // Channel and controller form one key, the same one the lookup at the end uses:
                // channel 2, CC 7 gives 263.
                midiBindKey(c * 128 + cc, g_midiLearnTarget, r.min, r.max);
                g_midiCCModeDetected[c][cc] = true;
                logInfo(LOG_CH_MIDI, "[MIDI] Learned: ch%d CC%d -> %s\n", c, cc, g_midiLearnTarget.c_str());
            }
        }
        // The learn ends after one message even when the target did not resolve or DAW mode
        // refused it, and that message moves no parameter.
        disarmLearn();
        return;
    }

    // In DAW mode the knob banks come before the bindings. A controller listed in g_midiKnobCCs is
    // finished here even when its layer or parameter name is missing; only other controllers go on
    // to the binding lookup.
    if (g_midiControllerMode == 1 && g_midiKnobBankCount > 0) {
        for (int i = 0; i < 8; i++) {
            if (g_midiKnobCCs[i] != cc)
                continue;
            const int layer = i + g_midiChannelLayerBase[c];
            if (layer >= layerCount)
                return;
            int bank = g_midiKnobBankCurrent;
            // A bank number outside the list falls back to the first bank, which exists because
            // the count was checked above.
            if (bank < 0 || bank >= g_midiKnobBankCount)
                bank = 0;
            const char* name = g_midiKnobBanks[bank].params[i];
            if (!name || !name[0])
                return;
            char path[64];
            snprintf(path, sizeof(path), "%d:%s", layer, name);
            MidiParamRef r = resolveMidiParam(path);
            // Bank knobs are read as relative whatever kind was detected for them, and they use
            // the parameter's own range.
            if (r.valid)
                applyMidiParam(path, applyRelativeCC(v, *r.value, r.min, r.max, r.isLog));
            return;
        }
    }

    auto it = g_midiBindings.find(c * 128 + cc);
    if (it == g_midiBindings.end())
        return;
    const MidiBinding& b = it->second;
    MidiParamRef r = resolveMidiParam(b.target);
    if (!r.valid)
        return;
    const float cur = *r.value;
    float result;
    // The range comes from the binding and can be narrower than the parameter's own, while the log
    // flag comes from the parameter. applyMidiParam does not clamp, so these two functions are
    // what keeps the result within that range.
    if (g_midiCCRelative[c][cc])
        result = applyRelativeCC(v, cur, b.min, b.max, r.isLog);
    else
        result = applyAbsoluteCC(c, cc, v, cur, b.min, b.max, r.isLog);
    applyMidiParam(b.target, result);
}

static void handlePitchBend(int c, int v)
{
    snprintf(g_midiLastDesc, sizeof(g_midiLastDesc), "PB ch%d = %d", c, v);
    if (g_midiLearnMode && !g_midiLearnTarget.empty()) {
        if (g_midiControllerMode == 1) {
            logWarn(LOG_CH_MIDI, "%s", DAW_LEARN_WARNING);
        } else {
            MidiParamRef r = resolveMidiParam(g_midiLearnTarget);
            // There are eight fader slots, so a bend on channels 8 to 15 cannot be learned, though
            // it still ends the learn.
            if (r.valid && c <= 7) {
                g_midiFaders[c] = {g_midiLearnTarget, r.min, r.max, r.isLog, true};
                logInfo(LOG_CH_MIDI, "[MIDI] Learned fader ch%d -> %s (User Mode)\n", c, g_midiLearnTarget.c_str());
            }
        }
        disarmLearn();
        return;
    }
    if (c > 7 || !g_midiFaders[c].active)
        return;
    const MidiFader& f = g_midiFaders[c];
    // 16383 is the largest 14-bit value, so the ends of the fader reach min and max exactly.
    // Unlike a knob, the fader sets the parameter from its position, without regard to the current
    // value.
    const float t = (float)v / 16383.0f;
    const float value = (f.isLog && f.min > 0.0f && f.max > 0.0f) ? logMap(f.min, f.max, t)
                                                                  : f.min + (f.max - f.min) * t;
    applyMidiParam(f.target, value);
}

static void handleNoteOn(int c, int n, int vel)
{
    snprintf(g_midiLastDesc, sizeof(g_midiLastDesc), "Note %d ON (vel %d) ch%d", n, vel, c);
    // The note that teaches a button does not also trigger it.
    if (g_midiButtonLearnMode) {
        learnButton(n, false);
        return;
    }
    fireButton(n);
}

static MidiInputHook s_inputHook = nullptr;

void midiSetInputHook(MidiInputHook hook) { s_inputHook = hook; }

void midiProcess()
{
    if (!g_midiInitialized)
        return;
    // Applied once per call, not per message: after 60 calls without input less than one percent
    // is left.
    g_midiActivity *= 0.92f;
    // Time is counted in calls at an assumed 60 per second, so monitor times stretch when frames
    // run slower.
    g_midiMonitorTime += 1.0f / 60.0f;
    MidiMessage m;
    bool first = true;
    while (midiQueuePop(&m)) {
        // Runs at most once per call, and only when a message is waiting. It comes before the
        // message is handled, so changes are applied to the state the hook leaves behind.
        if (first && s_inputHook)
            s_inputHook();
        first = false;
        g_midiActivity = 1.0f;
        if (g_midiMonitorEnabled) {
            // Recorded before the range checks below, so the monitor also shows messages that are
            // then skipped. When the ring is full, the oldest entry is overwritten.
            g_midiMonitor[g_midiMonitorHead] = {m.type, m.channel, m.data1, m.data2, g_midiMonitorTime};
            g_midiMonitorHead = (g_midiMonitorHead + 1) % MIDI_MONITOR_SIZE;
            if (g_midiMonitorCount < MIDI_MONITOR_SIZE)
                g_midiMonitorCount++;
        }
        // The device layer only queues valid numbers; a message from
        // elsewhere is checked before it indexes a table.
        if (m.channel < 0 || m.channel > 15 || m.data1 < 0 || m.data1 > 127)
            continue;
        switch (m.type) {
        case MIDI_MSG_CC:
            // A controller value has to fit in seven bits because the knob code builds on that
            // range. A bend value indexes no table and is passed on as it is.
            if (m.data2 >= 0 && m.data2 <= 127)
                handleCC(m.channel, m.data1, m.data2);
            break;
        case MIDI_MSG_PITCHBEND: handlePitchBend(m.channel, m.data2); break;
        case MIDI_MSG_NOTE_ON: handleNoteOn(m.channel, m.data1, m.data2); break;
        case MIDI_MSG_NOTE_OFF:
            // A release only updates the description; button actions fire on the press.
            snprintf(g_midiLastDesc, sizeof(g_midiLastDesc), "Note %d OFF ch%d", m.data1, m.channel);
            break;
        default: break;
        }
    }
}
