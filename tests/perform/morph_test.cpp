/*
 * Checks how a morph carries the live scene from a source snapshot to a target. A clocked morph
 * takes the live scene as its source in startMorph, then follows g_now at each processMorph call;
 * an external one is given both ends by morphBeginExternal and moves only through
 * morphSetProgress. Either way raw progress p is eased to t, each field follows its rule at t, and
 * reaching 1 copies the target over the scene and ends the morph. The tests compare the global
 * scene with values worked out by hand, at chosen points and after that end copy.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "perform/morph.h"
#include "perform/perform_fixture.h"
#include "scene/factory_presets.h"
#include "state/layer_fields.h"

using performtest::g_now;
using performtest::liveSnapshot;
using performtest::SyncRecorder;

namespace {

class Morph : public performtest::PerformTest {
protected:
    // Step the clocked morph to raw progress p.
    void stepTo(float p)
    {
        // Works back from the running morph's start and length, so startMorph must come first.
        // With a length of 2 s, p = 0.5 puts the clock 1 s after the start.
        g_now = g_morphStartTime + p * g_morphDuration;
        processMorph();
    }
};

} // namespace

TEST(MorphEase, CubicInOut)
{
    // Below half the curve is 4p³, so 0.25 gives 4 * 0.015625 = 0.0625. Above half it is the
    // mirror image, so 0.75 gives 1 - 0.0625 = 0.9375.
    const float cases[][2] = {{0.0f, 0.0f}, {0.25f, 0.0625f}, {0.5f, 0.5f}, {0.75f, 0.9375f}, {1.0f, 1.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(morphEase(c[0]), c[1]) << c[0];
}

TEST(MorphRules, EveryListedNameIsALayerFieldOfAFittingKind)
{
    const char* first = nullptr;
    // The rules are looked up by name, and a name that matches nothing would quietly leave its
    // field unblended. On a failure the message shows the name handed back in first; the fallback
    // to "" keeps a null pointer out of the stream.
    EXPECT_EQ(morphUnknownRuleNames(&first), 0) << (first ? first : "");
    // At least one field for each rule. The last row shows that a name found nowhere counts as
    // untouched, the same answer a field left out on purpose gets.
    const struct {
        const char* field;
        MorphRule rule;
    } cases[] = {
        {"freq", MORPH_GEOMETRIC},
        {"homeFreq", MORPH_GEOMETRIC},
        {"ifsCR", MORPH_LINEAR},
        {"attr4dMagStr", MORPH_LINEAR},
        {"attr4dSeeds", MORPH_INTEGER},
        {"sierpTess", MORPH_SWITCH_HALF},
        {"enabled", MORPH_TYPE_BLOCK},
        {"danceSeed", MORPH_LATE_SWITCH},
        {"starTravel", MORPH_TARGET},
        {"guilloR2", MORPH_CAPPED},
        {"lfxTwist", MORPH_UNTOUCHED},
        {"imageTexture", MORPH_UNTOUCHED},
        {"attr4dMagActive", MORPH_UNTOUCHED},
        {"textContent", MORPH_UNTOUCHED},
        {"noSuchField", MORPH_UNTOUCHED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(morphFieldRule(c.field), c.rule) << c.field;
    EXPECT_TRUE(morphPostFieldBlends("feedbackDecay"));
    EXPECT_FALSE(morphPostFieldBlends("fluidJacobi"));
}

TEST_F(Morph, EachRuleAtThreePointsAndTheEndCopy)
{
    // The live scene, the source and the target get different values here (flPower 9, 2 and 3), so
    // each result shows which of the three it came from.
    layers[0].enabled = true;
    layers[0].flPower = 9.0f; // untouched: the live value stays
    layers[0].dancePat = 7;   // late switch: the live value until t > 0.5
    post.fluidMix = 0.4f;     // a post field that waits for the end copy
    MorphSnapshot from = liveSnapshot();
    LayerState& S = from.layers[0];
    S.freq = 1.0f;
    S.amp = 0.0f;
    S.hyperNumPasses = 10;
    S.dcInnerFunc = 1;
    S.iter = 10;
    S.dancePat = 1;
    S.starTravel = 0;
    S.guilloR = 1.0f;
    S.guilloR2 = 0.5f;
    S.flPower = 2.0f;
    from.post.brightness = 1.0f;
    from.zoom = 1.0f;
    from.centerX = 0.0;
    // Copied before the edits, so fields not named below are equal at both ends. Type and blend
    // mode are among them, which keeps the amplitude dip out of this test.
    MorphSnapshot to = from;
    LayerState& T = to.layers[0];
    T.freq = 100.0f;
    T.amp = 1.0f;
    T.hyperNumPasses = 20;
    T.dcInnerFunc = 2;
    T.iter = 20;
    T.dancePat = 2;
    T.starTravel = 1;
    T.guilloR2 = 1.5f;
    T.flPower = 3.0f;
    to.post.brightness = 2.0f;
    to.post.fluidMix = 0.9f;
    to.zoom = 3.0f;
    to.centerX = 1e-9;

    morphBeginExternal(from, to);
    struct Expect {
        float p;
        float freq, amp;
        int passes, inner, iter, dancePat, star;
        float guilloR2, flPower, brightness, fluidMix, zoom;
    };
    // Integers are cut, not rounded: 10 to 20 at t = 0.0625 is 10.625 and gives 10. At exactly t =
    // 0.5 inner has switched, but iter and dancePat have not. star takes the target's value from
    // the first step. guilloR2 would be 1.0 at t = 0.5 and is held at 0.95, with guilloR at 1.
    // freq blends its logarithm, so half way from 1 to 100 is 10.
    const Expect rows[] = {
        // p = 0.25 gives t = 0.0625, 0.5 gives 0.5, 0.75 gives 0.9375
        {0.25f, std::exp(0.0625f * std::log(100.0f)), 0.0625f, 10, 1, 10, 7, 1, 0.5625f, 9.0f, 1.0625f, 0.4f, 1.125f},
        {0.5f, 10.0f, 0.5f, 15, 2, 10, 7, 1, 0.95f, 9.0f, 1.5f, 0.4f, 2.0f},
        {0.75f, std::exp(0.9375f * std::log(100.0f)), 0.9375f, 19, 2, 20, 2, 1, 0.95f, 9.0f, 1.9375f, 0.4f, 2.875f},
    };
    for (const Expect& e : rows) {
        SCOPED_TRACE(e.p);
        morphSetProgress(e.p);
        const LayerState& L = layers[0];
        // The tolerance is relative, since freq passes through log and exp and spans two decades.
        EXPECT_NEAR(L.freq, e.freq, e.freq * 1e-5f);
        EXPECT_FLOAT_EQ(L.amp, e.amp);
        EXPECT_EQ(L.hyperNumPasses, e.passes);
        EXPECT_EQ(L.dcInnerFunc, e.inner);
        EXPECT_EQ(L.iter, e.iter);
        EXPECT_EQ(L.dancePat, e.dancePat);
        EXPECT_EQ(L.starTravel, e.star);
        EXPECT_FLOAT_EQ(L.guilloR2, e.guilloR2);
        EXPECT_FLOAT_EQ(L.flPower, e.flPower);
        EXPECT_FLOAT_EQ(post.brightness, e.brightness);
        EXPECT_FLOAT_EQ(post.fluidMix, e.fluidMix);
        EXPECT_FLOAT_EQ(zoom, e.zoom);
        EXPECT_TRUE(g_morphActive);
    }
    // Still the state of the last row, p = 0.75.
    EXPECT_DOUBLE_EQ(centerX, 1e-9 * (double)morphEase(0.75f)); // in double precision

    // The end copy skips the rules: guilloR2 lands on 1.5, above the cap that held it during the
    // morph.
    morphSetProgress(1.0f);
    EXPECT_FALSE(g_morphActive);
    EXPECT_EQ(g_morphProgress, 0.0f);
    EXPECT_FLOAT_EQ(layers[0].flPower, 3.0f); // untouched fields jump at the end
    EXPECT_FLOAT_EQ(layers[0].guilloR2, 1.5f);
    EXPECT_FLOAT_EQ(post.fluidMix, 0.9f);
    EXPECT_EQ(centerX, 1e-9);
}

TEST_F(Morph, TypeOrBlendChangeDipsTheAmplitudeAroundHalfWay)
{
    // The pass without a change is the control: the same steps must leave amp at 1 throughout.
    for (bool change : {false, true}) {
        SCOPED_TRACE(change);
        MorphSnapshot from = liveSnapshot();
        from.layers[0].amp = 1.0f;
        from.layers[0].type = 10;
        from.layers[0].blendMode = 0;
        MorphSnapshot to = from;
        if (change)
            to.layers[0].blendMode = 3; // the blend alone is enough
        morphBeginExternal(from, to);
        for (float p : {0.3f, 0.45f, 0.5f, 0.55f, 0.7f}) {
            morphSetProgress(p);
            float d = std::fabs(morphEase(p) - 0.5f);
            // The dip is measured on eased progress: a factor of 0.3 at t = 0.5, rising to 1 at a
            // distance of 0.15, so there is no jump at its edge. p = 0.45 gives t = 0.3645 and d =
            // 0.1355, so about 0.93; p = 0.3 gives d = 0.392, outside the dip.
            float want = (change && d < 0.15f) ? 0.3f + 0.7f * d / 0.15f : 1.0f;
            EXPECT_FLOAT_EQ(layers[0].amp, want) << p;
        }
        morphSetProgress(0.5f);
        EXPECT_FLOAT_EQ(layers[0].amp, change ? 0.3f : 1.0f);
        // Stops without the end copy, so the next pass can begin a morph of its own.
        morphStop();
    }
}

TEST_F(Morph, LayerOnlyInTheTargetRisesFromAZeroRecord)
{
    layerCount = 1;
    // Leftovers in a slot beyond the count. They must not serve as the source of the blended
    // fields, but untouched and late-switching fields keep them for a while.
    layers[1].flPower = 5.0f; // what the unused slot held before the morph
    layers[1].danceSeed = 77;
    MorphSnapshot to = liveSnapshot();
    to.layerCount = 2;
    LayerState& T = to.layers[1];
    T.enabled = true;
    T.type = 12;
    T.amp = 1.0f;
    T.freq = 10.0f;
    T.flPower = 2.0f;
    T.danceSeed = 3;
    startMorph(to);

    SyncRecorder sync;
    sync.arm();
    stepTo(0.25f); // t = 0.0625
    EXPECT_EQ(layerCount, 2);
    // Both layers are written although only one was live at the start: during the morph the count
    // is the larger of the two.
    EXPECT_EQ(sync.count(), 2);
    EXPECT_TRUE(sync.synced(0) && sync.synced(1));
    EXPECT_FLOAT_EQ(layers[1].amp, 0.0625f); // linear from 0, no dip yet
    // A logarithm of 0 does not exist, so the zero record's freq counts as 0.001. At t = 0.0625
    // that gives 10^(-2.8125 + 0.0625), about 0.0018.
    EXPECT_NEAR(layers[1].freq, std::exp(0.9375f * std::log(0.001f) + 0.0625f * std::log(10.0f)), 1e-6);
    EXPECT_FALSE(layers[1].enabled);
    EXPECT_EQ(layers[1].type, 0);
    EXPECT_FLOAT_EQ(layers[1].flPower, 5.0f); // untouched: the slot's own value
    EXPECT_EQ(layers[1].danceSeed, 77);

    stepTo(0.5f); // t = 0.5: the dip holds 30 %
    // The blend gives 0.5 and the dip takes it to 0.5 * 0.3 = 0.15; type 0 against type 12 is the
    // change that causes the dip.
    EXPECT_FLOAT_EQ(layers[1].amp, 0.15f);
    EXPECT_FALSE(layers[1].enabled); // type block: still the source
    // p = 0.55 eases to t = 0.6355, past the half where the type block and the late switches
    // change over.
    stepTo(0.55f);
    EXPECT_TRUE(layers[1].enabled);
    EXPECT_EQ(layers[1].type, 12);
    EXPECT_EQ(layers[1].danceSeed, 3);

    stepTo(1.0f);
    EXPECT_FALSE(g_morphActive);
    EXPECT_EQ(layerCount, 2);
    EXPECT_FLOAT_EQ(layers[1].flPower, 2.0f);
    EXPECT_FLOAT_EQ(layers[1].amp, 1.0f);
}

TEST_F(Morph, LayerOnlyInTheSourceFadesOutAndDropsFromTheCount)
{
    layerCount = 3;
    for (int i = 0; i < 3; i++) {
        layers[i].enabled = true;
        layers[i].amp = 1.0f;
    }
    layers[5].freq = 123.0f; // beyond both counts: never touched
    MorphSnapshot to = liveSnapshot();
    // The target's slots 1 and 2 still hold the enabled layers copied from the live scene. Its
    // count alone decides that they are absent and read as zero records.
    to.layerCount = 1;
    startMorph(to);
    stepTo(0.75f);
    EXPECT_EQ(layerCount, 3);
    EXPECT_FALSE(layers[2].enabled);
    EXPECT_NEAR(layers[2].amp, 1.0f - morphEase(0.75f), 1e-6); // towards 0
    SyncRecorder sync;
    sync.arm();
    stepTo(1.0f);
    EXPECT_EQ(layerCount, 1);
    // All three slots are written though the count is now 1, so the two dropped layers do not
    // leave their old data in the uniform blocks.
    EXPECT_EQ(sync.count(), 3);      // the step syncs what it wrote
    EXPECT_FALSE(layers[1].enabled); // the end copy gave it the zero record
    EXPECT_FLOAT_EQ(layers[1].amp, 0.0f);
    EXPECT_FLOAT_EQ(layers[5].freq, 123.0f);
}

TEST_F(Morph, PostLockKeepsThePostRecordThroughout)
{
    g_lockPostFX = true;
    post.glow = 0.3f;
    post.feedbackLayer = 4;
    PostParams before = post;
    MorphSnapshot to = liveSnapshot();
    to.post.glow = 1.0f;
    to.post.feedbackLayer = -1;
    to.zoom = 4.0f;
    startMorph(to);
    for (float p : {0.5f, 1.0f}) {
        stepTo(p);
        EXPECT_EQ(memcmp(&post, &before, sizeof(PostParams)), 0) << p;
    }
    // The lock covers the post record alone; the view still morphs to its target.
    EXPECT_FLOAT_EQ(zoom, 4.0f);
    g_lockPostFX = false;
}

TEST_F(Morph, DurationIsReadEveryStepAndZeroOrBelowEndsAtOnce)
{
    for (float d : {0.0f, -1.0f}) {
        g_morphDuration = d;
        MorphSnapshot to = liveSnapshot();
        // Targets of 5 and then 4, so the second pass cannot succeed on the zoom the first one
        // left.
        to.zoom = 5.0f + d;
        startMorph(to);
        processMorph(); // the clock has not moved
        EXPECT_FALSE(g_morphActive) << d;
        EXPECT_FLOAT_EQ(zoom, 5.0f + d);
    }
    g_morphDuration = 2.0f;
    zoom = 1.0f;
    MorphSnapshot to = liveSnapshot();
    to.zoom = 3.0f;
    startMorph(to);
    // The clock has stood at 100 since SetUp, so this is 1 s of a 2 s morph.
    g_now = 101.0f;
    processMorph();
    EXPECT_FLOAT_EQ(g_morphProgress, 0.5f);
    g_morphDuration = 4.0f; // longer now: the same elapsed time is a quarter
    // Progress is worked out anew as elapsed time over the present length, so it can go back: 1 s
    // of 4 s is 0.25, which eases to 0.0625 and gives a zoom of 1.125.
    processMorph();
    EXPECT_FLOAT_EQ(g_morphProgress, 0.25f);
    EXPECT_FLOAT_EQ(zoom, 1.0f + 2.0f * morphEase(0.25f));

    // A fixed length ignores the setting; a new start begins from the live,
    // partly morphed scene.
    float partway = zoom;
    MorphSnapshot back = liveSnapshot();
    back.zoom = 1.0f;
    // g_morphDuration is still 4, so progress of 0.5 after half a second shows that the length of
    // 1 s given here is the one in use.
    startMorphTimed(back, 1.0f);
    EXPECT_FLOAT_EQ(g_morphSource.zoom, partway);
    g_now += 0.5f;
    processMorph();
    EXPECT_FLOAT_EQ(g_morphProgress, 0.5f);
    g_now += 0.5f;
    processMorph();
    EXPECT_FALSE(g_morphActive);
    EXPECT_FLOAT_EQ(zoom, 1.0f);
}

TEST_F(Morph, ExternalProgressIsNotMovedByTheClockAndStopKeepsTheScene)
{
    MorphSnapshot from = liveSnapshot();
    from.zoom = 1.0f;
    MorphSnapshot to = from;
    to.zoom = 2.0f;
    morphBeginExternal(from, to);
    morphSetProgress(0.5f);
    g_now += 60.0f;
    processMorph();
    EXPECT_FLOAT_EQ(zoom, 1.5f);
    EXPECT_FLOAT_EQ(g_morphProgress, 0.5f);
    // Stopping leaves progress at 0.5, whereas a morph that runs to its end resets it to 0.
    morphStop();
    morphSetProgress(1.0f); // nothing runs: nothing happens
    EXPECT_FLOAT_EQ(zoom, 1.5f);
    EXPECT_FLOAT_EQ(g_morphProgress, 0.5f);
}

TEST_F(Morph, EndCopyKeepsTheLiveLayersEngineObjects)
{
    strcpy(layers[0].imagePath, "pic.png");
    layers[0].imageTexture = 21;
    layers[0].imageWidth = 64;
    layers[0].textTexture = 22;
    layers[0].crRdTexA = 23;
    MorphSnapshot to = liveSnapshot();
    // A record stored elsewhere names objects the live layer does not own.
    to.layers[0].imageTexture = 91;
    // The width describes the texture, so it has to stay with the live one: 640 beside texture 21
    // would not fit it.
    to.layers[0].imageWidth = 640;
    to.layers[0].textTexture = 92;
    // A 0 in the target must not wipe the live id either, or the object behind it would be lost.
    to.layers[0].crRdTexA = 0;
    to.layers[0].freq = 7.0f;
    g_morphDuration = 0.0f;
    startMorph(to);
    processMorph();
    EXPECT_FLOAT_EQ(layers[0].freq, 7.0f);
    EXPECT_EQ(layers[0].imageTexture, 21u);
    EXPECT_EQ(layers[0].imageWidth, 64);
    EXPECT_EQ(layers[0].textTexture, 22u);
    EXPECT_EQ(layers[0].crRdTexA, 23u);
    // These ids are made up, so they are cleared before TearDown resets the scene.
    layers[0].imageTexture = layers[0].textTexture = layers[0].crRdTexA = 0;
}

TEST_F(Morph, MorphToEveryFactoryPresetEndsOnThePreset)
{
    // From a busy scene of five layers.
    for (int i = 0; i < 5; i++) {
        layers[i].enabled = true;
        layers[i].type = 12 + i;
        layers[i].freq = 3.0f * (float)(i + 1);
    }
    layerCount = 5;
    post.glow = 0.8f;
    // Only the first morph leaves the busy scene; each later one starts from the preset before it.
    for (int k = 0; k < FACTORY_PRESET_COUNT; k++) {
        SCOPED_TRACE(k);
        MorphSnapshot target;
        ASSERT_TRUE(factoryPresetToSnapshot(k, target));
        startMorph(target);
        for (float p : {0.3f, 0.6f, 1.0f})
            stepTo(p);
        ASSERT_FALSE(g_morphActive);
        EXPECT_EQ(layerCount, target.layerCount);
        EXPECT_FLOAT_EQ(zoom, target.zoom);
        EXPECT_FLOAT_EQ(gain, target.gain);
        EXPECT_EQ(memcmp(&post, &target.post, sizeof(PostParams)), 0);
        // Covers all five slots that were in use, also those beyond the preset's count, so nothing
        // of the busy scene may linger there.
        for (int i = 0; i < 5; i++)
            for (const LayerFieldDesc& d : LAYER_FIELDS) {
                if (!(d.flags & (LF_SAVED | LF_LOADONLY)))
                    continue; // run-time fields stay with the live layer
                // Compares the field's whole storage, count times elemSize bytes, so array fields
                // are checked to their last element.
                ASSERT_EQ(memcmp(layerFieldPtr(layers[i], d), layerFieldPtr(target.layers[i], d),
                                 (size_t)d.count * d.elemSize),
                          0)
                    << "layer " << i << " " << d.name;
            }
        g_now += 10.0f;
    }
}
