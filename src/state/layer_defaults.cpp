// KESTA: layer defaults: a fresh layer, per-type adjustments, reset.
#include "state/layer_defaults.h"

#include <cstddef>
#include <cstring>

#include "state/engine_table.h"
#include "state/ubo.h"
#include "state/layer_fields.h"
#include "state/layer_state.h"

// Resets, refills and releases the records in layers[], and drops or frees the textures and engine
// objects behind them. A full reset releases first, while the record still has its old type and GL
// names, then zeroes and refills it, puts back whatever should survive, and syncs to the UBO last.
// Resetting with the type kept adds the per-type values and the engine's own reset before that
// sync. Filling in type defaults on their own neither releases nor syncs, so a caller has to do
// both where needed. The entry points that take a layer index return without effect when it is out
// of range.
static bool validLayer(int i) { return i >= 0 && i < MAX_LAYERS; }

// Both hooks may stay null; the release code tests them before each call.
static void (*s_creatureReleaseHook)(int layer) = nullptr;
static void (*s_videoReleaseHook)(int layer) = nullptr;

// There is one slot per hook: a later call replaces the earlier function, and nullptr switches the
// hook off.
void layerDefaultsSetCreatureReleaseHook(void (*fn)(int layer)) { s_creatureReleaseHook = fn; }
void layerDefaultsSetVideoReleaseHook(void (*fn)(int layer)) { s_videoReleaseHook = fn; }

// ---- releasing what a layer holds ------------------------------------------
//
// Each engine frees only what it created for slot i. A record copied in from
// elsewhere (undo, morph, cue, A/B, duplicate, the records moved down when a
// layer is deleted) carries GL names it does not own, so the same name can sit
// in two records. A name that another layer record still holds is therefore
// only dropped from this record, never deleted; the engines that own the
// objects have the last word on what they created.

// True when a record other than layers[i] holds `name` in the GL-name field
// at byte offset `offset`.
static bool nameHeldElsewhere(int i, size_t offset, unsigned name)
{
    // Looks at every slot whether or not its layer is enabled, so a name left in a disabled record
    // still counts as held.
    for (int j = 0; j < MAX_LAYERS; j++) {
        if (j == i)
            continue;
        // The field is known only by its byte offset, so its bytes are copied into a real unsigned
        // instead of being read through a cast pointer. The offset must therefore belong to a
        // field of that size.
        unsigned other;
        std::memcpy(&other, reinterpret_cast<const unsigned char*>(&layers[j]) + offset, sizeof other);
        if (other == name)
            return true;
    }
    return false;
}

// Each media part goes through the same steps: skip it if the name is 0, ask whether another
// record holds the name, call the engine only if none does, then zero the name. A second call for
// the same part therefore does nothing. The engines are chosen by l.type, so this must run before
// a caller overwrites the type.
void layerReleaseResources(int i, unsigned what)
{
    if (!validLayer(i))
        return;
    LayerState& l = layers[i];

    if ((what & LAYER_RELEASE_IMAGE) && l.imageTexture != 0) {
        // Suppose slots 0 and 2 both hold name 7. Releasing slot 0 finds it in slot 2 and only
        // clears slot 0; releasing slot 2 afterwards finds no other holder and calls the engine
        // for slot 2.
        if (!nameHeldElsewhere(i, offsetof(LayerState, imageTexture), l.imageTexture))
            engineReleaseLayer(i, l.type, LAYER_RELEASE_IMAGE);
        // Cleared on both paths. A name left here would make the other records' checks believe it
        // is still shared, and the texture would never be freed.
        l.imageTexture = 0;
    }
    if ((what & LAYER_RELEASE_SKIN) && l.skinTexture != 0) {
        if (!nameHeldElsewhere(i, offsetof(LayerState, skinTexture), l.skinTexture))
            engineReleaseLayer(i, l.type, LAYER_RELEASE_SKIN);
        l.skinTexture = 0;
    }
    if ((what & LAYER_RELEASE_TEXT) && l.textTexture != 0) {
        if (!nameHeldElsewhere(i, offsetof(LayerState, textTexture), l.textTexture))
            engineReleaseLayer(i, l.type, LAYER_RELEASE_TEXT);
        l.textTexture = 0;
    }

    // There is no shared-name test for this part: engineReleaseLayer picks the rows by the layer's
    // type and by their holdsLayer answer.
    if (what & LAYER_RELEASE_ENGINES) {
        engineReleaseLayer(i, l.type, LAYER_RELEASE_ENGINES); // each engine's targets
        if (s_creatureReleaseHook)
            s_creatureReleaseHook(i); // creature targets no other record holds
        // A bake target lives with its engine, which frees it when the layer
        // stops being of its type; the record's copy of the name is dropped
        // with the record.
    }

    // The layer's type is not consulted, so the hook runs for a layer of any type when the video
    // bit is set.
    if ((what & LAYER_RELEASE_VIDEO) && s_videoReleaseHook)
        s_videoReleaseHook(i); // closing a closed slot is a no-op
}

// ---- fresh record -------------------------------------------------------------

// Zero-fill, every table default, enabled only for layer 0, a fresh code-layer
// record. No release and no sync.
static void resetRecord(int i)
{
    LayerState& l = layers[i];
    // This wipes the GL names too, so callers must have released them or saved them beforehand.
    // Fields without a table default stay at zero.
    std::memset(&l, 0, sizeof l);
    layerApplyFieldDefaults(l);
    l.enabled = (i == 0);
    // Set after the table defaults so that they cannot override it. A caller that keeps another
    // type has to write it back afterwards.
    l.type = LT_RADIAL;
    engineFreshLayer(i); // the engines' own per-layer records afresh
}

void initDefaultLayer(int i)
{
    if (!validLayer(i))
        return;
    // Has to precede the reset, which erases the names and the type that the release works from.
    // applyTypeDefaults is not called on this path, so the new LT_RADIAL layer has the table's
    // values alone.
    layerReleaseResources(i, LAYER_RELEASE_ALL);
    resetRecord(i);
    syncLayerToUBO(i);
}

void initDefaultLayerKeepMedia(int i)
{
    if (!validLayer(i))
        return;
    LayerState& l = layers[i];
    // Names, sizes and paths are copied out by value because l refers to the record itself, which
    // resetRecord is about to zero.
    const unsigned imageTexture = l.imageTexture, skinTexture = l.skinTexture;
    const unsigned textTexture = l.textTexture;
    const int imageWidth = l.imageWidth, imageHeight = l.imageHeight;
    const int skinWidth = l.skinWidth, skinHeight = l.skinHeight;
    // Sized from the fields themselves, so the copies stay complete if a path field changes
    // length.
    char imagePath[sizeof l.imagePath], skinPath[sizeof l.skinPath];
    std::memcpy(imagePath, l.imagePath, sizeof imagePath);
    std::memcpy(skinPath, l.skinPath, sizeof skinPath);

    // The media bits are masked out so that the textures whose names were just saved are not
    // freed; everything else the slot holds is released as in a full reset.
    layerReleaseResources(i, LAYER_RELEASE_ALL & ~LAYER_RELEASE_MEDIA);
    resetRecord(i);

    l.imageTexture = imageTexture;
    l.imageWidth = imageWidth;
    l.imageHeight = imageHeight;
    std::memcpy(l.imagePath, imagePath, sizeof imagePath);
    // Guarantees a terminated string even if the saved bytes filled the whole field; in that case
    // the last character is lost.
    l.imagePath[sizeof l.imagePath - 1] = '\0';
    l.skinTexture = skinTexture;
    l.skinWidth = skinWidth;
    l.skinHeight = skinHeight;
    std::memcpy(l.skinPath, skinPath, sizeof skinPath);
    l.skinPath[sizeof l.skinPath - 1] = '\0';
    l.textTexture = textTexture;
    // Runs after the media fields are back, so the synced record is the finished one.
    syncLayerToUBO(i);
}

// ---- per-type defaults ----------------------------------------------------------

void applyTypeDefaults(int i)
{
    // Writes only the fields a type cares about and leaves the rest as they are. The result is a
    // clean set of defaults only on a record that was just reset; on a used record, older values
    // remain in the untouched fields.
    if (!validLayer(i))
        return;
    LayerState& l = layers[i];
    // Common start value, replaced by the cases that need another: LT_SPIRAL keeps 5, LT_CYMATIC
    // ends with 1.62. homeFreq has no such common value, so every case, the default one included,
    // sets it, and a new case must do the same.
    l.freq = 5.0f;

    switch (l.type) {
    case LT_2D_SHAPE:
        l.freq = 2.64f;
        l.homeFreq = 2.64f;
        l.size = 3.0f;
        break;
    case LT_BINARY:
        l.homeFreq = 1.0f;
        l.fill = true;
        l.iter = 8;
        l.shapeSquish = 0.0f;
        l.shapeSkew = 0.0f;
        break;
    case LT_SPIRAL:
        l.homeFreq = 1.0f;
        l.size = 0.0f;
        break;
    case LT_TRUCHET:
        l.homeFreq = 1.0f;
        l.iter = 1;
        // shapeSquish and shapeSkew are shared between types, each with its own values: 0.5 and 0
        // here, 0 and 0.5 for LT_GYROID, 0 and 3 for LT_VECTOR_FIELD. A case that uses them should
        // set both, so that nothing carries over from the previous type.
        l.shapeSquish = 0.5f;
        l.shapeSkew = 0.0f;
        break;
    case LT_GYROID:
        l.homeFreq = 1.0f;
        l.iter = 1;
        l.shapeSquish = 0.0f;
        l.shapeSkew = 0.5f;
        break;
    case LT_CHECKER:
    case LT_ENERGY:
        l.homeFreq = 1.0f;
        l.fill = true;
        break;
    case LT_MANDELBROT:
        // freq 1 frames the whole set (the plane is world x freq)
        l.freq = 1.0f;
        l.homeFreq = 3.3f;
        l.fill = true;
        l.invert = false;
        // iter is another shared field with very different scales per type: 349 here, 260 for
        // LT_VECTOR_FIELD, 8 for LT_BINARY, 1 for LT_TRUCHET.
        l.iter = 349;
        break;
    case LT_JULIA:
    case LT_BURNING_SHIP:
    case LT_ESCAPE_FRACTAL:
    // These four types differ from the common values in homeFreq alone and keep freq at 5.
    case LT_FRACTAL_LAB: l.homeFreq = 3.3f; break;
    case LT_DOMAIN:
        l.homeFreq = 3.3f;
        l.fill = true;
        // Wherever this switch sets paletteMode to 2 it also sets fractalPalette, so keep the two
        // together when adding a case.
        l.fractalPalette = 1;
        l.paletteMode = 2;
        l.dcCReal = 0.99f;
        l.dcCImag = -2.54f;
        l.dcGridDensity = 19.5f;
        l.dcInnerFunc = 2;
        l.dcGridOn = 1;
        l.dcIter = 2.0f;
        l.shapeVariant = 0;
        break;
    case LT_NEWTON_BASIN:
        l.homeFreq = 3.3f;
        l.fractalPalette = 34;
        l.paletteMode = 2;
        l.nbGain = 0.62f;
        l.nbAngle = 0.6318f;
        l.nbRadius = 0.13f;
        l.nbEccentricity = 0.77f;
        l.nbGainRamp = 2.83f;
        l.nbEdgeStrength = 8.7f;
        l.nbHarmonic = 0.5f;
        l.nbHarmonicOrder = 4;
        l.shapeVariant = 6;
        break;
    case LT_IFS:
        l.homeFreq = 5.0f;
        l.size = 0.65f;
        l.ifsFlame = 1;
        break;
    case LT_CYMATIC:
        l.freq = 1.62f;
        l.homeFreq = 1.0f;
        l.fractalPalette = 1;
        l.paletteMode = 2;
        break;
    case LT_IMAGE:
        l.homeFreq = 5.0f;
        l.size = 4.5f;
        break;
    case LT_TEXT:
        l.homeFreq = 5.0f;
        l.size = 3.0f;
        l.fill = true;
        break;
    case LT_VIDEO:
        l.homeFreq = 5.0f;
        l.size = 4.5f;
        l.videoSpeed = 1.0f;
        l.videoLoopMode = 0;
        l.videoInPoint = 0.0f;
        l.videoOutPoint = 0.0f;
        l.videoVolume = 0.8f;
        break;
    case LT_STRINGS:
        l.freq = 2.7f;
        l.homeFreq = 1.0f;
        l.fill = false;
        l.invert = true;
        break;
    case LT_ROSE_CURVE:
        l.homeFreq = 5.0f;
        l.size = 0.75f;
        l.fill = true;
        l.invert = false;
        break;
    case LT_VECTOR_FIELD:
        l.homeFreq = 1.0f;
        l.fill = true;
        l.iter = 260;
        l.softness = 0.0f;
        l.shapeInner = 0.0f;
        l.shapeSquish = 0.0f;
        l.shapeSkew = 3.0f;
        l.attractorType = 0;
        break;
    case LT_STATIC:
        l.homeFreq = 1.0f;
        l.amp = 1.0f;
        l.fill = false;
        l.iter = 1;
        l.stEngine = 1;
        l.stDist = 0;
        l.stGrid = 0;
        l.stGaussSamples = 4;
        l.stLambda = 2.0f;
        l.stGridX = 64.0f;
        l.stGridY = 64.0f;
        l.stQuantSteps = 0.0f;
        break;
    case LT_OSCILLOSCOPE:
        l.homeFreq = 5.0f;
        l.size = 3.5f;
        l.fill = false;
        l.invert = false;
        l.oscMode = 1;
        l.oscSource = 1;
        l.oscGain = 0.4f;
        l.oscTimeWindow = 0.02f;
        l.oscTrigger = 1;
        l.oscThickness = 3.0f;
        l.oscGlow = 0.5f;
        l.oscPersistence = 0.0f;
        l.oscColorMode = 1;
        l.oscPaletteIdx = 1;
        l.oscWaveShape = 16;
        break;
    case LT_IMPLICIT:
        l.homeFreq = 1.0f;
        l.fill = true;
        l.paletteMode = 1;
        l.impEquation = 0;
        l.impRenderMode = 0;
        l.impLineWidth = 0.02f;
        l.impBands = 8.0f;
        l.impParamA = 1.0f;
        l.impParamB = 1.0f;
        l.impGlow = 3.0f;
        break;
    case LT_OPTICS:
        l.freq = 1.62f;
        l.homeFreq = 1.0f;
        l.fill = true;
        l.paletteMode = 1;
        l.optDefocus = 1.0f;
        l.optAstig = 0.0f;
        l.optComa = 0.0f;
        l.optTrefoil = 0.0f;
        l.optSpherical = 0.0f;
        l.optFringes = 10.0f;
        l.optPetals = 0.0f;
        l.optPetalsN = 4;
        l.optGridX = 0.0f;
        l.optGridY = 0.0f;
        l.optShape = 0.0f;
        l.optRenderMode = 0;
        break;
    case LT_TONAL_TOPOGRAPHY:
        l.freq = 1.62f;
        l.homeFreq = 1.0f;
        l.fill = false;
        l.paletteMode = 1;
        l.impEquation = 1;
        l.impRenderMode = 0;
        // The imp fields are shared with LT_IMPLICIT and LT_DE_BRUIJN but on other scales:
        // impLineWidth is 2 here, 0.02 and 0.069 there. Values cannot be carried from one of these
        // cases to another.
        l.impLineWidth = 2.0f;
        l.impBands = 4.0f;
        l.impParamA = 1.0f;
        l.impParamB = 1.0f;
        l.impGlow = 1.5f;
        l.optFringes = 5.0f;
        break;
    case LT_DE_BRUIJN:
        l.freq = 2.07f;
        l.homeFreq = 2.07f;
        l.size = 5.0f;
        l.fill = true;
        l.paletteMode = 1;
        l.impLineWidth = 0.069f;
        l.impBands = 0.339f;
        l.impParamA = 0.0f;
        l.impParamB = 0.0f;
        l.impGlow = 0.0f;
        l.softness = 0.0f;
        l.inverseGlow = 0.23f;
        break;
    case LT_POLAR_FIELD:
        l.homeFreq = 1.0f;
        l.fill = false;
        l.invert = true;
        l.fractalPalette = 1;
        l.paletteMode = 2;
        l.polarMode = 2;
        l.polarWidth = 1.2792f;
        l.polarCopies = 65.0f;
        l.inverseGlow = 0.84f;
        break;
    case LT_PARAM_FIELD:
        l.homeFreq = 1.0f;
        l.fill = false;
        l.invert = false;
        l.fractalPalette = 1;
        l.paletteMode = 2;
        l.inverseGlow = 0.97f;
        l.pfldPowerL = 1.12f;
        l.pfldPowerR = 1.12f;
        l.pfldWidth = 0.1551f;
        l.pfldGlow = 0.979f;
        break;
    case LT_3D_SOLID:
    case LT_3D_RING_2:
    case LT_3D_RING:
        l.freq = 1.0f;
        l.homeFreq = 1.0f;
        l.size = 3.0f;
        l.graftOOBMode = 0;
        l.shapeLighting = 0.7f;
        l.shapeFresnel = 0.4f;
        l.shapeDepthTint = 0.0f;
        l.shapeScrollU = 0.0f;
        l.shapeScrollV = 0.0f;
        l.shapeSpinX = 0.05f;
        l.shapeSpinY = 0.12f;
        // LT_3D_RING_2 matches neither branch, so its shapeParam and shapeRot fields keep what the
        // record held, which after a reset is what resetRecord left there.
        if (l.type == LT_3D_SOLID) {
            l.shapeParam1 = 2.0f;
            l.shapeParam2 = 0.8f;
            l.shapeParam3 = 1.0f;
            l.shapeRotX = 0.5f;
            l.shapeRotY = 0.4f;
        } else if (l.type == LT_3D_RING) {
            l.shapeParam1 = 0.35f;
            l.shapeParam2 = 2.0f;
            l.shapeParam3 = 2.0f;
            l.shapeRotX = 0.9f;
            l.shapeRotY = 0.2f;
        }
        break;
    case LT_STARFIELD:
        l.homeFreq = 1.0f;
        l.size = 1.73f;
        l.fill = false;
        l.invert = false;
        l.fractalPalette = 1;
        l.friction = 0.75f;
        l.threshold = 0.21f;
        l.refract = 0.0f;
        l.reflect = 0.0f;
        l.dispersion = 1.0f;
        l.fade = 0.25f;
        l.starSeed = 0.67f;
        l.twinkAmp = 0.34f;
        l.audioScale = 4.0f;
        l.starTravel = 1;
        break;
    case LT_LASER_LATTICE:
        l.homeFreq = 1.0f;
        l.size = 0.5f;
        l.fill = false;
        l.fractalPalette = 1;
        l.iter = 60;
        l.volSpeed = 1.0f;
        l.volGlowPow = 2.0f;
        l.volFOV = 1.0f;
        l.volFeatureN = 1.0f;
        l.volKernel = 1;
        l.volMotion = 0;
        break;
    case LT_SPHERE_TUNNEL:
        l.freq = 1.0f;
        l.homeFreq = 1.0f;
        l.amp = 1.0f;
        l.size = 1.0f;
        l.fill = true;
        l.fractalPalette = 1;
        l.iter = 97;
        l.fade = 0.3f;
        l.volSpeed = 0.46f;
        l.volGlowPow = 1.11f;
        l.volFOV = 7.24f;
        l.volFeatureN = 12.0f;
        l.volKernel = 0;
        l.volMotion = 0;
        break;
    case LT_GALAXY_LAYERS:
        l.freq = 2.0f;
        l.homeFreq = 1.0f;
        l.size = 0.5f;
        l.fill = true;
        l.fractalPalette = 0;
        l.iter = 40;
        l.volSpeed = 1.0f;
        l.volFeatureN = 5.0f;
        break;
    case LT_LISSAJOUS_4D:
        // The six 4D cases, from this one to LT_ATTRACTOR_4D, give freq and homeFreq the same
        // number, so change both together.
        l.freq = 0.298f;
        l.homeFreq = 0.298f;
        l.amp = 1.5f;
        l.size = 1.0f;
        l.fill = false;
        l.fractalPalette = 1;
        l.inverseGlow = 0.95f;
        l.hyperDensity = 4000.0f;
        l.hyperLineWidth = 4.52f;
        l.hyperColorMode = 1;
        l.hyperDimMode = 2;
        l.hyperNumPasses = 30;
        l.hyperSpread = 2.0f;
        break;
    case LT_MAURER_ROSE_4D:
        l.freq = 0.144f;
        l.homeFreq = 0.144f;
        l.amp = 1.5f;
        l.size = 1.0f;
        l.fill = false;
        l.fractalPalette = 1;
        l.maurerN = 6;
        l.maurerD = 71.0f;
        l.maurerPoints = 360;
        l.inverseGlow = 2.0f;
        l.maurer4dDimMode = 2;
        l.maurer4dColorMode = 1;
        break;
    case LT_HARMONOGRAPH_4D:
        l.freq = 0.5f;
        l.homeFreq = 0.5f;
        l.amp = 1.5f;
        l.size = 1.0f;
        l.fill = false;
        l.fractalPalette = 1;
        l.inverseGlow = 2.0f;
        l.harmo4dDimMode = 2;
        l.harmo4dColorMode = 1;
        break;
    case LT_SPIROLATTICE_4D:
        l.freq = 0.379f;
        l.homeFreq = 0.379f;
        l.amp = 1.5f;
        l.size = 1.0f;
        l.fill = false;
        l.fractalPalette = 1;
        // The float literals matter: this gives about 0.4286, whereas the integer division 3 / 7
        // would give 0.
        l.petals = 3.0f / 7.0f;
        l.spiroRatioMode = 0;
        l.trochoidD = 0.75f;
        l.spiroPhase = 0.0f;
        l.pen2 = 0.0f;
        // Marks the geometry as out of date, since the shape values just above have been replaced.
        l.spiroGeomDirty = true;
        l.inverseGlow = 2.0f;
        l.spiro4dZDepth = 0.8f;
        l.spiro4dWDepth = 0.3f;
        l.spiro4dDimMode = 2;
        l.spiro4dColorMode = 1;
        l.spiro4dNumPasses = 5;
        l.spiro4dSpread = 1.8f;
        break;
    case LT_GUILLOCHE_4D:
        l.freq = 0.234f;
        l.homeFreq = 0.234f;
        l.fill = false;
        l.fractalPalette = 1;
        // Unlike the other 4D cases, which set amp to 1.5 and size to 1, this one leaves both as
        // the record had them.
        l.paletteSpan = 1.0f;
        l.spiroGlow = 1.67f;
        l.guilloR = 0.555f;
        l.guilloR2 = 0.25f;
        l.guilloM = 78;
        l.guilloP = 0.193f;
        l.guilloLobes = 8;
        l.guilloPoints = 20000;
        l.guillo4dM2 = 39;
        l.guillo4dP2 = 0.46f;
        l.guillo4dFM = 1;
        l.guillo4dMesh = 9.6f;
        l.guillo4dMz = 39;
        l.guillo4dMw = 51;
        l.guillo4dZDepth = 0.36f;
        l.guillo4dWDepth = 1.0f;
        l.guillo4dDrift = 0.14f;
        l.guillo4dRotSpeed = 0.66f;
        l.guillo4dDimMode = 2;
        l.guillo4dColorMode = 1;
        break;
    case LT_ATTRACTOR_4D:
        l.freq = 0.234f;
        l.homeFreq = 0.234f;
        l.amp = 1.5f;
        l.size = 1.0f;
        l.fill = false;
        l.invert = false;
        l.fractalPalette = 1;
        l.paletteMode = 0;
        l.inverseGlow = 2.0f;
        l.attr4dFamily = 0;
        l.attr4dColorMode = 1;
        l.attr4dThreshold = 0.45f;
        l.attr4dLineSoft = 0.22f;
        l.attr4dBifParam = 0.16f;
        l.attr4dPoints = 932;
        l.attr4dSeeds = 295;
        l.attr4dReseedRate = 0.0f;
        l.attr4dLineWidth = 1.7f;
        l.attr4dDepthExp = 2.45f;
        l.attr4dDepthFloor = 0.12f;
        l.attr4dRotSpeed = -1.13f;
        l.attr4dSnapRot = 0;
        l.attr4dDimMode = 2;
        // Iterates by reference so that the array in the record is cleared; a plain copy as loop
        // variable would change nothing. The loop follows the array's length by itself.
        for (uint8_t& a : l.attr4dMagActive)
            a = 0;
        l.attr4dMagOrbitSpeed = 0.0f;
        l.attr4dMagOrbitRadius = 0.3f;
        l.attr4dRingCount = 0;
        l.attr4dRingRadius = 0.5f;
        l.attr4dRingZ = 0.0f;
        l.attr4dRingStr = 0.0f;
        l.attr4dRingRad = 0.35f;
        l.attr4dRingRandom = 0.0f;
        l.attr4dFocal4D = 18.0f;
        l.attr4dFocal3D = 18.0f;
        l.attr4dBasinDepth = 0.53f;
        break;
    case LT_MONKEY_TREE:
        l.homeFreq = 5.0f;
        l.amp = 1.0f;
        l.size = 0.9f;
        l.sierpDrift = 0.4f;
        l.sierpTopL = 85.0f;
        l.sierpBotL = 15.0f;
        l.sierpBaseHue = 120.0f;
        l.sierpColorChord = 40.0f;
        l.sierpRot = 0.0f;
        l.sierpDepth = 0.5f;
        l.sierpAsymA = 0.0f;
        l.sierpAsymB = 0.15f;
        l.sierpAsymC = 0.0f;
        l.sierpTess = 6.0f;
        l.sierpHSL = 1;
        l.branchSpread = 60.0f;
        l.branchScale = 0.7f;
        l.branchGap = 0.02f;
        l.branchCurl = 0.0f;
        l.branchAspect = 0.3f;
        l.branchChildren = 2;
        l.branchShape = 0;
        l.branchMode = 0;
        l.branchTrunks = 1;
        l.branchCurlMode = 0;
        l.branchOverlap = 0;
        break;
    // Catches LT_RADIAL and every other type without a case: freq 5 and homeFreq 1, nothing else
    // touched.
    default: l.homeFreq = 1.0f; break;
    }
}

// ---- reset keeping the type ----------------------------------------------------

void resetLayerKeepType(int i)
{
    if (!validLayer(i))
        return;
    // A reference into layers[], so it shows the wiped record once resetRecord has run; the four
    // values to keep are therefore copied out first.
    LayerState& l = layers[i];
    const bool enabled = l.enabled;
    const int type = l.type;
    const int blendMode = l.blendMode;
    const bool collapsed = l.collapsed;

    // The record must still have its real type here, because the engines are picked by it and
    // resetRecord turns it into LT_RADIAL.
    layerReleaseResources(i, LAYER_RELEASE_ALL);
    resetRecord(i);
    // Without this, resetRecord's rule would stand: an enabled layer 3 would be switched off by
    // its own reset, and a disabled layer 0 switched on.
    l.enabled = enabled;
    // Must be back before applyTypeDefaults, which switches on it; with LT_RADIAL still in place
    // every layer would get the default case.
    l.type = type;
    l.blendMode = blendMode;
    l.collapsed = collapsed;
    applyTypeDefaults(i);

    // The type's engine resets what it keeps for the layer (a fresh IFS
    // layer with the flame on starts from a clean accumulation).
    engineResetLayer(i, l.type);
    // Last, so that the synced record includes the restored fields and the type's defaults.
    syncLayerToUBO(i);
}
