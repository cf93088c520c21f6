// The pattern types' own card sections reach the picture: for one control
// of each section, dragged on the card as a performer would, the rendered
// frame of a layer of that type differs from the frame before.
#include <cstdio>
#include <memory>

#include "engines/flame.h"
#include "render/picture_tools.h"
#include "render/render_fixture.h"
#include "render/shaders.h"
#include "ui/card_section_gl_test.h"

using namespace render_test;

namespace {

class CardSectionsGl : public CardSectionGl {
protected:
    // The frame after `frames` frames from scene time 1 (the simulations
    // and accumulating types step once a frame).
    Picture render(int frames)
    {
        pausedTime = 1.0f;
        g_flameNeedsClear = true; // the flame starts a fresh accumulation
        for (int i = 0; i < frames; i++) {
            renderToViewport(PW, PH);
            pausedTime += 1.0f / 30.0f;
        }
        return grab();
    }
};

struct SectionCase {
    const char* what;
    int type;
    const char* label; // a slider the type's section adds
    float to;          // dragged to this value
    size_t offset;     // the field it moves
    int frames;
    float still = 1e-5f; // difference allowed between two renders of the same frame
};

const SectionCase SECTION_CONTROLS[] = {
    {"radial", 11, "SEGS##rad11", 8.0f, CARD_FIELD(shapeSkew), 1},
    {"spiral", 15, "WINGS", 6.0f, CARD_FIELD(spiralWings), 1},
    {"binary", 14, "MORPH", 0.8f, CARD_FIELD(shapeSquish), 1},
    {"truchet", 16, "RINGS", 6.0f, CARD_FIELD(trRings), 1},
    {"gyroid", 17, "RINGS", 12.0f, CARD_FIELD(gyRings), 1},
    {"checker", 18, "RATIO", 0.3f, CARD_FIELD(ckRatio), 1},
    {"fractal lab", 26, "POWER", 4.0f, CARD_FIELD(flPower), 1},
    {"IFS", 27, "Rot 0", 2.0f, CARD_FIELD(ifsRot), 1},
    {"domain colouring", 24, "C.re##dc", 1.5f, CARD_FIELD(dcCReal), 1},
    {"Newton basin", 25, "RADIUS##nb", 2.0f, CARD_FIELD(nbRadius), 1},
    {"cymatic", 28, "TUNING##cym", 2.0f, CARD_FIELD(cymTuning), 1},
    {"static", 48, "PAL GAMMA##st", 5.0f, CARD_FIELD(stPalGamma), 1},
    {"2D shape", 0, "SQUISH", 2.5f, CARD_FIELD(shapeSquish), 1},
    {"vector field", 45, "WIND", 10.0f, CARD_FIELD(shapeSquish), 1},
    {"implicit", 60, "PARAM A##imp", 5.0f, CARD_FIELD(impParamA), 1},
    {"optics", 61, "DEFOCUS##opt", 20.0f, CARD_FIELD(optDefocus), 1},
    {"tonal topography", 62, "FREQUENCY##ton", 50.0f, CARD_FIELD(optFringes), 1},
    {"De Bruijn", 63, "BEVEL##db", 0.9f, CARD_FIELD(impGlow), 1},
    {"param field", 65, "WARP##pfwp", 0.8f, CARD_FIELD(pfldWarp), 1},
    {"polar field", 64, "N##pfn", 20.0f, CARD_FIELD(polarN), 1},
    {"rose curve", 42, "N##roseN", 7.0f, CARD_FIELD(petals), 1},
    // The line engine's additive strokes differ by a trace between two
    // still frames of the software rasterizer, far below what PEN changes.
    {"spirolattice geometry", 96, "PEN##sp", 20.0f, CARD_FIELD(trochoidD), 1, 2e-3f},
};

TEST_F(CardSectionsGl, OneControlOfEachSectionChangesThePicture)
{
    for (const SectionCase& c : SECTION_CONTROLS) {
        SCOPED_TRACE(c.what);
        uiTestResetScene(1);
        useType(c.type);
        render(c.frames); // the engines' own targets are made on their first frame
        const Picture before = render(c.frames);
        ASSERT_LT(difference(before, render(c.frames)), c.still) << "the same frame again";
        const float was = *cardField(c.offset);
        dragTo(c.label, c.to);
        ASSERT_NE(*cardField(c.offset), was) << c.label << " did not move its field";
        ui.frames(2, body);
        const Picture after = render(c.frames);
        char name[64];
        snprintf(name, sizeof(name), "card_section_%s", c.what);
        for (char* ch = name; *ch; ch++)
            if (*ch == ' ')
                *ch = '_';
        savePng(after, name, "ui");
        EXPECT_GT(difference(before, after), 0.005f) << c.label;
    }
}

} // namespace
