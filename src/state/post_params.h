// KESTA: the post-processing record and the reaction-diffusion globals.
//
// PostParams is 74 four-byte fields (70 floats, 4 ints), each named after its
// key in the scene file's "post" object. The live record is `post`;
// g_defaultPost holds the initial values and is only read (slider resets).
// POST_FIELDS describes every field (name, kind, offset, default) so that
// scene files, MIDI and tests can walk the record.
#pragma once
#include <cstddef>

// X(name, default) for floats, I(name, default) for ints, in declaration order.
// clang-format off
#define KESTA_POST_FIELDS(X, I)                                                    \
    /* colour */                                                                   \
    X(brightness, 1.0f)        /* output brightness multiplier */                  \
    X(contrast, 1.0f)          /* contrast around mid grey */                      \
    X(saturation, 1.0f)        /* colour saturation */                             \
    X(temperature, 0.0f)       /* warm/cool shift */                               \
    X(hueShift, 0.0f)          /* hue rotation */                                  \
    X(vignette, 0.0f)          /* edge darkening */                                \
    X(glow, 0.0f)              /* bloom amount */                                  \
    X(chromaAb, 0.0f)          /* chromatic aberration */                          \
    /* detail */                                                                   \
    X(sharpen, 0.0f)                                                               \
    X(grain, 0.0f)                                                                 \
    X(scanlines, 0.0f)                                                             \
    X(pixelate, 0.0f)                                                              \
    X(posterize, 0.0f)                                                             \
    X(glitch, 0.0f)                                                                \
    X(invert, 0.0f)            /* inversion amount, not a switch */                \
    /* feedback */                                                                 \
    X(feedback, 0.0f)          /* feedback amount */                               \
    X(feedbackDecay, 0.95f)                                                        \
    X(feedbackZoom, 0.0f)                                                          \
    X(feedbackRotate, 0.0f)                                                        \
    X(feedbackBlur, 0.0f)                                                          \
    X(feedbackHue, 0.0f)                                                           \
    X(feedbackDisplace, 0.0f)                                                      \
    I(feedbackLayer, -1)       /* layer index fed back, -1 the whole frame */      \
    X(fbTap2Zoom, 0.0f)        /* second feedback tap */                           \
    X(fbTap2Rotate, 0.0f)                                                          \
    X(fbTap3Zoom, 0.0f)        /* third feedback tap */                            \
    X(fbTap3Rotate, 0.0f)                                                          \
    /* warps */                                                                    \
    X(glassWarp, 0.0f)                                                             \
    X(ripple, 0.0f)                                                                \
    X(radialBlur, 0.0f)                                                            \
    X(barrel, 0.0f)                                                                \
    X(kaleidoscope, 0.0f)                                                          \
    X(mirrorX, 0.0f)                                                               \
    X(mirrorY, 0.0f)                                                               \
    X(postCurl, 0.0f)                                                              \
    X(postChaos, 0.0f)                                                             \
    X(sphere, 0.0f)                                                                \
    /* filters and tape look */                                                    \
    X(blur, 0.0f)                                                                  \
    X(highpass, 0.0f)                                                              \
    X(vhsJitter, 0.0f)                                                             \
    X(vhsBleed, 0.0f)                                                              \
    /* fluid */                                                                    \
    X(fluidMix, 0.0f)                                                              \
    X(fluidForce, 0.0f)                                                            \
    X(fluidDissipation, 0.98f)                                                     \
    X(fluidVorticity, 0.0f)                                                        \
    I(fluidForceMode, 0)                                                           \
    I(fluidJacobi, 20)         /* pressure iterations */                           \
    X(fluidAudioForce, 0.0f)                                                       \
    X(alphaMode, 0.0f)         /* alpha mode of the output */                      \
    /* audio-reactive */                                                           \
    X(audioChromaAb, 0.0f)                                                         \
    X(audioGlow, 0.0f)                                                             \
    X(audioGrain, 0.0f)                                                            \
    X(audioGlitch, 0.0f)                                                           \
    X(audioHueShift, 0.0f)                                                         \
    X(audioFeedback, 0.0f)                                                         \
    X(audioRadialBlur, 0.0f)                                                       \
    /* halftone */                                                                 \
    X(halftone, 0.0f)                                                              \
    X(halftonePitch, 40.0f)                                                        \
    X(halftoneAngle, 0.0f)                                                         \
    /* zone tint: one colour per corner of the frame */                            \
    X(zoneTintStrength, 0.0f)                                                      \
    X(zoneTintSharpness, 0.0f)                                                     \
    I(zoneTintMode, 0)                                                             \
    X(zoneTintTLr, 1.0f) X(zoneTintTLg, 1.0f) X(zoneTintTLb, 1.0f) /* top-left */  \
    X(zoneTintTRr, 1.0f) X(zoneTintTRg, 1.0f) X(zoneTintTRb, 1.0f) /* top-right */ \
    X(zoneTintBLr, 1.0f) X(zoneTintBLg, 1.0f) X(zoneTintBLb, 1.0f) /* bottom-left */ \
    X(zoneTintBRr, 1.0f) X(zoneTintBRg, 1.0f) X(zoneTintBRb, 1.0f) /* bottom-right */
// clang-format on

struct PostParams {
#define KESTA_POST_DECL_F(name, def) float name = def;
#define KESTA_POST_DECL_I(name, def) int name = def;
    KESTA_POST_FIELDS(KESTA_POST_DECL_F, KESTA_POST_DECL_I)
#undef KESTA_POST_DECL_F
#undef KESTA_POST_DECL_I
};

constexpr int POST_FIELD_COUNT = 74;
static_assert(sizeof(PostParams) == POST_FIELD_COUNT * 4, "PostParams is 74 four-byte fields");

extern PostParams post;          // the live record
extern PostParams g_defaultPost; // initial values, read only

// Field table of PostParams, in declaration order.
enum { POST_FLOAT = 0, POST_INT = 1 };
struct PostFieldInfo {
    const char* name; // scene-file key and field name
    int kind;         // POST_FLOAT or POST_INT
    size_t offset;    // byte offset in PostParams
    float def;        // initial value (ints exactly representable)
};
extern const PostFieldInfo POST_FIELDS[POST_FIELD_COUNT];

// Index in POST_FIELDS of the field with this name, or -1.
int postFieldIndex(const char* name);
// Address of field i inside p (float* or int* by kind); nullptr when i is out of range.
void* postFieldPtr(PostParams& p, int i);
const void* postFieldPtr(const PostParams& p, int i);

// Reaction-diffusion settings saved in the scene's "post" object after the
// 74 fields; no render pass reads them.
extern bool rdEnabled;       // false
extern float rdMotility;     // 0.3
extern float rdConsumption;  // 0.5
extern float rdMetabolism;   // 0.4
extern float rdReproduction; // 0.5
extern float rdLifespan;     // 0.7
extern float rdDensity;      // 0.5
extern int rdVisMode;        // 0

// Puts post and the reaction-diffusion globals back to their initial values.
void postParamsReset();
