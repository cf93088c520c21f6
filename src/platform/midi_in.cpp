// MIDI input devices over RtMidi (ALSA sequencer), plus the injection
// backend of the tests.
#include "platform/midi_in.h"

#include <alsa/asoundlib.h>

#include <RtMidi.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Byte-stream decoding
// ---------------------------------------------------------------------------

// Data bytes that follow a channel status byte.
static int channelDataCount(uint8_t status)
{
    // The mask drops the channel, so 0xC5 (program change, channel 6) counts as 0xC0.
    // midiParseByte asks only while a channel status is kept, never for a SysEx or system common
    // byte.
    switch (status & 0xF0) {
    case 0xC0: // program change
    case 0xD0: // channel pressure
        return 1;
    default: return 2;
    }
}

// Feeds one byte to the parser and returns true only for the byte that completes a channel
// message. The status goes in the low byte of packed, then the data: 90 3C 40 returns false twice,
// then true with 0x00403C90. When the result is false, packed is left untouched.
bool midiParseByte(MidiByteParser& p, uint8_t byte, uint32_t* packed)
{
    // This comes before the status test because a clock byte may fall inside a message: 90 3C F8
    // 40 must still give the same note.
    if (byte >= 0xF8) // real-time: stands alone, never disturbs the stream
        return false;
    if (byte & 0x80) {
        // Any other status byte drops a half-received message, so its data cannot mix with the new
        // one's.
        p.have = 0;
        if (byte == 0xF0) {
            p.sysex = true;
            p.status = 0;
        } else if (byte >= 0xF1) { // system common (0xF7 ends a SysEx): clears running status
            p.sysex = false;
            p.status = 0;
        } else {
            p.sysex = false;
            p.status = byte;
        }
        return false;
    }
    // Data with no channel status to belong to, such as the body of a SysEx, is skipped until the
    // next channel status.
    if (p.sysex || p.status == 0)
        return false;
    // have is 0 or 1 here, since it goes back to 0 with each finished message and none needs more
    // than two data bytes.
    p.data[p.have++] = byte;
    if (p.have < channelDataCount(p.status))
        return false;
    // A message with one data byte leaves the third byte zero: C0 05 packs to 0x000005C0.
    const uint32_t d2 = p.have > 1 ? p.data[1] : 0;
    *packed = (uint32_t)p.status | ((uint32_t)p.data[0] << 8) | (d2 << 16);
    // The status is kept, so 90 3C 40 3E 40 yields two note messages.
    p.have = 0; // running status: the next data byte starts a new message
    return true;
}

// ---------------------------------------------------------------------------
// Devices
// ---------------------------------------------------------------------------

struct MidiInDevice {
    unsigned id = 0;       // device index at open time
    bool injected = false; // a virtual device of the injection backend
    MidiInProc callback = nullptr;
    uintptr_t instance = 0;
    // The gate between the control calls and the delivering thread: midiInStart opens it with a
    // release store and deliver reads it with an acquire load.
    std::atomic<bool> started{false};
    MidiByteParser parser;        // touched only by the delivering thread
    std::unique_ptr<RtMidiIn> rt; // real devices
};

// Delivers the bytes of one stream to the device's callback.
static void deliver(MidiInDevice* d, const uint8_t* bytes, size_t n)
{
    // The parser also runs while the device is stopped, so its running status stays in step with
    // the stream. Only the finished messages are discarded until midiInStart.
    for (size_t i = 0; i < n; i++) {
        uint32_t packed = 0;
        if (midiParseByte(d->parser, bytes[i], &packed) && d->started.load(std::memory_order_acquire))
            d->callback(d, MIM_DATA, d->instance, packed, 0);
    }
}

// ---- port names -------------------------------------------------------------

// "Client:Port 20:0" -> "Client:Port".
static std::string stableName(std::string name)
{
    // Cuts the tail only when it is digits, one colon, digits. "Pad:MIDI 1 20:0" becomes "Pad:MIDI
    // 1", while "Pad:MIDI 1" stays whole because its tail "1" has no colon.
    size_t sp = name.find_last_of(' ');
    if (sp != std::string::npos) {
        const std::string tail = name.substr(sp + 1);
        size_t colon = tail.find(':');
        bool numbers = colon != std::string::npos && colon > 0 && colon + 1 < tail.size();
        for (size_t i = 0; numbers && i < tail.size(); i++)
            if (i != colon && !isdigit((unsigned char)tail[i]))
                numbers = false;
        if (numbers)
            name.erase(sp);
    }
    return name;
}

// The client number of "Client:Port 14:0", -1 when the name carries none.
static int clientNumber(const std::string& name)
{
    // stableName shortens the name to exactly sp characters only when it found a numeric tail, so
    // any other length means there is no client number to read.
    size_t sp = name.find_last_of(' ');
    if (sp == std::string::npos || stableName(name).size() != sp)
        return -1;
    // atoi stops at the colon, so "14:0" gives 14.
    return atoi(name.c_str() + sp + 1);
}

bool midiPortIsSystemPort(const char* portName)
{
    if (!portName)
        return false;
    const std::string name = portName;
    if (clientNumber(name) == 0) // the system client: timer and announcements
        return true;
    // The kernel's loop-back client (snd-seq-dummy) lists one or more ports
    // under the client name "Midi Through"; it echoes what others send to it.
    static const char THROUGH[] = "Midi Through:";
    // Compares the prefix with its colon but without the terminating zero, so a client whose name
    // merely begins with these words does not match.
    return name.compare(0, sizeof(THROUGH) - 1, THROUGH) == 0;
}

// ---- injection backend ----------------------------------------------------

namespace {
struct InjectState {
    std::mutex lock; // guards everything below
    bool enabled = false;
    std::vector<std::string> names;  // listed ports, as devices name them
    // These pointers do not own the devices. midiInClose takes a device out under the lock before
    // deleting it, so midiInInject cannot reach a freed one.
    std::vector<MidiInDevice*> open; // open virtual devices
    bool failOpen = false, failStart = false;
};
InjectState& inject()
{
    static InjectState s;
    return s;
}
} // namespace

// Applies the same filter and name trimming as the real backend, so ids count only the ports that
// remain: "System:Timer 0:0" followed by "Pad:MIDI 1 20:0" gives a single device 0 named "Pad:MIDI
// 1". A null name is listed as an empty one.
void midiInInjectEnable(const char* const* names, int count)
{
    InjectState& s = inject();
    std::lock_guard<std::mutex> g(s.lock);
    s.enabled = true;
    s.names.clear();
    for (int i = 0; i < count; i++) {
        const char* name = names[i] ? names[i] : "";
        if (!midiPortIsSystemPort(name))
            s.names.push_back(stableName(name));
    }
    s.failOpen = s.failStart = false;
}

// Devices already open stay in the open list, so they can still receive injected bytes and be
// closed afterwards.
void midiInInjectDisable()
{
    InjectState& s = inject();
    std::lock_guard<std::mutex> g(s.lock);
    s.enabled = false;
    s.names.clear();
    s.failOpen = s.failStart = false;
}

void midiInInjectFail(bool failOpen, bool failStart)
{
    InjectState& s = inject();
    std::lock_guard<std::mutex> g(s.lock);
    s.failOpen = failOpen;
    s.failStart = failStart;
}

// Runs the device's callback on the calling thread with the lock held. The mutex is not recursive,
// so that callback must not call anything here that takes the lock, such as midiInGetNumDevs or
// midiInClose on an injected device. True means an open device has this id, even if it is stopped
// and the messages were dropped.
bool midiInInject(unsigned id, const uint8_t* bytes, size_t count)
{
    InjectState& s = inject();
    std::lock_guard<std::mutex> g(s.lock);
    for (MidiInDevice* d : s.open) {
        if (d->id == id) {
            deliver(d, bytes, count);
            return true;
        }
    }
    return false;
}

static bool injectEnabled()
{
    InjectState& s = inject();
    std::lock_guard<std::mutex> g(s.lock);
    return s.enabled;
}

// ---- ALSA sequencer through RtMidi -----------------------------------------

static bool g_driverAvailable = true;

// Probes the sequencer before RtMidi does, so a machine without one gives a
// single clear log line instead of an exception.
static bool sequencerPresent()
{
    snd_seq_t* seq = nullptr;
    int err = snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK);
    if (err < 0) {
        // Logs only when the state turns from available to unavailable, so repeated polling
        // without a sequencer does not flood the log. A later success sets the flag again.
        if (g_driverAvailable)
            printf("[MIDI] MIDI input unavailable: cannot open the ALSA sequencer (%s)\n", snd_strerror(err));
        g_driverAvailable = false;
        return false;
    }
    snd_seq_close(seq);
    g_driverAvailable = true;
    return true;
}

static std::unique_ptr<RtMidiIn> makeClient()
{
    if (!sequencerPresent())
        return nullptr;
    try {
        return std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, "KESTA", 100);
    } catch (const RtMidiError& e) {
        printf("[MIDI] MIDI input unavailable: %s\n", e.what());
        g_driverAvailable = false;
        return nullptr;
    }
}

// Called on RtMidi's input thread. The time stamp is dropped, and callbacks get 0 in its place.
static void rtCallback(double, std::vector<unsigned char>* message, void* user)
{
    if (message && !message->empty())
        deliver(static_cast<MidiInDevice*>(user), message->data(), message->size());
}

// Reports the outcome of the last attempt without probing, so it is true until an attempt has
// failed. The injection backend counts as a driver.
bool midiInDriverAvailable() { return injectEnabled() || g_driverAvailable; }

// The driver's port number of listed device `id` (system ports skipped);
// false when there is no such device. May throw RtMidiError.
static bool driverPort(RtMidiIn& client, unsigned id, unsigned* port, std::string* name)
{
    const unsigned count = client.getPortCount();
    unsigned listed = 0;
    for (unsigned p = 0; p < count; p++) {
        const std::string raw = client.getPortName(p);
        if (midiPortIsSystemPort(raw.c_str()))
            continue;
        // listed counts only ports that pass the filter. With the ports system, A, Midi Through,
        // B, id 1 is B and port becomes 3. midiInGetNumDevs must skip the same ports or ids and
        // counts would disagree.
        if (listed++ == id) {
            *port = p;
            if (name)
                *name = stableName(raw);
            return true;
        }
    }
    return false;
}

unsigned midiInGetNumDevs()
{
    {
        InjectState& s = inject();
        std::lock_guard<std::mutex> g(s.lock);
        if (s.enabled)
            return (unsigned)s.names.size();
    }
    // A fresh client for each call, destroyed on return, so the count reflects the ports present
    // now.
    std::unique_ptr<RtMidiIn> client = makeClient();
    if (!client)
        return 0;
    try {
        unsigned listed = 0;
        const unsigned count = client->getPortCount();
        for (unsigned p = 0; p < count; p++)
            if (!midiPortIsSystemPort(client->getPortName(p).c_str()))
                listed++;
        return listed;
    } catch (const RtMidiError& e) {
        printf("[MIDI] Listing MIDI inputs failed: %s\n", e.what());
        return 0;
    }
}

MMRESULT midiInGetDevCapsA(unsigned id, MIDIINCAPSA* caps, unsigned size)
{
    if (!caps || size < sizeof(MIDIINCAPSA))
        return MMSYSERR_INVALPARAM;
    std::string name;
    {
        InjectState& s = inject();
        std::lock_guard<std::mutex> g(s.lock);
        if (s.enabled) {
            if (id >= s.names.size())
                return MMSYSERR_BADDEVICEID;
            name = s.names[id];
        }
    }
    if (!injectEnabled()) {
        std::unique_ptr<RtMidiIn> client = makeClient();
        if (!client)
            return MMSYSERR_NODRIVER;
        try {
            unsigned port = 0;
            if (!driverPort(*client, id, &port, &name))
                return MMSYSERR_BADDEVICEID;
        } catch (const RtMidiError&) {
            return MMSYSERR_ERROR;
        }
    }
    // A name longer than the field is cut short and still terminated.
    snprintf(caps->szPname, sizeof(caps->szPname), "%s", name.c_str());
    return MMSYSERR_NOERROR;
}

MMRESULT midiInOpen(HMIDIIN* handle, unsigned id, MidiInProc callback, uintptr_t instance, unsigned flags)
{
    if (!handle || !callback || (flags & CALLBACK_FUNCTION) != CALLBACK_FUNCTION)
        return MMSYSERR_INVALPARAM;
    *handle = nullptr;
    // The unique_ptr frees the device on every failing return. Only success releases it to the
    // caller, who gives it back through midiInClose.
    auto d = std::make_unique<MidiInDevice>();
    d->id = id;
    d->callback = callback;
    d->instance = instance;
    {
        InjectState& s = inject();
        std::lock_guard<std::mutex> g(s.lock);
        if (s.enabled) {
            // The id is checked before the simulated failure, so a bad id gives the same error
            // whether or not failOpen is set.
            if (id >= s.names.size())
                return MMSYSERR_BADDEVICEID;
            if (s.failOpen)
                return MMSYSERR_ALLOCATED;
            d->injected = true;
            s.open.push_back(d.get());
            *handle = d.release();
            return MMSYSERR_NOERROR;
        }
    }
    std::unique_ptr<RtMidiIn> client = makeClient();
    if (!client)
        return MMSYSERR_NODRIVER;
    try {
        unsigned port = 0;
        if (!driverPort(*client, id, &port, nullptr))
            return MMSYSERR_BADDEVICEID;
        // Has RtMidi leave out SysEx, timing and active sensing messages, none of which
        // midiParseByte would turn into a message.
        client->ignoreTypes(true, true, true);
        // Set before the port opens so that the first message already finds the callback. The
        // device's address stays valid after release(). If opening throws, client is destroyed
        // before d, being declared later, so the callback cannot outlive its device.
        client->setCallback(rtCallback, d.get());
        client->openPort(port, "KESTA Input");
    } catch (const RtMidiError& e) {
        printf("[MIDI] %s\n", e.what());
        return MMSYSERR_ALLOCATED;
    }
    d->rt = std::move(client);
    *handle = d.release();
    return MMSYSERR_NOERROR;
}

MMRESULT midiInStart(HMIDIIN handle)
{
    if (!handle)
        return MMSYSERR_INVALHANDLE;
    if (handle->injected) {
        InjectState& s = inject();
        std::lock_guard<std::mutex> g(s.lock);
        if (s.failStart)
            return MMSYSERR_ERROR;
    }
    // The port has been open since midiInOpen; from here on finished messages reach the callback.
    handle->started.store(true, std::memory_order_release);
    return MMSYSERR_NOERROR;
}

MMRESULT midiInStop(HMIDIIN handle)
{
    if (!handle)
        return MMSYSERR_INVALHANDLE;
    handle->started.store(false, std::memory_order_release);
    return MMSYSERR_NOERROR;
}

MMRESULT midiInReset(HMIDIIN handle)
{
    if (!handle)
        return MMSYSERR_INVALHANDLE;
    handle->started.store(false, std::memory_order_release);
    if (handle->injected) {
        // midiInInject feeds the parser under this same lock, so the parser can be replaced here.
        // A real device's parser belongs to the driver thread and is left alone.
        InjectState& s = inject();
        std::lock_guard<std::mutex> g(s.lock);
        handle->parser = MidiByteParser();
    }
    return MMSYSERR_NOERROR;
}

MMRESULT midiInClose(HMIDIIN handle)
{
    if (!handle)
        return MMSYSERR_INVALHANDLE;
    handle->started.store(false, std::memory_order_release);
    if (handle->injected) {
        InjectState& s = inject();
        std::lock_guard<std::mutex> g(s.lock);
        for (size_t i = 0; i < s.open.size(); i++)
            if (s.open[i] == handle) {
                s.open.erase(s.open.begin() + (long)i);
                break;
            }
    } else if (handle->rt) {
        // An RtMidi error here is swallowed so that the client and the device are still freed.
        try {
            handle->rt->cancelCallback();
            handle->rt->closePort();
        } catch (const RtMidiError&) {
        }
        handle->rt.reset(); // joins the driver thread: no callback after this
    }
    // Comes last, once neither the open list nor the driver thread can reach the device; the
    // handle is invalid afterwards.
    delete handle;
    return MMSYSERR_NOERROR;
}

MMRESULT midiInGetErrorTextA(MMRESULT error, char* text, unsigned size)
{
    if (!text || size == 0)
        return MMSYSERR_INVALPARAM;
    // A code not listed below keeps this text, and the call still returns MMSYSERR_NOERROR.
    const char* msg = "Unknown error";
    switch (error) {
    case MMSYSERR_NOERROR: msg = "No error"; break;
    case MMSYSERR_ERROR: msg = "Unspecified error"; break;
    case MMSYSERR_BADDEVICEID: msg = "The device identifier is out of range"; break;
    case MMSYSERR_ALLOCATED: msg = "The device is already in use or cannot be opened"; break;
    case MMSYSERR_INVALHANDLE: msg = "Invalid device handle"; break;
    case MMSYSERR_NODRIVER: msg = "No MIDI driver (ALSA sequencer) is available"; break;
    case MMSYSERR_INVALPARAM: msg = "Invalid parameter"; break;
    default: break;
    }
    snprintf(text, size, "%s", msg);
    return MMSYSERR_NOERROR;
}
