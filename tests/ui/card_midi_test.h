// A card section fixture with a MIDI controller plugged in: one injected
// device ("Pad") opened, and cc() sends a controller change and runs a frame
// that drains MIDI as the frame loop does.
#pragma once

#include "input/midi_fixture.h"
#include "ui/card_section_test.h"

class CardMidiUi : public CardSectionUi {
protected:
    void SetUp() override
    {
        CardSectionUi::SetUp();
        midiTestReset(dir, 1);
        uiTestResetScene(1);
        const char* names[] = {"Pad"};
        midiInInjectEnable(names, 1);
        midiEnumerateDevices();
        ASSERT_TRUE(midiOpenDevice(0));
        midiBody = [this] {
            body();
            midiProcess(); // the frame loop drains MIDI once a frame
        };
    }
    void TearDown() override
    {
        midiCloseDevice();
        CardSectionUi::TearDown();
    }
    void cc(int number, int value)
    {
        const uint8_t msg[] = {0xB0, (uint8_t)number, (uint8_t)value};
        midiInInject(0, msg, 3);
        ui.frame(midiBody);
    }
    TempDir dir;
    UiHarness::Body midiBody;
};
