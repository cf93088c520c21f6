// The MIDI device layer over the ALSA sequencer: on a machine without one
// (as the build machines are) listing finds nothing and opening fails
// cleanly, and the engine starts without MIDI.
#include <gtest/gtest.h>

#include <filesystem>

#include "input/midi.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

void noCallback(HMIDIIN, unsigned, uintptr_t, uintptr_t, uintptr_t) {}

TEST(MidiIn, WithoutASequencerNothingIsListedAndOpensFail)
{
    if (std::filesystem::exists("/dev/snd/seq"))
        GTEST_SKIP() << "this machine has an ALSA sequencer";
    midiInInjectDisable();
    EXPECT_EQ(midiInGetNumDevs(), 0u);
    EXPECT_FALSE(midiInDriverAvailable());
    MIDIINCAPSA caps;
    EXPECT_EQ(midiInGetDevCapsA(0, &caps, sizeof(caps)), MMSYSERR_NODRIVER);
    HMIDIIN h = reinterpret_cast<HMIDIIN>(1);
    EXPECT_EQ(midiInOpen(&h, 0, noCallback, 0, CALLBACK_FUNCTION), MMSYSERR_NODRIVER);
    EXPECT_EQ(h, nullptr);
    char text[256];
    midiInGetErrorTextA(MMSYSERR_NODRIVER, text, sizeof(text));
    EXPECT_NE(std::string(text).find("ALSA sequencer"), std::string::npos);
    EXPECT_EQ(midiInStart(nullptr), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midiInClose(nullptr), MMSYSERR_INVALHANDLE);

    // The engine starts anyway: no device, the default layout, running.
    TempDir dir;
    midiSetProfileDir((dir.str() + "/controllers/").c_str());
    LogCapture log;
    midiInit();
    EXPECT_TRUE(log.has("[MIDI] Found 0 input device(s)")) << log.text();
    EXPECT_TRUE(g_midiInitialized);
    EXPECT_EQ(g_midiOpenDeviceIdx, -1);
    EXPECT_FALSE(midiOpenDevice(0));
    EXPECT_EQ(g_midiInHandle, nullptr);
    midiShutdown();
    EXPECT_FALSE(g_midiInitialized);
}

TEST(MidiIn, ByteParserKeepsRunningStatusAcrossRealTimeBytes)
{
    MidiByteParser p;
    uint32_t packed = 0;
    const uint8_t bytes[] = {0xE3, 0x01, 0xFE, 0x40, 0x02};
    int done = 0;
    for (uint8_t b : bytes)
        if (midiParseByte(p, b, &packed))
            done++;
    EXPECT_EQ(done, 1) << "a lone data byte after a message waits for its partner";
    EXPECT_EQ(packed, 0x4001E3u);
    EXPECT_TRUE(midiParseByte(p, 0x03, &packed));
    EXPECT_EQ(packed, 0x0302E3u);
}

} // namespace
