// MIDI learned on a physics-grid slider drives the field the grid shows
// under that label: the same label names different fields on different
// blends and types (GRAVITY is the fade of a lattice and the rotation of a
// Maurer rose on Rain; DEPTH is the threshold of a Caustics layer).
#include "ui/card_midi_test.h"

namespace {

class CardPhysicsLinksUi : public CardMidiUi {};

TEST_F(CardPhysicsLinksUi, MidiOnAGridLabelDrivesTheFieldTheGridShows)
{
    struct {
        int type, blend;
        const char* label;
        float* field;
        float min, max;
    } cases[] = {
        {90, 17, "GRAVITY", &layers[0].fade, -4.0f, 4.0f},
        {94, 17, "GRAVITY", &layers[0].maurer4dRotSpeed, -10.0f, 10.0f},
        {10, 6, "DEPTH", &layers[0].threshold, 0.0f, 1.0f},
    };
    int number = 30;
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.label);
        useType(c.type);
        layers[0].blendMode = c.blend;
        ui.frames(2, midiBody);
        ASSERT_TRUE(menuItem(c.label, "MIDI Learn", true));
        ASSERT_TRUE(g_midiLearnMode);
        cc(number, 64);
        EXPECT_FALSE(g_midiLearnMode);
        // Turning the knob up and down moves the field within its range.
        const float before = *c.field;
        cc(number, 127);
        const float up = *c.field;
        EXPECT_GT(up, before);
        EXPECT_LE(up, c.max);
        cc(number, 0);
        EXPECT_LT(*c.field, up);
        EXPECT_GE(*c.field, c.min);
        number++;
    }
}

} // namespace
