// MIDI engine: decoding and the input queue, processing (relative,
// absolute, endless, logarithmic, DAW knobs, faders, buttons, learn),
// parameter paths and button actions.
//
// The queue tests run a producer thread. Under ThreadSanitizer:
//   cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
//         -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
//         -DKESTA_BENCH=OFF
//   cmake --build build-tsan --target test_input
//   build-tsan/tests/test_input --gtest_filter='*Queue*'
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/toast.h"
#include "input/midi_fixture.h"
#include "scene/settings.h"
#include "support/log_capture.h"

namespace {

// Two layers are in use, so layer 2 and above serve as layers not in use. Closing the device in
// TearDown keeps a test's open device from reaching the next one through the global engine state.
class Midi : public ::testing::Test {
protected:
    void SetUp() override { midiTestReset(dir, 2); }
    void TearDown() override { midiCloseDevice(); }
    TempDir dir;
};

// Empties the queue on the calling thread, oldest message first, without running midiProcess, so a
// test sees the decoded messages before they act on anything.
std::vector<MidiMessage> drain()
{
    std::vector<MidiMessage> out;
    MidiMessage m;
    while (midiQueuePop(&m))
        out.push_back(m);
    return out;
}

bool same(const MidiMessage& a, const MidiMessage& b)
{
    return a.type == b.type && a.channel == b.channel && a.data1 == b.data1 && a.data2 == b.data2;
}

// The order matters: the names must be in the backend before the enumeration, and the enumeration
// must fill the list before index 0 can open. Opening also loads a saved profile that matches the
// device name. A failed ASSERT leaves this helper but not the calling test.
void openVirtualDevice(const char* name = "Test Pad")
{
    const char* names[] = {name};
    midiInInjectEnable(names, 1);
    midiEnumerateDevices();
    ASSERT_TRUE(midiOpenDevice(0));
}

// Sends raw bytes to device 0. The decoded messages wait in the queue until the test calls
// midiProcess or drain.
void inject(std::initializer_list<uint8_t> bytes)
{
    std::vector<uint8_t> b(bytes);
    midiInInject(0, b.data(), b.size());
}

// ---------------------------------------------------------------------------
// Decoding and queue
// ---------------------------------------------------------------------------

TEST_F(Midi, DeviceBytesDecodeIntoQueuedMessages)
{
    openVirtualDevice();
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<MidiMessage> expect;
    };
    // Expected messages read type, channel, data1, data2, with 0 for a control change, 1 for pitch
    // bend, 2 for note on and 3 for note off. Pitch bend arrives low seven bits first: 0x00, 0x40
    // gives 0 + 64 * 128 = 8192, and 0x7F, 0x7F gives 127 + 127 * 128 = 16383. In the system
    // exclusive row, 0x11 follows the end byte without a status and is dropped.
    const Row rows[] = {
        {"note on", {0x90, 60, 100}, {{2, 0, 60, 100}}},
        {"note on velocity 0 is a note off", {0x95, 61, 0}, {{3, 5, 61, 0}}},
        {"note off drops its release velocity", {0x82, 62, 64}, {{3, 2, 62, 0}}},
        {"control change", {0xB3, 7, 127}, {{0, 3, 7, 127}}},
        {"pitch bend centre", {0xE0, 0x00, 0x40}, {{1, 0, 0, 8192}}},
        {"pitch bend top", {0xEF, 0x7F, 0x7F}, {{1, 15, 0, 16383}}},
        {"running status", {0x90, 60, 100, 62, 0, 64, 5}, {{2, 0, 60, 100}, {3, 0, 62, 0}, {2, 0, 64, 5}}},
        {"system exclusive ignored", {0xF0, 0x43, 0x10, 0x7F, 0xF7, 0x11, 0xB0, 1, 2}, {{0, 0, 1, 2}}},
        {"real-time byte inside a message", {0xB1, 7, 0xF8, 100}, {{0, 1, 7, 100}}},
        {"program change, pressure, aftertouch ignored", {0xC0, 5, 6, 0xD0, 3, 0xA0, 60, 10}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        midiInInject(0, r.bytes.data(), r.bytes.size());
        // Draining after each row keeps one row's messages out of the next.
        std::vector<MidiMessage> got = drain();
        ASSERT_EQ(got.size(), r.expect.size());
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_TRUE(same(got[i], r.expect[i])) << "message " << i << ": " << got[i].type << " " << got[i].channel
                                                   << " " << got[i].data1 << " " << got[i].data2;
    }
    // Only MIM_DATA carries messages.
    midiInCallback(nullptr, MIM_OPEN, 0, 0x7F07B0, 0);
    // The packed value would decode as CC 7 = 127 on channel 0, with the status 0xB0 in the low
    // byte. It must be ignored because of the message kind, not because its data is bad.
    EXPECT_TRUE(drain().empty());
}

// Fills the queue from another thread, which stands in for the device callback, then checks that a
// full queue drops the newest message and keeps the older ones in order.
TEST_F(Midi, QueueHolds255AndTakesMoreAfterADrain)
{
    openVirtualDevice();
    std::thread producer([] {
        // The counter is split over two seven-bit data bytes: 254 is sent as 126 and 1, and reads
        // back as 126 + 128 * 1 = 254.
        for (int i = 0; i < 256; i++) {
            const uint8_t b[3] = {0xB0, (uint8_t)(i & 127), (uint8_t)(i >> 7)};
            midiInInject(0, b, 3);
        }
    });
    // Joining before the first pop means nothing leaves the queue during the burst, so which
    // message is dropped does not depend on thread timing.
    producer.join();
    MidiMessage first;
    ASSERT_TRUE(midiQueuePop(&first));
    EXPECT_EQ(first.data1, 0);
    std::thread again([] {
        const uint8_t b[3] = {0xB0, 99, 99};
        midiInInject(0, b, 3);
    });
    again.join();
    std::vector<MidiMessage> rest = drain();
    ASSERT_EQ(rest.size(), 255u) << "254 left of the first burst (the 256th was dropped) and the late one";
    EXPECT_EQ(rest[253].data1 + 128 * rest[253].data2, 254);
    EXPECT_EQ(rest[254].data1, 99);
}

// Runs the producer and the consumer at the same time, the case the ThreadSanitizer build is meant
// for. It has no fixture, so it first removes what earlier tests may have left in the global
// queue.
TEST(MidiQueue, ConcurrentProducerAndConsumerKeepOrder)
{
    MidiMessage m;
    while (midiQueuePop(&m)) {
    }
    // Far more messages than the 255 the queue holds, so the ring has to wrap many times.
    constexpr int N = 20000;
    std::thread producer([] {
        for (int i = 0; i < N;) {
            // The counter moves on only when the push succeeds. A full queue therefore delays a
            // message and never loses it, and the consumer can count on N messages arriving.
            if (midiQueuePush({MIDI_MSG_CC, 0, i & 127, i}))
                i++;
            else
                std::this_thread::yield();
        }
    });
    int next = 0;
    bool ordered = true;
    while (next < N) {
        if (midiQueuePop(&m)) {
            // data2 carries the whole counter and data1 its low seven bits. Checking both catches
            // a message whose fields come from two different pushes as well as one out of order.
            ordered = ordered && m.data2 == next && m.data1 == (next & 127);
            next++;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_TRUE(ordered);
    // After N messages in order nothing may be left; a message delivered twice would show up as a
    // break in the order or as a leftover.
    EXPECT_FALSE(midiQueuePop(&m));
}

// ---------------------------------------------------------------------------
// Processing
// ---------------------------------------------------------------------------

TEST_F(Midi, RelativeAbsoluteEndlessAndLogRows)
{
    // Each row binds one control to one path, sets the parameter and the previous raw value, feeds
    // the values one frame at a time and compares the result.
    struct Row {
        const char* what;
        const char* path;
        float start;
        bool relative, endless;
        float sensitivity; // per-control (absolute)
        int last;          // previous absolute value
        std::vector<int> values;
        float expect;
    };
    // The same rounded value as the top of the rotation range, so the expected wraps subtract what
    // the engine subtracts.
    const float TAU = 6.28318f;
    // Relative values 1 to 63 are ticks up, and 65 to 127 are ticks down by the value minus 64.
    // With the global sensitivity of 0.01, one tick on 0..3 moves 0.01 * 3/10 * 3 = 0.009; an
    // angle moves 0.01 of its range, and a log value is multiplied by 1 + 0.01 per tick. Absolute
    // controls move by change/127 * range * their own sensitivity: 127/127 * 3 * 0.1 = 0.3.
    // Endless from 120 to 5 counts as 12 steps forward, not 115 back.
    const Row rows[] = {
        {"encoder up one tick on a 0..3 value", "0:AMP", 1.0f, true, false, 0.1f, 0, {1}, 1.009f},
        {"65 is one tick down, 64 nothing", "0:AMP", 1.0f, true, false, 0.1f, 0, {65, 64}, 0.991f},
        {"127 is 63 ticks down", "0:AMP", 1.0f, true, false, 0.1f, 0, {127}, 1.0f - 63 * 0.009f},
        {"relative clamps at the ends", "0:AMP", 2.999f, true, false, 0.1f, 0, {63}, 3.0f},
        {"relative angle wraps past 2 pi", "0:ROT", 6.25f, true, false, 0.1f, 0, {1}, 6.25f + 0.01f * TAU - TAU},
        {"relative log multiplies", "0:FREQ", 2.0f, true, false, 0.1f, 0, {3}, 2.06f},
        {"absolute moves by the change x sensitivity", "0:AMP", 1.0f, false, false, 0.1f, 0, {127}, 1.3f},
        {"absolute clamps", "0:AMP", 2.9f, false, false, 0.1f, 0, {127}, 3.0f},
        {"absolute log", "0:FREQ", 5.0f, false, false, 0.1f, 0, {127}, 5.0f + 0.1f * (1e15f - 0.01f)},
        {"endless passes the top forward",
         "0:ROT",
         1.0f,
         false,
         true,
         0.1f,
         120,
         {5},
         1.0f + (5 - 120 + 127) / 127.0f * TAU * 0.1f},
        {"endless wraps into range",
         "0:ROT",
         6.25f,
         false,
         true,
         0.1f,
         120,
         {5},
         6.25f + (5 - 120 + 127) / 127.0f * TAU * 0.1f - TAU},
        {"endless on a range that does not wrap clamps", "0:AMP", 2.95f, false, true, 1.0f, 0, {127}, 3.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Resets per row, because bindings, control modes and layer values are global and would
        // carry over. The parameter is resolved after the reset, once the layers hold their
        // defaults.
        midiTestReset(dir, 2);
        MidiParamRef ref = resolveMidiParam(r.path);
        ASSERT_TRUE(ref.valid);
        *ref.value = r.start;
        midiAddCC(0, 7, r.path, ref.min, ref.max, r.relative, r.sensitivity);
        g_midiCCEndless[0][7] = r.endless;
        // Absolute and endless controls act on the difference from the previous raw value, so it
        // is planted by hand; no earlier message has set it.
        g_midiCCLastValue[0][7] = r.last;
        for (int v : r.values)
            midiFeed({cc(0, 7, v)});
        // The tolerance grows with the value. The absolute log row expects about 1e14, where
        // neighbouring floats lie millions apart, while the small constant serves results near
        // zero.
        EXPECT_NEAR(*ref.value, r.expect, std::fabs(r.expect) * 1e-4f + 1e-4f);
    }
}

TEST_F(Midi, ValuesFarOutsideAWrappingRangeFoldInAtOnce)
{
    // Typed values are not clamped: an angle of 1e9 must not make the wrap
    // step 2 pi at a time (in floats it would never get there).
    midiAddCC(0, 7, "0:ROT", 0.0f, 6.28318f, true, 0.1f);
    // The two bindings cover both ways into the wrap: a relative control on layer 0 and an endless
    // one on layer 1.
    midiAddCC(0, 8, "1:ROT", 0.0f, 6.28318f, false, 0.1f);
    g_midiCCEndless[0][8] = true;
    layers[0].rotation = 1e9f;
    layers[1].rotation = -1e9f;
    midiFeed({cc(0, 7, 1), cc(0, 8, 64)});
    // Only the range is checked. Floats near 1e9 are 64 apart, so the exact angle is already lost,
    // and subtracting 6.28 once would round back to the same number.
    for (int i = 0; i < 2; i++) {
        EXPECT_GE(layers[i].rotation, 0.0f);
        EXPECT_LE(layers[i].rotation, 6.28318f);
    }
}

// A first value of 1, 30 or 100 looks like encoder ticks and makes the control relative. 0 and 64
// carry no tick, so those controls are taken as absolute.
TEST_F(Midi, FirstValueDecidesTheKindOfAControl)
{
    midiFeed({cc(0, 1, 1), cc(0, 2, 30), cc(0, 3, 0), cc(0, 4, 64), cc(0, 5, 100)});
    const bool relative[] = {true, true, false, false, true};
    for (int i = 0; i < 5; i++) {
        EXPECT_TRUE(g_midiCCModeDetected[0][i + 1]);
        EXPECT_EQ(g_midiCCRelative[0][i + 1], relative[i]) << "CC" << i + 1;
    }
    // The value 5 lies between the two that made CC 1 and CC 2 relative, so the mode of CC 3 would
    // flip if detection ran again.
    midiFeed({cc(0, 3, 5)});
    EXPECT_FALSE(g_midiCCRelative[0][3]) << "a known control is not detected again";
}

TEST_F(Midi, RotLineOnlyWithTheDebugFlag)
{
    // One tick adds about 0.0628 to 6.25 and passes 6.28318, so the message wraps the angle, which
    // the last log check below needs.
    layers[0].rotation = 6.25f;
    midiAddCC(0, 7, "0:ROT", 0.0f, 6.28318f, true, 0.1f);
    LogCapture log;
    midiFeed({cc(0, 7, 1)});
    EXPECT_FALSE(log.has("[ROT]"));
    g_midiDebugLog = true;
    // The first message has already wrapped the angle to about 0.03. Without putting it back near
    // the top, the second tick would not wrap.
    layers[0].rotation = 6.25f;
    log.clear();
    midiFeed({cc(0, 7, 1)});
    EXPECT_TRUE(log.has("[ROT] delta=1"));
    EXPECT_TRUE(log.has("<<<WRAPPED>>>"));
}

TEST_F(Midi, DawKnobsDriveTheCurrentBankOfTheChannelsLayers)
{
    // Ten layers make layer 9, the target of the first message, the last one in use.
    layerCount = 10;
    midiSetupMackieDefaults();
    g_midiControllerMode = 1;
    g_midiKnobBankCurrent = 1; // "SIZE"
    const float before = layers[9].size;
    // The layer is the channel's base plus the knob: channel 1 starts at 8, and CC 17 is the
    // second of the knob CCs 16 to 23, so 8 + 1 = 9.
    midiFeed({cc(1, 17, 1)});
    // The size range is 0.01 to 5, a span of 4.99, so one tick moves 0.01 * 0.499 * 4.99, about
    // 0.0249.
    EXPECT_NEAR(layers[9].size, before + 0.01f * (4.99f / 10) * 4.99f, 1e-5f);
    layerCount = 9;
    midiFeed({cc(1, 17, 1)});
    EXPECT_NEAR(layers[9].size, before + 0.01f * (4.99f / 10) * 4.99f, 1e-5f) << "layer 9 is not in use";
    // A current bank past the banks that exist reads bank 0.
    layerCount = 2;
    g_midiKnobBankCurrent = 7;
    const float freq = layers[0].freq;
    midiFeed({cc(0, 16, 1)});
    EXPECT_NEAR(layers[0].freq, freq * 1.01f, 1e-4f);
}

// A pitch bend sets the parameter from the fader's position, unlike an absolute CC, which moves it
// by the change. Position 0 to 16383 spans the fader's range, on a log scale where isLog is set.
TEST_F(Midi, FadersFollowTheirPositionOnChannels0To7)
{
    g_midiFaders[0] = {"0:AMP", 0.0f, 3.0f, false, true};
    g_midiFaders[1] = {"0:FREQ", 0.01f, 1e15f, true, true};
    g_midiFaders[7] = {"1:AMP", 0.0f, 3.0f, false, true};
    // The third message is on channel 8, past the last fader, and must be ignored. Full travel
    // gives the maximum, 3, and position 0 on the log fader gives its minimum, 0.01.
    midiFeed({{MIDI_MSG_PITCHBEND, 0, 0, 16383}, {MIDI_MSG_PITCHBEND, 1, 0, 0}, {MIDI_MSG_PITCHBEND, 8, 0, 0}});
    EXPECT_FLOAT_EQ(layers[0].amp, 3.0f);
    EXPECT_NEAR(layers[0].freq, 0.01f, 1e-6f);
    midiFeed({{MIDI_MSG_PITCHBEND, 7, 0, 8192}});
    EXPECT_NEAR(layers[1].amp, 3.0f * 8192 / 16383, 1e-5f);

    // A pitch-bend learn binds its channel's fader; channel 8 only disarms.
    g_midiLearnMode = true;
    g_midiLearnTarget = "1:SIZE";
    midiFeed({{MIDI_MSG_PITCHBEND, 8, 0, 100}});
    EXPECT_FALSE(g_midiLearnMode);
    g_midiLearnMode = true;
    g_midiLearnTarget = "1:SIZE";
    midiFeed({{MIDI_MSG_PITCHBEND, 2, 0, 100}});
    EXPECT_FALSE(g_midiLearnMode);
    EXPECT_TRUE(g_midiFaders[2].active);
    EXPECT_EQ(g_midiFaders[2].target, "1:SIZE");
    // The learned fader takes its range from the parameter path, so the maximum for SIZE is 5.
    EXPECT_FLOAT_EQ(g_midiFaders[2].max, 5.0f);
}

// Button codes are the note number for notes and the negated number for control changes. One list
// serves both, and the channel is not part of the code.
TEST_F(Midi, ButtonsFireOnNotesAndCCsAndLearn)
{
    g_midiButtons[0] = {-20, BTN_LAYER_TOGGLE, 1};
    g_midiButtons[1] = {0, BTN_LAYER_SELECT, 1};
    g_midiButtonCount = 2;
    // CC 20 is both a button and a binding, to show that a button press does not use up the
    // message.
    midiAddCC(0, 20, "0:AMP", 0.0f, 3.0f, false, 1.0f);
    layers[0].amp = 0.0f;
    midiFeed({cc(0, 20, 127)});
    EXPECT_FALSE(layers[1].enabled) << "a CC button fires on a value above 0";
    EXPECT_FLOAT_EQ(layers[0].amp, 3.0f) << "and the message still reaches the binding";
    midiFeed({cc(0, 20, 0)});
    EXPECT_FALSE(layers[1].enabled) << "a release does not fire";

    midiFeed({cc(0, 0, 5)}); // CC 0 shares code 0 with note 0
    EXPECT_EQ(selectedLayer, 1);
    selectedLayer = 0;
    midiFeed({{MIDI_MSG_NOTE_OFF, 0, 0, 0}});
    EXPECT_EQ(selectedLayer, 0) << "a note-off never fires";
    // The note comes on channel 3 and still fires, since buttons match on the note alone.
    midiFeed({{MIDI_MSG_NOTE_ON, 3, 0, 90}});
    EXPECT_EQ(selectedLayer, 1);

    // Button learn: a note-off does not complete it; a CC while both learns
    // are armed serves the button learn and leaves the CC learn armed.
    g_midiButtonLearnMode = true;
    g_midiButtonLearnAction = BTN_LAYER_SOLO;
    g_midiButtonLearnParam = 1;
    g_midiLearnMode = true;
    g_midiLearnTarget = "0:SIZE";
    midiFeed({{MIDI_MSG_NOTE_OFF, 0, 40, 0}});
    EXPECT_TRUE(g_midiButtonLearnMode);
    // The value 0 would not fire a button, yet it completes the learn: any value of a control
    // change names the control.
    midiFeed({cc(0, 30, 0)});
    EXPECT_FALSE(g_midiButtonLearnMode);
    EXPECT_TRUE(g_midiLearnMode);
    ASSERT_EQ(g_midiButtonCount, 3);
    EXPECT_EQ(g_midiButtons[2].note, -30);
    EXPECT_EQ(g_midiButtons[2].action, BTN_LAYER_SOLO);
    // Relearning a code reassigns it; a full list learns nothing.
    g_midiButtonLearnMode = true;
    g_midiButtonLearnAction = BTN_STOP;
    // Note 0 has code 0, which slot 1 already holds, so that slot gets the new action and the
    // count stays at 3.
    midiFeed({{MIDI_MSG_NOTE_ON, 0, 0, 10}});
    EXPECT_EQ(g_midiButtonCount, 3);
    EXPECT_EQ(g_midiButtons[1].action, BTN_STOP);
    // Sets just the count, to make the list look full. Note 99 is not a code in use, so learning
    // it would need a new slot.
    g_midiButtonCount = MIDI_MAX_BUTTONS;
    g_midiButtonLearnMode = true;
    midiFeed({{MIDI_MSG_NOTE_ON, 0, 99, 10}});
    EXPECT_FALSE(g_midiButtonLearnMode);
    EXPECT_EQ(g_midiButtonCount, MIDI_MAX_BUTTONS);
}

// Two maps must stay in step: g_midiBindings goes from channel and CC to the target,
// g_paramToMidiCC from the path back to that key. Channel 2, CC 5 has the key 2 * 128 + 5 = 261.
TEST_F(Midi, LearnBindsTheNextCCAndARebindMovesTheEntry)
{
    g_midiLearnMode = true;
    g_midiLearnTarget = "0:AMP";
    const float amp = layers[0].amp;
    midiFeed({cc(2, 5, 64)});
    EXPECT_FALSE(g_midiLearnMode);
    EXPECT_TRUE(g_midiLearnTarget.empty());
    EXPECT_FLOAT_EQ(layers[0].amp, amp) << "the learning message moves nothing";
    ASSERT_EQ(g_midiBindings.count(2 * 128 + 5), 1u);
    EXPECT_EQ(g_midiBindings[2 * 128 + 5].target, "0:AMP");
    EXPECT_FLOAT_EQ(g_midiBindings[2 * 128 + 5].max, 3.0f);
    EXPECT_EQ(g_paramToMidiCC["0:AMP"], 2 * 128 + 5);

    // The same CC learned for a second path: the first path loses its
    // entry, so clearing it cannot remove the second path's binding.
    g_midiLearnMode = true;
    g_midiLearnTarget = "0:SIZE";
    midiFeed({cc(2, 5, 64)});
    EXPECT_EQ(g_paramToMidiCC.count("0:AMP"), 0u);
    EXPECT_EQ(g_paramToMidiCC["0:SIZE"], 2 * 128 + 5);
    // AMP no longer has an entry in the path map, so this finds nothing to clear and the binding
    // that now serves SIZE stays.
    clearMidiBinding(0, "AMP");
    ASSERT_EQ(g_midiBindings.count(2 * 128 + 5), 1u);
    EXPECT_EQ(g_midiBindings[2 * 128 + 5].target, "0:SIZE");
    clearMidiBinding(0, "SIZE");
    EXPECT_TRUE(g_midiBindings.empty());
    EXPECT_TRUE(g_paramToMidiCC.empty());

    // Refused in DAW mode; an invalid path binds nothing; both disarm.
    for (const char* target : {"0:AMP", "0:nope"}) {
        // Each target fails for one reason: "0:AMP" is a valid path, so DAW mode alone refuses it,
        // while "0:nope" is tried in mode 2, where the path is what is wrong.
        g_midiControllerMode = std::string(target) == "0:AMP" ? 1 : 2;
        g_midiLearnMode = true;
        g_midiLearnTarget = target;
        midiFeed({cc(0, 9, 64)});
        EXPECT_FALSE(g_midiLearnMode);
        EXPECT_TRUE(g_midiBindings.empty()) << target;
    }
}

TEST_F(Midi, MonitorAndActivity)
{
    g_midiMonitorEnabled = true;
    // Fifty messages fit into the queue, which holds 255, but fill the monitor ring, so the oldest
    // monitor lines are overwritten.
    for (int i = 0; i < 50; i++)
        midiQueuePush(cc(0, 1, i));
    midiProcess();
    EXPECT_EQ(g_midiMonitorCount, MIDI_MONITOR_SIZE);
    // The head is the next slot to write, so the newest entry is one before it. Adding the size
    // first keeps the index from going negative when the head is 0.
    EXPECT_EQ(g_midiMonitor[(g_midiMonitorHead + MIDI_MONITOR_SIZE - 1) % MIDI_MONITOR_SIZE].data2, 49);
    EXPECT_FLOAT_EQ(g_midiActivity, 1.0f);
    EXPECT_STREQ(g_midiLastDesc, "CC1 = 49 ch0");
    // A frame without messages lets the activity light fade from 1 to 0.92.
    midiProcess();
    EXPECT_NEAR(g_midiActivity, 0.92f, 1e-6f);
    // Before start-up midiProcess must do nothing, so the last value shown stays 49 and not 3.
    g_midiInitialized = false;
    midiQueuePush(cc(0, 1, 3));
    midiProcess();
    EXPECT_EQ(g_midiLastValue, 49) << "nothing happens before start-up";
}

// ---------------------------------------------------------------------------
// Parameter paths
// ---------------------------------------------------------------------------

TEST_F(Midi, PathResolution)
{
    struct Row {
        const char* path;
        float* value; // nullptr: not valid
        float min, max;
        bool isLog;
    };
    // The prefix picks the group: 0 to 15 a layer, -1 the post effects, -2 the gain. A prefix that
    // is no number reads as layer 0, so "x:AMP" is valid. "Depth" and "Refract" reach the same
    // field. Names must match exactly, so a lower-case "freq" and a trailing space both fail, as
    // does a name from another group.
    const Row rows[] = {
        {"3:FREQ", &layers[3].freq, 0.01f, 1e15f, true},
        {"15:SQUISH", &layers[15].shapeSquish, 0.1f, 3.0f, false},
        {"x:AMP", &layers[0].amp, 0.0f, 3.0f, false},
        {"0:Depth", &layers[0].refract, 0.0f, 5.0f, false},
        {"0:Refract", &layers[0].refract, 0.0f, 5.0f, false},
        {"-1:Decay", &post.feedbackDecay, 0.8f, 0.99f, false},
        {"-1:Barrel", &post.barrel, -1.0f, 1.0f, false},
        {"-2:gain", &gain, 0.0f, 10.0f, false},
        {"16:FREQ", nullptr, 0, 0, false},
        {"-3:macroA", nullptr, 0, 0, false},
        {"0:freq", nullptr, 0, 0, false},
        {"FREQ", nullptr, 0, 0, false},
        {"-1:gain", nullptr, 0, 0, false},
        {"-1:FREQ", nullptr, 0, 0, false},
        {"0:FREQ ", nullptr, 0, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        MidiParamRef ref = resolveMidiParam(r.path);
        EXPECT_EQ(ref.valid, r.value != nullptr);
        // For a path that is not valid the other fields carry no promise, so they are not
        // compared.
        if (!r.value)
            continue;
        // Compares addresses and not values, which proves that a write through the reference lands
        // in the right field.
        EXPECT_EQ(ref.value, r.value);
        EXPECT_FLOAT_EQ(ref.min, r.min);
        EXPECT_FLOAT_EQ(ref.max, r.max);
        EXPECT_EQ(ref.isLog, r.isLog);
    }
}

TEST_F(Midi, ApplyWritesUnclampedMovesTheFirstSlotAndSyncsLayersInUse)
{
    // Decay has the range 0.8 to 0.99, yet 2.5 is stored as given: applyMidiParam does not clamp,
    // so limiting a value is up to its caller.
    applyMidiParam("-1:Decay", 2.5f);
    EXPECT_FLOAT_EQ(post.feedbackDecay, 2.5f);

    // The block is copied before the call, so the bytes can show whether the layer was synced even
    // though its freq field changes either way.
    const LayerBlock before = layerUBOs[3];
    applyMidiParam("3:FREQ", 77.0f); // layerCount is 2
    EXPECT_FLOAT_EQ(layers[3].freq, 77.0f);
    EXPECT_EQ(memcmp(&before, &layerUBOs[3], sizeof(LayerBlock)), 0) << "a layer not in use is not synced";
    const LayerBlock before1 = layerUBOs[1];
    applyMidiParam("1:FREQ", 77.0f);
    EXPECT_NE(memcmp(&before1, &layerUBOs[1], sizeof(LayerBlock)), 0);

    // Two active slots share one path. Only the first one's base value follows the write; the
    // second keeps 1.
    ControlSlot a, b;
    a.paramId = b.paramId = "0:AMP";
    a.active = b.active = true;
    a.baseValue = b.baseValue = 1.0f;
    g_controlSlots = {a, b};
    applyMidiParam("0:AMP", 2.0f);
    EXPECT_FLOAT_EQ(g_controlSlots[0].baseValue, 2.0f);
    EXPECT_FLOAT_EQ(g_controlSlots[1].baseValue, 1.0f);

    applyMidiParam("16:FREQ", 5.0f); // not valid: nothing happens
    applyMidiParam("0:freq", 5.0f);
    EXPECT_FLOAT_EQ(layers[0].amp, 2.0f);
}

// ---------------------------------------------------------------------------
// Mappings and button actions
// ---------------------------------------------------------------------------

TEST_F(Midi, AddCCAndClearAllKeepKnobBehaviour)
{
    // CC numbers end at 127. Taken as given, channel 0 with CC 128 would produce the key 128,
    // which belongs to channel 1, CC 0.
    midiAddCC(0, 128, "0:AMP", 0, 3, false, 0.5f);
    EXPECT_TRUE(g_midiBindings.empty());
    midiAddCC(0, 10, "0:AMP", 0, 3, true, 0.5f);
    midiAddCC(1, 11, "0:AMP", 0, 3, false, 0.7f);
    EXPECT_EQ(g_midiBindings.size(), 2u) << "the old binding of the path stays";
    // The path map holds one entry per path, so the later call wins: channel 1, CC 11 gives 128 +
    // 11 = 139. The earlier control stays bound as well.
    EXPECT_EQ(g_paramToMidiCC["0:AMP"], 128 + 11);
    g_midiCCEndless[1][11] = true;
    // Clearing removes what the controls are bound to, not what kind of controls they are, so an
    // encoder stays relative after its bindings are gone.
    midiClearAllMappings();
    EXPECT_TRUE(g_midiBindings.empty());
    EXPECT_TRUE(g_midiCCRelative[0][10]);
    EXPECT_TRUE(g_midiCCEndless[1][11]);
    EXPECT_FLOAT_EQ(g_midiCCSensitivity[1][11], 0.7f);
    // The setter keeps the sensitivity between 0.001 and 0.2.
    midiSetRelativeSensitivity(5.0f);
    EXPECT_FLOAT_EQ(g_midiRelSensitivity, 0.2f);
    midiSetRelativeSensitivity(0.0f);
    EXPECT_FLOAT_EQ(g_midiRelSensitivity, 0.001f);
}

TEST_F(Midi, ButtonActions)
{
    layerCount = 3;
    executeButtonAction(BTN_LAYER_TOGGLE, 1);
    EXPECT_FALSE(layers[1].enabled);
    executeButtonAction(BTN_LAYER_VISIBLE, 1);
    EXPECT_TRUE(layers[1].enabled);
    // With three layers, index 3 is the first one past the end. It starts disabled, so a toggle
    // that got through would turn it on.
    executeButtonAction(BTN_LAYER_TOGGLE, 3); // not in use
    EXPECT_TRUE(layers[3].enabled == false);
    executeButtonAction(BTN_LAYER_SOLO, 2);
    EXPECT_EQ(soloLayer, 2);
    executeButtonAction(BTN_LAYER_SOLO, 2);
    EXPECT_EQ(soloLayer, -1);

    executeButtonAction(BTN_BANK_NEXT, 0); // no banks: nothing
    EXPECT_EQ(g_midiKnobBankCurrent, 0);
    midiAddStdKnobBanks5();
    executeButtonAction(BTN_BANK_PREV, 0);
    // One back from bank 0 wraps to the last of the five banks, and one forward from there returns
    // to bank 0.
    EXPECT_EQ(g_midiKnobBankCurrent, 4);
    executeButtonAction(BTN_BANK_NEXT, 0);
    EXPECT_EQ(g_midiKnobBankCurrent, 0);

    g_timelinePosition = 3.0f;
    executeButtonAction(BTN_REWIND, 0);
    EXPECT_FLOAT_EQ(g_timelinePosition, 0.0f);
    // The timeline lasts 30 seconds and fast forward from 28 stops at that end instead of running
    // past it.
    g_timelinePosition = 28.0f;
    executeButtonAction(BTN_FAST_FORWARD, 0);
    EXPECT_FLOAT_EQ(g_timelinePosition, 30.0f);

    // Play/Pause does what F6 does: starting also stops a running morph.
    g_morphActive = true;
    // Any block id but -1 will do: starting must forget the current block, so a stale one is
    // planted first.
    g_tlCurrentBlockId = 4;
    executeButtonAction(BTN_PLAY_PAUSE, 0);
    EXPECT_TRUE(g_timelinePlaying);
    EXPECT_FALSE(g_morphActive);
    EXPECT_EQ(g_tlCurrentBlockId, -1);
    executeButtonAction(BTN_PLAY_PAUSE, 0);
    EXPECT_FALSE(g_timelinePlaying);
    g_timelinePlaying = true;
    executeButtonAction(BTN_STOP, 0);
    EXPECT_FALSE(g_timelinePlaying);
    EXPECT_FLOAT_EQ(g_timelinePosition, 0.0f);
}

// ---------------------------------------------------------------------------
// Devices
// ---------------------------------------------------------------------------

TEST_F(Midi, InjectedDeviceDrivesTheWholePath)
{
    // A saved profile named after the device loads when it opens.
    midiAddCC(0, 21, "1:AMP", 0.0f, 3.0f, false, 1.0f);
    char path[512];
    // The file is named as midiSanitizeFilename would turn the device name, with underscores for
    // spaces. Opening looks for that name, so the two must agree.
    snprintf(path, sizeof(path), "%sLaunch_Control_XL.json", midiGetProfileDir());
    ASSERT_TRUE(midiSaveProfile(path, "XL"));
    // With the mappings gone, the binding on CC 21 can come back only from the saved file when the
    // device opens.
    midiClearAllMappings();
    openVirtualDevice("Launch Control XL");
    EXPECT_STREQ(g_midiProfileName, "XL");
    EXPECT_EQ(g_midiOpenDeviceIdx, 0);
    layers[1].amp = 0.0f;
    // The profile carries the binding's sensitivity of 1, so the change from 0 to 127 covers the
    // full range and takes the amplitude from 0 to 3.
    inject({0xB0, 21, 127});
    midiProcess();
    EXPECT_FLOAT_EQ(layers[1].amp, 3.0f);

    // Reopening the open device resets the detection tables.
    g_midiCCModeDetected[3][3] = true;
    ASSERT_TRUE(midiOpenDevice(0));
    EXPECT_FALSE(g_midiCCModeDetected[3][3]);
    midiCloseDevice();
    EXPECT_EQ(g_midiOpenDeviceIdx, -1);
    // Once closed, the device takes no bytes, and the injection reports that by returning false.
    EXPECT_FALSE(midiInInject(0, (const uint8_t*)"\xB0\x01\x02", 3));

    // A device whose profile is broken still opens, and the performer is told.
    std::ofstream(std::string(midiGetProfileDir()) + "Broken_Pad.json") << "nope";
    // Toasts are global, so the earlier ones are cleared to let the count below cover this opening
    // alone.
    ToastClear();
    openVirtualDevice("Broken Pad");
    EXPECT_EQ(g_midiOpenDeviceIdx, 0);
    ASSERT_EQ(g_toastCount, 2) << "the device toast and the profile's";
    EXPECT_EQ(g_toasts[1].type, NOTIFY_ERROR);
    ToastClear();
}

TEST_F(Midi, DeviceListAndOpenFailures)
{
    std::vector<std::string> storage;
    std::vector<const char*> names;
    for (int i = 0; i < 33; i++)
        storage.push_back("Dev " + std::to_string(i));
    // The strings are complete before their pointers are taken below. Adding or changing one later
    // could move its text and leave a pointer in names dangling.
    storage[1] = "!!!";
    for (const std::string& s : storage)
        names.push_back(s.c_str());
    midiInInjectEnable(names.data(), (int)names.size());
    midiEnumerateDevices();
    // Of the 33 ports offered, the list takes the first 32, so "Dev 31" is the last entry and
    // index 32 is out of range.
    EXPECT_EQ(g_midiDeviceCount, 32);
    EXPECT_STREQ(g_midiDeviceNames[31], "Dev 31");

    EXPECT_TRUE(midiOpenDevice(1)) << "a name with nothing to keep opens without a profile";
    EXPECT_FALSE(midiOpenDevice(32));
    EXPECT_EQ(g_midiOpenDeviceIdx, -1) << "a failed open leaves no device open";
    // Each of the two injected failures must leave the handle null, so that a later close or open
    // does not work on a device that never opened properly.
    midiInInjectFail(true, false);
    EXPECT_FALSE(midiOpenDevice(0));
    EXPECT_EQ(g_midiInHandle, nullptr);
    midiInInjectFail(false, true);
    EXPECT_FALSE(midiOpenDevice(0));
    EXPECT_EQ(g_midiInHandle, nullptr);
}

TEST(MidiPorts, TheSequencersOwnPortsAreNotDevices)
{
    // The name must match the sequencer's own client up to the colon. "Midi Through Box" merely
    // starts with the same words and stays a usable device, and an empty name is no system port.
    const struct {
        const char* name;
        bool system;
    } ROWS[] = {
        {"Midi Through:Midi Through Port-0 14:0", true},
        {"Midi Through:Midi Through Port-3 14:3", true},
        {"System:Timer 0:0", true},
        {"System:Announce 0:1", true},
        {"nanoKONTROL2:nanoKONTROL2 MIDI 1 24:0", false},
        {"Midi Through Box:Port 1 20:0", false},
        {"VMPK Output:out 128:0", false},
        {"Pad", false},
        {"", false},
    };
    for (const auto& r : ROWS)
        EXPECT_EQ(midiPortIsSystemPort(r.name), r.system) << r.name;
}

// The driver lists the through port first: start-up must not take it for
// the performer's controller, and the device chosen last opens again.
TEST_F(Midi, StartUpOpensTheDeviceChosenLastOrElseTheFirstController)
{
    // The numbers at the end of each name are the sequencer's port address, which can change
    // between starts. The listed names leave them out, so that the saved choice still matches
    // later.
    const char* ports[] = {"Midi Through:Midi Through Port-0 14:0", "nanoKONTROL2:nanoKONTROL2 MIDI 1 24:0",
                           "Launch Control XL:Launch Control XL MIDI 1 28:0"};
    midiInInjectEnable(ports, 3);
    g_midiChosenDevice.clear();
    midiInit();
    EXPECT_EQ(g_midiDeviceCount, 2) << "the through port is not listed";
    EXPECT_STREQ(g_midiDeviceNames[0], "nanoKONTROL2:nanoKONTROL2 MIDI 1");
    // Index 0 counts in the filtered list: the nanoKONTROL2 is the driver's second port but the
    // first device on offer.
    ASSERT_EQ(g_midiOpenDeviceIdx, 0);

    // The performer picks the second controller; the choice is saved.
    ASSERT_TRUE(midiChooseDevice(1));
    EXPECT_EQ(g_midiChosenDevice, "Launch Control XL:Launch Control XL MIDI 1");
    const std::string settings = dir.str() + "/kesta_settings.json";
    ASSERT_TRUE(saveAppSettingsTo(settings.c_str()));
    midiShutdown();
    // Forgets the choice in memory, so the next start can know it only from the settings file.
    g_midiChosenDevice.clear();

    // Next start, with the ports listed in another order: the same device.
    const char* again[] = {"Launch Control XL:Launch Control XL MIDI 1 20:0", "Midi Through:Midi Through Port-0 14:0",
                           "nanoKONTROL2:nanoKONTROL2 MIDI 1 24:0"};
    midiInInjectEnable(again, 3);
    // The settings must be loaded before midiInit, which uses g_midiChosenDevice to decide which
    // device to open.
    ASSERT_TRUE(loadAppSettingsFrom(settings.c_str()));
    midiInit();
    ASSERT_EQ(g_midiOpenDeviceIdx, 0);
    EXPECT_STREQ(g_midiDeviceNames[g_midiOpenDeviceIdx], "Launch Control XL:Launch Control XL MIDI 1");
    const uint8_t note[] = {0xB0, 16, 100};
    EXPECT_TRUE(midiInInject(0, note, sizeof(note))) << "its messages arrive";
    midiShutdown();

    // Unplugged: the first controller opens and the choice is kept.
    midiInInjectEnable(ports, 2);
    // Just the first two ports are offered this time, so the chosen Launch Control XL is missing.
    // Its name stays stored, and the device can open again once it is plugged back in.
    LogCapture log;
    midiInit();
    EXPECT_TRUE(log.has("[MIDI] Last chosen device 'Launch Control XL:Launch Control XL MIDI 1' is not connected"))
        << log.text();
    EXPECT_EQ(g_midiOpenDeviceIdx, 0);
    EXPECT_EQ(g_midiChosenDevice, "Launch Control XL:Launch Control XL MIDI 1");

    // "(none)" closes the device and forgets the choice.
    EXPECT_TRUE(midiChooseDevice(-1));
    EXPECT_EQ(g_midiOpenDeviceIdx, -1);
    EXPECT_TRUE(g_midiChosenDevice.empty());
    // Only the system's ports: nothing to open.
    midiShutdown();
    midiInInjectEnable(ports, 1);
    midiInit();
    EXPECT_EQ(g_midiDeviceCount, 0);
    EXPECT_EQ(g_midiOpenDeviceIdx, -1);
}

TEST_F(Midi, SanitisedNames)
{
    // ASCII letters, digits, '-' and '_' stay, a space becomes '_' and other characters go,
    // including both bytes of an accented letter. Dots and slashes go too, so a device name cannot
    // add path parts to the profile file's name.
    const char* rows[][2] = {
        {"Launch Control XL", "Launch_Control_XL"},
        {"../../etc/passwd", "etcpasswd"},
        {"***", ""},
        {"Caf\xc3\xa9 MIDI 1", "Caf_MIDI_1"},
        {"a-b_c:d", "a-b_cd"},
    };
    for (auto& r : rows) {
        char out[256];
        midiSanitizeFilename(r[0], out);
        EXPECT_STREQ(out, r[1]);
    }
    // The function gets no buffer size, so callers must pass 256 bytes: a name of 400 characters
    // is cut to 255 plus the terminating zero.
    std::string longName(400, 'x');
    char out[256];
    midiSanitizeFilename(longName.c_str(), out);
    EXPECT_EQ(strlen(out), 255u);
}

} // namespace
