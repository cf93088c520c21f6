// What a performer ties to a card section's slider lasts: MIDI learned on a
// section slider (a label outside the fixed MIDI vocabulary, or one that
// names another field there) drives the field the card shows, and a control
// slot on a section slider follows its layer when the layers are reordered.
#include "ui/card_midi_test.h"
#include "ui/layer_ops.h"

namespace {

class CardLinksUi : public CardMidiUi {};

TEST_F(CardLinksUi, MidiLearnedOnASectionSliderDrivesTheFieldTheCardShows)
{
    struct {
        int type;
        const char* label;
        float* field;
        float min, max;
    } cases[] = {
        {15, "WINGS", &layers[0].spiralWings, 1.0f, 16.0f}, // not in the vocabulary
        {16, "PHASE", &layers[0].shapeSkew, 0.0f, 1.0f},    // the vocabulary's PHASE is another field
        {27, "Ty 1", &layers[0].ifsTy[1], -2.0f, 2.0f},     // an array element
    };
    int number = 20;
    for (auto c : cases) {
        SCOPED_TRACE(c.label);
        useType(c.type);
        ui.frames(2, midiBody);
        ASSERT_TRUE(menuItem(c.label, "MIDI Learn", true));
        ASSERT_TRUE(g_midiLearnMode);
        cc(number, 64); // completes the learn
        EXPECT_FALSE(g_midiLearnMode);
        char path[64];
        snprintf(path, sizeof(path), "0:%s", c.label);
        EXPECT_EQ(g_paramToMidiCC[path], number);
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

TEST_F(CardLinksUi, ASlotOnASectionSliderFollowsItsLayerInAReorder)
{
    uiTestResetScene(2);
    useType(27);
    ASSERT_TRUE(menuItem("Ty 1", "Control", true));
    ASSERT_EQ(g_controlSlots.size(), 1u);
    ASSERT_TRUE(reorderLayers(0, 1));
    EXPECT_EQ(g_controlSlots[0].target, &layers[1].ifsTy[1]);
    EXPECT_EQ(g_controlSlots[0].paramId, "1:Ty 1");
}

} // namespace
