// MIDI input devices: the multimedia-style midiIn* calls the MIDI engine is
// written against, implemented over RtMidi (the ALSA sequencer) on Linux,
// plus an injection backend through which tests feed raw MIDI bytes into the
// same callback.
//
// A device delivers each complete channel message to the callback given to
// midiInOpen, on the driver's own thread, as MIM_DATA with the packed short
// message in param1: status in the low byte, the first data byte in the
// next byte, the second data byte in the third. System exclusive, system
// common and real-time messages never reach the callback.
//
// Device names are the ALSA client and port names without the trailing
// "client:port" numbers, so a controller keeps its name across reconnects.
// Only ports a performer can play are listed: the sequencer's own ports (the
// system client and the kernel's "Midi Through" loop-back) are left out, so
// device 0 is the first controller or software instrument.
// Without a sequencer (no /dev/snd/seq) there are no devices and every open
// fails with MMSYSERR_NODRIVER.
#pragma once

#include <cstddef>
#include <cstdint>

using MMRESULT = unsigned int;
enum : MMRESULT {
    MMSYSERR_NOERROR = 0,
    MMSYSERR_ERROR = 1,
    MMSYSERR_BADDEVICEID = 2,
    MMSYSERR_ALLOCATED = 4,
    MMSYSERR_INVALHANDLE = 5,
    MMSYSERR_NODRIVER = 6,
    MMSYSERR_INVALPARAM = 11,
};

// Callback message codes.
constexpr unsigned MIM_OPEN = 0x3C1;
constexpr unsigned MIM_CLOSE = 0x3C2;
constexpr unsigned MIM_DATA = 0x3C3;
// midiInOpen flag: the callback argument is a function.
constexpr unsigned CALLBACK_FUNCTION = 0x30000;

constexpr int MIDI_IN_NAME_SIZE = 64;

struct MIDIINCAPSA {
    char szPname[MIDI_IN_NAME_SIZE]; // product name, terminated
};

struct MidiInDevice;
using HMIDIIN = MidiInDevice*;
using MidiInProc = void (*)(HMIDIIN handle, unsigned message, uintptr_t instance, uintptr_t param1, uintptr_t param2);

// Number of input ports the driver lists now.
unsigned midiInGetNumDevs();
// The product name of device id.
MMRESULT midiInGetDevCapsA(unsigned id, MIDIINCAPSA* caps, unsigned size);
// Opens device id; messages go to callback once midiInStart has run.
MMRESULT midiInOpen(HMIDIIN* handle, unsigned id, MidiInProc callback, uintptr_t instance, unsigned flags);
MMRESULT midiInStart(HMIDIIN handle);
MMRESULT midiInStop(HMIDIIN handle);
// Stops input and forgets a partly received message.
MMRESULT midiInReset(HMIDIIN handle);
// Closes the device; the handle is invalid afterwards. The callback is not
// called after this returns.
MMRESULT midiInClose(HMIDIIN handle);
// Text of an error code (always terminated).
MMRESULT midiInGetErrorTextA(MMRESULT error, char* text, unsigned size);

// False once an enumeration found no sequencer to talk to.
bool midiInDriverAvailable();

// True for a port the sequencer itself provides, which no performer plays:
// `portName` as the driver gives it ("Client:Port 14:0"), the system client
// (number 0: timer, announcements) and the "Midi Through" loop-back client.
bool midiPortIsSystemPort(const char* portName);

// ---------------------------------------------------------------------------
// Byte-stream decoding (shared by both backends)
// ---------------------------------------------------------------------------

// Running state of one input stream.
struct MidiByteParser {
    uint8_t status = 0;   // running status (a channel status byte), 0 for none
    uint8_t data[2] = {}; // data bytes received for the current message
    int have = 0;         // data bytes held
    bool sysex = false;   // inside a system exclusive message
};

// Feeds one byte. True when it completes a channel message, packed into
// *packed as the callback receives it. Running status is honoured; system
// exclusive data, system common and real-time bytes are skipped (real-time
// bytes may arrive anywhere without breaking the message around them).
bool midiParseByte(MidiByteParser& p, uint8_t byte, uint32_t* packed);

// ---------------------------------------------------------------------------
// Injection backend (tests)
// ---------------------------------------------------------------------------

// Replaces the driver with `count` virtual ports named `names` as the driver
// names them (at most 32 are listed). The ports are listed as the real
// driver lists its own: system ports left out, the trailing numbers taken
// off the names; device ids count the listed ports. Open handles of the
// real driver are unaffected.
void midiInInjectEnable(const char* const* names, int count);
// Back to the real driver. Open virtual devices stay usable until closed.
void midiInInjectDisable();
// Makes the next opens (failOpen) or starts (failStart) of virtual devices
// fail, to exercise the error paths.
void midiInInjectFail(bool failOpen, bool failStart);
// Feeds raw bytes to virtual device id from any thread: each completed
// message goes to its callback while the device is open and started. False
// when that device is not open.
bool midiInInject(unsigned id, const uint8_t* bytes, size_t count);
