// KESTA: the layer field table.
//
// Every field of LayerState, in declaration order, with its kind, default and
// scene-file flags. This one list declares the record (layer_state.h), builds
// the defaults and the runtime descriptors (layer_fields.cpp), and is what the
// scene writer, the readers, morph and the tests walk. Include it after
// defining the macros you need; the ones you leave undefined fall back to
// LF (LFK) or to nothing (LFA, LFT must be defined by anyone who declares
// storage). LF, LFK, LFA and LFT are #undef'd at the end, so each include
// site defines its own.
//
//   LF (kind, name, default, flags)            scalar field, scene key = name
//   LFK(kind, name, default, flags, "key")     scalar field under another key
//   LFA(kind, name, count, flags, d0, d1, ...) array of count elements, one
//                                              default per element
//   LFT(name, capacity, "default", flags)      zero-terminated char[capacity]
//
// Kinds: BOOL (bool, JSON true/false), FLAG (one byte 0/1, JSON number),
// INT (int), FLOAT (float), WHOLE (float written rounded to a whole number),
// GLNAME (unsigned GL object name, 0 = none; never saved).
// Flags (LayerFieldFlags in layer_fields.h): LF_SAVED (written and read by the
// scene file), LF_UNSAVED (run-time state, card state, caches, resources),
// LF_LOADONLY (read from older files under its key, never written),
// LF_INDEXED (array saved as "name0", "name1", ...), LF_SINE (array default is
// one sine period, filled by code).
//
// The scene file's side of the saved fields (writing order, conditions, the
// defaults of the two readers, keys of older files) is the key table
// layer_scene_keys.inl, which names these fields; keep this order.

#ifndef LFK
#define LFK(kind, name, def, flags, key) LF(kind, name, def, flags)
#define LF_INL_DEFINED_LFK
#endif

// ---- common ----------------------------------------------------------------
LF(BOOL,   enabled,          true,   LF_SAVED)
LF(INT,    type,             11,     LF_SAVED)
LF(INT,    blendMode,        0,      LF_SAVED)
LF(BOOL,   collapsed,        false,  LF_UNSAVED)
LF(FLOAT,  freq,             5.0f,   LF_SAVED)
LF(FLOAT,  homeFreq,         1.0f,   LF_SAVED)
LF(BOOL,   freqLinked,       false,  LF_SAVED)
LF(BOOL,   homeEnabled,      false,  LF_UNSAVED) // the card's home frequency marker is on
LF(BOOL,   autoFreq,         false,  LF_SAVED)
LF(FLOAT,  amp,              1.0f,   LF_SAVED)
LF(FLOAT,  audioDrive,       0.0f,   LF_SAVED)
LF(FLOAT,  size,             0.5f,   LF_SAVED)
LF(FLOAT,  tiles,            1.0f,   LF_SAVED)
LF(FLOAT,  mirrors,          1.0f,   LF_SAVED)
LF(FLOAT,  rotation,         0.0f,   LF_SAVED)
LF(FLOAT,  offX,             0.0f,   LF_SAVED)
LF(FLOAT,  offY,             0.0f,   LF_SAVED)
LF(FLOAT,  r,                0.2f,   LF_SAVED)
LF(FLOAT,  g,                0.5f,   LF_SAVED)
LF(FLOAT,  b,                1.0f,   LF_SAVED)
LF(FLOAT,  r2,               1.0f,   LF_SAVED)
LF(FLOAT,  g2,               0.3f,   LF_SAVED)
LF(FLOAT,  b2,               0.5f,   LF_SAVED)
LF(FLOAT,  gradientMix,      0.0f,   LF_SAVED)
LF(FLOAT,  alpha,            1.0f,   LF_SAVED)
LF(FLOAT,  alpha2,           1.0f,   LF_SAVED)
LF(BOOL,   alphaSoft,        false,  LF_SAVED)
LF(BOOL,   fill,             true,   LF_SAVED)
LF(BOOL,   invert,           false,  LF_SAVED)
LF(INT,    ghostFeed,        0,      LF_SAVED)
LF(BOOL,   useGradient,      false,  LF_SAVED)
LF(INT,    fractalPalette,   0,      LF_SAVED)
LF(INT,    paletteMode,      0,      LF_SAVED)
LF(FLOAT,  paletteSpan,      5.0f,   LF_SAVED)
LF(BOOL,   paletteDither,    false,  LF_SAVED)
LF(FLOAT,  paletteCycle,     0.0f,   LF_SAVED)
LF(FLOAT,  paletteRotate,    0.0f,   LF_SAVED)
LF(BOOL,   paletteSpiral,    false,  LF_SAVED)
LF(BOOL,   paletteRotLock,   false,  LF_SAVED)
LF(INT,    iter,             64,     LF_SAVED)

// ---- Newton basin (type 25) ------------------------------------------------
LF(FLOAT,  nbGain,           0.62f,  LF_SAVED)
LF(FLOAT,  nbAngle,          0.6318f, LF_SAVED)
LF(FLOAT,  nbRadius,         0.13f,  LF_SAVED)
LF(FLOAT,  nbEccentricity,   0.77f,  LF_SAVED)
LF(FLOAT,  nbRootRotation,   0.0f,   LF_SAVED)
LF(FLOAT,  nbGainRamp,       2.83f,  LF_SAVED)
LF(FLOAT,  nbEdgeStrength,   8.7f,   LF_SAVED)
LF(FLOAT,  nbHarmonic,       0.5f,   LF_SAVED)
LF(INT,    nbHarmonicOrder,  4,      LF_SAVED)
LF(INT,    nbColorMode,      0,      LF_SAVED)

// ---- domain colouring (type 24) ------------------------------------------
LF(FLOAT,  dcCReal,          0.0f,   LF_SAVED)
LF(FLOAT,  dcCImag,          0.0f,   LF_SAVED)
LF(FLOAT,  dcGridDensity,    1.0f,   LF_SAVED)
LF(FLOAT,  dcGridMix,        0.5f,   LF_SAVED)
LF(INT,    dcInnerFunc,      0,      LF_SAVED)
LF(FLAG,   dcGridOn,         0,      LF_SAVED)
LF(WHOLE,  dcIter,           1.0f,   LF_SAVED)   // composition count

// ---- implicit curves (type 60; 62 and 63 reuse them) -----------------------
LF(INT,    impEquation,      0,      LF_SAVED)
LF(INT,    impRenderMode,    0,      LF_SAVED)
LF(FLOAT,  impLineWidth,     0.02f,  LF_SAVED)
LF(FLOAT,  impBands,         8.0f,   LF_SAVED)
LF(FLOAT,  impParamA,        1.0f,   LF_SAVED)
LF(FLOAT,  impParamB,        1.0f,   LF_SAVED)
LF(FLOAT,  impGlow,          3.0f,   LF_SAVED)

// ---- optics (type 61; 62 reuses optFringes) --------------------------------
LF(FLOAT,  optDefocus,       1.0f,   LF_SAVED)
LF(FLOAT,  optAstig,         0.0f,   LF_SAVED)
LF(FLOAT,  optComa,          0.0f,   LF_SAVED)
LF(FLOAT,  optTrefoil,       0.0f,   LF_SAVED)
LF(FLOAT,  optSpherical,     0.0f,   LF_SAVED)
LF(FLOAT,  optFringes,       10.0f,  LF_SAVED)
LF(FLOAT,  optPetals,        0.0f,   LF_SAVED)
LF(INT,    optPetalsN,       4,      LF_SAVED)
LF(FLOAT,  optGridX,         0.0f,   LF_SAVED)
LF(FLOAT,  optGridY,         0.0f,   LF_SAVED)
LF(FLOAT,  optShape,         0.0f,   LF_SAVED)
LF(INT,    optRenderMode,    0,      LF_SAVED)

// ---- fractal lab (type 26) -------------------------------------------------
LF(FLOAT,  flPower,          2.0f,   LF_SAVED)
LF(FLOAT,  flRotation,       0.0f,   LF_SAVED)
LF(FLOAT,  flJuliaReal,      -0.4f,  LF_SAVED)
LF(FLOAT,  flJuliaImag,      0.6f,   LF_SAVED)
LF(FLAG,   flPreFoldX,       0,      LF_SAVED)
LF(FLAG,   flPreFoldY,       0,      LF_SAVED)
LF(FLAG,   flPreConj,        0,      LF_SAVED)
LF(FLAG,   flPreSwap,        0,      LF_SAVED)
LF(FLAG,   flPostFoldX,      0,      LF_SAVED)
LF(FLAG,   flPostFoldY,      0,      LF_SAVED)
LF(FLAG,   flPostConj,       0,      LF_SAVED)
LF(FLAG,   flPostSwap,       0,      LF_SAVED)
LF(FLAG,   flJuliaMode,      0,      LF_SAVED)
LF(FLAG,   flMarkovEnabled,  0,      LF_SAVED)
LF(FLOAT,  flMkv00,          0.8f,   LF_SAVED)
LF(FLOAT,  flMkv01,          0.15f,  LF_SAVED)
LF(FLOAT,  flMkv10,          0.5f,   LF_SAVED)
LF(FLOAT,  flMkv11,          0.3f,   LF_SAVED)
LF(FLOAT,  flMkv20,          0.5f,   LF_SAVED)
LF(FLOAT,  flMkv21,          0.2f,   LF_SAVED)
LF(INT,    flMkvOp1,         0,      LF_SAVED)
LF(INT,    flMkvOp2,         3,      LF_SAVED)

// ---- stroke and trace, custom waveform -------------------------------------
LF(FLOAT,  stroke,           0.05f,  LF_SAVED)
LF(FLOAT,  softness,         0.1f,   LF_SAVED)
LF(FLOAT,  spacing,          0.2f,   LF_SAVED)
LF(INT,    traceMode,        0,      LF_SAVED)
LF(INT,    traceFill,        0,      LF_SAVED)
LF(INT,    traceShape,       0,      LF_SAVED)   // 99 selects customWaveform
LF(INT,    traceRepeat,      1,      LF_SAVED)
LFA(FLOAT, customWaveform,   256,    LF_UNSAVED | LF_SINE, 0.0f)
LF(BOOL,   customWaveformDirty, false, LF_UNSAVED)

// ---- shading, particles, graft, spiral -------------------------------------
LF(FLOAT,  friction,         0.5f,   LF_SAVED)
LF(FLOAT,  threshold,        0.5f,   LF_SAVED)
LF(FLOAT,  refract,          0.0f,   LF_SAVED)
LF(FLOAT,  reflect,          0.0f,   LF_SAVED)
LF(FLOAT,  dispersion,       0.0f,   LF_SAVED)
LF(FLOAT,  fade,             0.0f,   LF_SAVED)
LF(INT,    particleSweep,    0,      LF_SAVED)
LF(INT,    modMode,          0,      LF_SAVED)
LF(FLOAT,  modStrength,      0.0f,   LF_SAVED)
LF(INT,    graftOOBMode,     0,      LF_SAVED)
LF(FLOAT,  graftMix,         1.0f,   LF_SAVED)
LF(FLAG,   graftPreserveLuma, 0,     LF_SAVED)
LF(FLOAT,  spiralLag,        0.0f,   LF_SAVED)
LF(FLOAT,  spiralWings,      1.0f,   LF_SAVED)
LF(FLOAT,  spiralTension,    0.0f,   LF_SAVED)
LF(FLAG,   spiralUnroll,     0,      LF_SAVED)
LF(INT,    spiralMetric,     0,      LF_SAVED)
LF(FLOAT,  spiralTilt,       0.0f,   LF_SAVED)

// ---- solid shapes (types 80, 81, 82) ---------------------------------------
LF(FLOAT,  shapeParam1,      2.0f,   LF_SAVED)
LF(FLOAT,  shapeParam2,      1.0f,   LF_SAVED)
LF(FLOAT,  shapeParam3,      2.0f,   LF_SAVED)
LF(FLOAT,  shapeRotX,        0.0f,   LF_SAVED)
LF(FLOAT,  shapeRotY,        0.0f,   LF_SAVED)
LF(FLOAT,  shapeLighting,    0.5f,   LF_SAVED)
LF(FLOAT,  shapeFresnel,     0.0f,   LF_SAVED)
LF(FLOAT,  shapeDepthTint,   0.0f,   LF_SAVED)
LF(FLOAT,  shapeLightX,      0.7854f, LF_SAVED)
LF(FLOAT,  shapeLightY,      0.7854f, LF_SAVED)
LF(FLOAT,  shapeScrollU,     0.0f,   LF_SAVED)
LF(FLOAT,  shapeScrollV,     0.0f,   LF_SAVED)
LF(FLOAT,  shapeSpinX,       0.0f,   LF_SAVED)
LF(FLOAT,  shapeSpinY,       0.0f,   LF_SAVED)

// ---- Moebius warp ----------------------------------------------------------
LF(INT,    mobiusType,       0,      LF_SAVED)
LF(FLOAT,  mobiusStrength,   1.0f,   LF_SAVED)
LF(FLOAT,  mobiusPhase,      0.0f,   LF_SAVED)
LF(FLOAT,  mobiusSpeed,      0.2f,   LF_SAVED)
LF(FLOAT,  mobiusCenterX,    0.0f,   LF_SAVED)
LF(FLOAT,  mobiusCenterY,    0.0f,   LF_SAVED)
LF(FLOAT,  mobiusRadius,     0.0f,   LF_SAVED)
LF(FLOAT,  mobiusFalloff,    1.0f,   LF_SAVED)

// ---- geometry, lattice, symmetry, mandala, arch ----------------------------
LF(INT,    geometryType,     0,      LF_SAVED)
LF(INT,    latticeType,      0,      LF_SAVED)
LF(FLOAT,  latticeParam,     1.0f,   LF_SAVED)
LF(INT,    symmetryType,     0,      LF_SAVED)
LF(FLOAT,  perturbation,     0.0f,   LF_SAVED)
LF(FLOAT,  mirrorSpin,       0.0f,   LF_SAVED)
LF(FLOAT,  mandalaOrbit,     0.8f,   LF_SAVED)
LF(FLOAT,  mandalaSatR,      1.0f,   LF_SAVED)
LF(FLOAT,  mandalaDepth,     1.0f,   LF_SAVED)
LF(FLOAT,  mandalaSides,     0.0f,   LF_SAVED)
LF(FLOAT,  archBleed,        0.0f,   LF_SAVED)
LF(FLOAT,  archCouple,       0.0f,   LF_SAVED)
LF(FLOAT,  archVary,         0.0f,   LF_SAVED)
LF(FLOAT,  archBranch,       0.0f,   LF_SAVED)
LF(INT,    archMode,         0,      LF_SAVED)
LF(INT,    mirrorFlip,       0,      LF_SAVED)

// ---- 2d shape (type 0) -----------------------------------------------------
LF(INT,    shapeVariant,     0,      LF_SAVED)
LF(INT,    shapeSides,       6,      LF_SAVED)
LF(FLOAT,  shapeInner,       0.4f,   LF_SAVED)
LF(FLOAT,  shapeSquish,      1.0f,   LF_SAVED)
LF(FLOAT,  shapeSkew,        0.0f,   LF_SAVED)

// ---- truchet, gyroid, checker, spiral tightness ----------------------------
LF(FLOAT,  trMottle,         0.0f,   LF_SAVED)
LF(FLOAT,  trDepthHue,       0.0f,   LF_SAVED)
LF(FLOAT,  trRings,          0.0f,   LF_SAVED)
LF(FLOAT,  trSubdivide,      0.0f,   LF_SAVED)
LF(FLOAT,  gyRings,          0.0f,   LF_SAVED)
LF(FLOAT,  gyDepthHue,       0.0f,   LF_SAVED)
LF(FLAG,   gyIso,            0,      LF_SAVED)
LF(FLOAT,  ckSoft,           0.0f,   LF_SAVED)
LF(FLOAT,  ckRatio,          0.5f,   LF_SAVED)
LF(FLOAT,  ckOctaves,        1.0f,   LF_SAVED)
LF(FLOAT,  ckDepthHue,       0.0f,   LF_SAVED)
LF(FLOAT,  ckBorder,         0.0f,   LF_SAVED)
LF(FLOAT,  ckWarp,           0.0f,   LF_SAVED)
LF(FLOAT,  spiralTight,      0.0f,   LF_SAVED)

// ---- curves and the spirolattice generator ---------------------------------
LF(INT,    attractorType,    0,      LF_SAVED)
LF(FLOAT,  petals,           3.0f,   LF_SAVED)   // also the spirolattice wheel ratio
LF(INT,    curveType,        0,      LF_SAVED)
LF(INT,    roseD,            1,      LF_SAVED)
LF(FLOAT,  roseOffset,       0.0f,   LF_SAVED)
LFK(INT,   spiroRatioMode,   0,      LF_LOADONLY, "spiroMode") // 0 wheel fraction, 1 ratio
LF(INT,    spiroNativeRender, 0,     LF_SAVED)
LF(FLOAT,  trochoidD,        0.75f,  LF_SAVED)
LF(FLAG,   trochoidEpi,      0,      LF_SAVED)
LF(FLOAT,  spiroThickness,   0.13f,  LF_SAVED)
LF(FLOAT,  spiroSoftness,    0.5f,   LF_SAVED)
LF(FLOAT,  spiroPhase,       0.0f,   LF_SAVED)
LF(FLOAT,  spiroSpeed,       0.0f,   LF_SAVED)
LF(FLAG,   spiroLoop,        0,      LF_SAVED)
LF(FLAG,   spiroShowGear,    1,      LF_SAVED)
LF(INT,    harmonicGears,    1,      LF_LOADONLY)   // legacy: read and morphed, never drawn
LF(FLOAT,  harmonicFalloff,  0.5f,   LF_LOADONLY)
LF(FLOAT,  harmonicSpread,   2.0f,   LF_LOADONLY)
LF(BOOL,   harmonicAlt,      false,  LF_LOADONLY)
LF(FLOAT,  latticeCount,     1.0f,   LF_LOADONLY)
LF(FLOAT,  latticePhase,     1.0f,   LF_LOADONLY)
LF(FLOAT,  latticeDrift,     0.0f,   LF_LOADONLY)
LF(FLOAT,  latticePenDrift,  0.0f,   LF_LOADONLY)
LF(INT,    wheelShape,       0,      LF_SAVED)
LF(FLOAT,  wheelShapeAmt,    0.0f,   LF_SAVED)
LF(INT,    ringShape,        0,      LF_SAVED)
LF(FLOAT,  ringShapeAmt,     0.0f,   LF_SAVED)
LF(INT,    spiroCycles,      1,      LF_SAVED)
LF(FLOAT,  pen2,             0.0f,   LF_SAVED)
LF(FLOAT,  subWheelRatio,    0.35f,  LF_SAVED)
LF(FLOAT,  subWheelPen,      0.7f,   LF_SAVED)
LF(FLAG,   spiroSubOn,       0,      LF_SAVED)
LF(INT,    spiroPenCount,    0,      LF_UNSAVED)   // points of pen 1 (<= 18000), by the generator
LF(BOOL,   spiroGeomDirty,   true,   LF_UNSAVED)   // geometry must be regenerated
LF(FLOAT,  spiroBoundR,      1.0f,   LF_UNSAVED)   // bounding radius, by the generator
LF(FLOAT,  curveViewRadius,  1.0f,   LF_UNSAVED)   // per-frame view, by the renderer
LF(FLOAT,  curveViewCenterX, 0.0f,   LF_UNSAVED)
LF(FLOAT,  curveViewCenterY, 0.0f,   LF_UNSAVED)
LF(INT,    spiroColorMode,   0,      LF_SAVED)
LF(INT,    spiroPaletteIdx,  1,      LF_SAVED)
LF(INT,    spiroCycleLen,    30,     LF_SAVED)
LF(FLOAT,  spiroGlow,        0.0f,   LF_SAVED)
LF(INT,    spiroSym,         8,      LF_SAVED)
LF(BOOL,   renderDirty,      false,  LF_UNSAVED)   // force a curve redraw; cleared by the renderer

// ---- overtones -------------------------------------------------------------
LF(BOOL,   overtoneEnabled,  false,  LF_SAVED)
LF(INT,    otHarmonics,      8,      LF_SAVED)
LF(FLOAT,  otSpread,         1.0f,   LF_SAVED)
LF(FLOAT,  otDecay,          0.2f,   LF_SAVED)
LF(FLOAT,  otPurity,         0.0f,   LF_SAVED)
LF(FLOAT,  otSpeed,          1.0f,   LF_SAVED)
LF(INT,    otShape,          0,      LF_SAVED)
LF(FLOAT,  otSoftness,       0.0f,   LF_SAVED)

// ---- text (type 31) --------------------------------------------------------
LFT(       textContent,      64,     "KESTA", LF_SAVED)
LF(INT,    textPixelSize,    200,    LF_UNSAVED)   // TrueType glyph size
LF(GLNAME, textTexture,      0,      LF_UNSAVED)   // owned by the text engine
LF(BOOL,   textDirty,        true,   LF_UNSAVED)   // texture must be rebuilt
LF(INT,    textFontIdx,      0,      LF_SAVED)
LF(BOOL,   textUseMSDF,      false,  LF_SAVED)
LF(FLOAT,  textBorderWidth,  0.0f,   LF_SAVED)
LF(FLOAT,  textBorderR,      1.0f,   LF_SAVED)
LF(FLOAT,  textBorderG,      1.0f,   LF_SAVED)
LF(FLOAT,  textBorderB,      1.0f,   LF_SAVED)
LF(FLOAT,  textBorderSoftness, 0.0f, LF_SAVED)
LF(FLOAT,  textBorder2Width, 0.0f,   LF_SAVED)
LF(FLOAT,  textBorder2R,     0.5f,   LF_SAVED)
LF(FLOAT,  textBorder2G,     0.5f,   LF_SAVED)
LF(FLOAT,  textBorder2B,     0.5f,   LF_SAVED)

// ---- image (type 30) -------------------------------------------------------
LF(GLNAME, imageTexture,     0,      LF_UNSAVED)   // owned by the image engine
LFT(       imagePath,        512,    "",     LF_SAVED)
LF(INT,    imageWidth,       0,      LF_UNSAVED)
LF(INT,    imageHeight,      0,      LF_UNSAVED)

// ---- video (type 33; the decoder is video slot i) --------------------------
LF(FLOAT,  videoSpeed,       1.0f,   LF_SAVED)
LF(INT,    videoLoopMode,    0,      LF_SAVED)
LF(FLOAT,  videoInPoint,     0.0f,   LF_SAVED)
LF(FLOAT,  videoOutPoint,    0.0f,   LF_SAVED)
LF(FLOAT,  videoVolume,      0.8f,   LF_SAVED)
LF(FLOAT,  videoChromaR,     0.0f,   LF_SAVED)
LF(FLOAT,  videoChromaG,     1.0f,   LF_SAVED)
LF(FLOAT,  videoChromaB,     0.0f,   LF_SAVED)
LF(FLOAT,  videoChromaRange, 0.3f,   LF_SAVED)
LF(FLOAT,  videoChromaSoft,  0.1f,   LF_SAVED)
LF(BOOL,   videoChromaOn,    false,  LF_SAVED)
LF(INT,    videoBeatSync,    0,      LF_SAVED)   // 1: every beat seeks to the in point
LF(FLOAT,  videoScrubPos,    0.0f,   LF_UNSAVED)  // scrub slider 0..1
LF(FLOAT,  videoScrubLast,   -1.0f,  LF_UNSAVED)  // scrub position last applied

// ---- skin ------------------------------------------------------------------
LF(GLNAME, skinTexture,      0,      LF_UNSAVED)   // owned by the image engine
LFT(       skinPath,         512,    "",     LF_SAVED)
LF(INT,    skinWidth,        0,      LF_UNSAVED)
LF(INT,    skinHeight,       0,      LF_UNSAVED)
LF(FLOAT,  skinScale,        1.0f,   LF_SAVED)
LF(FLOAT,  skinOffX,         0.0f,   LF_SAVED)
LF(FLOAT,  skinOffY,         0.0f,   LF_SAVED)
LF(FLOAT,  skinRotation,     0.0f,   LF_SAVED)
LF(INT,    skinWrap,         0,      LF_SAVED)
LF(INT,    skinFilter,       0,      LF_SAVED)

// ---- code-layer view (type 50) ---------------------------------------------
LF(FLOAT,  stZoom,           1.0f,   LF_SAVED)
LF(FLOAT,  stPanX,           0.0f,   LF_SAVED)
LF(FLOAT,  stPanY,           0.0f,   LF_SAVED)
LF(FLOAT,  stVFlip,          0.0f,   LF_SAVED)

// ---- MilkDrop (type 53) ----------------------------------------------------
LF(FLOAT,  mdAudioGain,      1.0f,   LF_SAVED)
LF(FLOAT,  mdTimeScale,      1.0f,   LF_SAVED)
LF(FLOAT,  mdBeatSensitivity, 1.5f,  LF_SAVED)
LF(FLOAT,  mdTransitionTime, 3.0f,   LF_SAVED)
LF(BOOL,   mdPresetLock,     false,  LF_SAVED)
LF(BOOL,   mdTimeFrozen,     false,  LF_SAVED)

// ---- Penrose ---------------------------------------------------------------
LF(INT,    prBoundaryMode,   0,      LF_SAVED)
LF(BOOL,   prZoomLock,       true,   LF_SAVED)

// ---- gate ------------------------------------------------------------------
LF(INT,    gateMode,         0,      LF_SAVED)
LF(INT,    gateTarget,       1,      LF_SAVED)
LF(FLOAT,  gateParam,        0.5f,   LF_SAVED)

// ---- fractal tessellation and fuse -----------------------------------------
LF(FLAG,   ftEnabled,        0,      LF_SAVED)
LF(FLOAT,  ftQuantize,       0.0f,   LF_SAVED)
LF(FLOAT,  ftScale,          1.0f,   LF_SAVED)
LF(INT,    ftObjectType,     0,      LF_SAVED)
LF(INT,    ftVizMode,        0,      LF_SAVED)
LF(FLOAT,  fuseWidth,        0.5f,   LF_SAVED)
LF(FLOAT,  fuseCenter,       -0.5f,  LF_SAVED)
LF(FLOAT,  fuseObjSize,      0.5f,   LF_SAVED)
LF(FLOAT,  fuseMix,          0.0f,   LF_SAVED)

// ---- IFS (type 27) and the flame -------------------------------------------
LFA(FLOAT, ifsRot,           3,      LF_SAVED | LF_INDEXED, 0.0f, 0.0f, 0.0f)
LFA(FLOAT, ifsScl,           3,      LF_SAVED | LF_INDEXED, 0.5f, 0.5f, 0.5f)
LFA(FLOAT, ifsTx,            3,      LF_SAVED | LF_INDEXED, -0.5f, 0.5f, 0.0f)
LFA(FLOAT, ifsTy,            3,      LF_SAVED | LF_INDEXED, -0.29f, -0.29f, 0.58f)
LF(INT,    ifsNumT,          3,      LF_SAVED)   // 2 or 3
LF(INT,    ifsVar,           0,      LF_SAVED)
LF(INT,    ifsColMode,       0,      LF_SAVED)
LF(INT,    ifsSym,           1,      LF_SAVED)
LF(INT,    ifsJPow,          3,      LF_SAVED)
LF(FLOAT,  ifsCurlC1,        0.5f,   LF_SAVED)
LF(FLOAT,  ifsCurlC2,        0.0f,   LF_SAVED)
LF(FLOAT,  ifsR2Val,         0.5f,   LF_SAVED)
LF(FLOAT,  ifsF2Size,        0.5f,   LF_SAVED)
LF(INT,    ifsNgSides,       4,      LF_SAVED)
LF(FLOAT,  ifsNgPower,       2.0f,   LF_SAVED)
LF(FLOAT,  ifsNgCircle,      1.0f,   LF_SAVED)
LF(FLOAT,  ifsNgCorners,     1.0f,   LF_SAVED)
LF(FLAG,   ifsFlame,         0,      LF_SAVED)
LF(INT,    ifsPtsK,          100,    LF_SAVED)
LF(FLOAT,  ifsGamma,         2.2f,   LF_SAVED)
LF(FLOAT,  ifsBright,        4.0f,   LF_SAVED)
LF(FLOAT,  ifsDecay,         0.98f,  LF_SAVED)
LFA(FLOAT, ifsW,             3,      LF_SAVED | LF_INDEXED, 1.0f, 1.0f, 1.0f)
LFA(FLOAT, ifsCR,            3,      LF_SAVED | LF_INDEXED, 1.0f, 0.1f, 0.1f)
LFA(FLOAT, ifsCG,            3,      LF_SAVED | LF_INDEXED, 0.2f, 0.3f, 1.0f)
LFA(FLOAT, ifsCB,            3,      LF_SAVED | LF_INDEXED, 0.1f, 1.0f, 0.3f)

// ---- dance automation, card offsets toggle ---------------------------------
LF(FLAG,   dance,            0,      LF_SAVED)
LF(INT,    dancePat,         0,      LF_SAVED)
LF(FLOAT,  danceSpd,         1.0f,   LF_SAVED)
LF(FLOAT,  danceAmt,         0.3f,   LF_SAVED)
LF(FLOAT,  danceAud,         0.0f,   LF_SAVED)
LF(INT,    danceSeed,        42,     LF_SAVED)
LF(BOOL,   showOffsets,      false,  LF_UNSAVED)   // card "Offsets" check box

// ---- advection, card FX sections -------------------------------------------
LF(FLOAT,  advPersist,       0.97f,  LF_SAVED)
LF(FLOAT,  advInject,        0.05f,  LF_SAVED)
LF(FLOAT,  advSpeed,         2.0f,   LF_SAVED)
LF(FLOAT,  advNoiseScale,    3.0f,   LF_SAVED)
LF(FLOAT,  advCurl,          0.0f,   LF_SAVED)
LF(INT,    advBlur,          0,      LF_SAVED)
LF(INT,    advSubSteps,      3,      LF_SAVED)
LF(BOOL,   fxOpen,           false,  LF_UNSAVED)
LF(BOOL,   fxTessellationOpen, false, LF_UNSAVED)
LF(BOOL,   fxSpatialOpen,    false,  LF_UNSAVED)
LF(BOOL,   fxWaveShapingOpen, false, LF_UNSAVED)
LF(BOOL,   fxMotionOpen,     false,  LF_UNSAVED)

// ---- layer warp effects (lfxEnabled bits: 1 sphere 2 barrel 4 pinch 8 twist
//      16 curl 32 glass 64 ripple) -------------------------------------------
LF(INT,    lfxEnabled,       0,      LF_SAVED)
LF(FLOAT,  lfxSphere,        0.0f,   LF_SAVED)
LF(FLOAT,  lfxSphereDepth,   3.0f,   LF_SAVED)
LF(FLOAT,  lfxBarrel,        0.0f,   LF_SAVED)
LF(FLOAT,  lfxBarrelExpo,    2.0f,   LF_SAVED)
LF(FLOAT,  lfxPinch,         0.0f,   LF_SAVED)
LF(FLOAT,  lfxPinchWarp,     0.0f,   LF_SAVED)
LF(FLOAT,  lfxTwist,         0.0f,   LF_SAVED)
LF(FLOAT,  lfxTwistTight,    0.0f,   LF_SAVED)
LF(FLOAT,  lfxCurl,          0.0f,   LF_SAVED)
LF(FLOAT,  lfxCurlScale,     3.0f,   LF_SAVED)
LF(FLOAT,  lfxCurlChaos,     0.0f,   LF_SAVED)
LF(FLOAT,  lfxGlass,         0.0f,   LF_SAVED)
LF(FLOAT,  lfxGlassScale,    3.0f,   LF_SAVED)
LF(FLOAT,  lfxGlassChaos,    0.0f,   LF_SAVED)
LF(FLOAT,  lfxRipple,        0.0f,   LF_SAVED)
LF(FLOAT,  lfxRippleRings,   10.0f,  LF_SAVED)
LF(FLOAT,  lfxRippleChaos,   0.0f,   LF_SAVED)

// ---- reaction-diffusion creatures ------------------------------------------
LF(BOOL,   fxCreatureOpen,   false,  LF_UNSAVED)
LF(FLAG,   crEnabled,        0,      LF_SAVED)
LF(INT,    crVisMode,        0,      LF_SAVED)
LF(FLOAT,  crMotility,       0.25f,  LF_SAVED)
LF(FLOAT,  crConsumption,    0.29f,  LF_SAVED)
LF(FLOAT,  crMetabolism,     0.3f,   LF_SAVED)
LF(FLOAT,  crReproduction,   0.55f,  LF_SAVED)
LF(FLOAT,  crLifespan,       0.6f,   LF_SAVED)
LF(FLOAT,  crDensity,        0.45f,  LF_SAVED)
LF(FLOAT,  crWormy,          0.0f,   LF_SAVED)
LF(INT,    crAppearance,     0,      LF_SAVED)
LF(INT,    crInteraction,    0,      LF_SAVED)
LF(INT,    crSeedPattern,    4,      LF_SAVED)
LF(FLOAT,  crGlow,           0.5f,   LF_SAVED)
LF(FLOAT,  crSize,           2.0f,   LF_UNSAVED)   // reaction-diffusion scale divisor
LF(FLOAT,  crColorR,         0.2f,   LF_SAVED)
LF(FLOAT,  crColorG,         0.8f,   LF_SAVED)
LF(FLOAT,  crColorB,         0.9f,   LF_SAVED)
LF(FLOAT,  crOpacity,        0.7f,   LF_SAVED)
// creature run-time block, owned by the creature passes of the renderer
LF(INT,    crInfect,         0,      LF_UNSAVED)   // >= 1: seed a dense grid next frame
LF(GLNAME, crPrevFbo,        0,      LF_UNSAVED)   // previous frame's isolated layer (W x H)
LF(GLNAME, crPrevTex,        0,      LF_UNSAVED)
LF(GLNAME, crMaskFboA,       0,      LF_UNSAVED)   // creature mask ping-pong (W x H)
LF(GLNAME, crMaskTexA,       0,      LF_UNSAVED)
LF(GLNAME, crMaskFboB,       0,      LF_UNSAVED)
LF(GLNAME, crMaskTexB,       0,      LF_UNSAVED)
LF(GLNAME, crRdFboA,         0,      LF_UNSAVED)   // reaction-diffusion state ping-pong
LF(GLNAME, crRdTexA,         0,      LF_UNSAVED)
LF(GLNAME, crRdFboB,         0,      LF_UNSAVED)
LF(GLNAME, crRdTexB,         0,      LF_UNSAVED)
LF(GLNAME, crFoodFbo,        0,      LF_UNSAVED)   // this frame's isolated layer (food)
LF(GLNAME, crFoodTex,        0,      LF_UNSAVED)
LF(INT,    crRdPing,         0,      LF_UNSAVED)   // 0: newest state in A, 1: in B
LF(INT,    crMaskPing,       0,      LF_UNSAVED)   // 0: next mask pass reads A, writes B
LF(BOOL,   crNeedsInit,      true,   LF_UNSAVED)   // re-seed the simulation
LF(INT,    crWidth,          0,      LF_UNSAVED)   // size of the W x H targets when made
LF(INT,    crHeight,         0,      LF_UNSAVED)
LF(INT,    crRdWidth,        0,      LF_UNSAVED)   // size of the reaction-diffusion targets
LF(INT,    crRdHeight,       0,      LF_UNSAVED)

// ---- oscilloscope (type 49) ------------------------------------------------
LF(INT,    oscMode,          0,      LF_SAVED)
LF(INT,    oscSource,        0,      LF_SAVED)
LF(FLOAT,  oscGain,          1.0f,   LF_SAVED)
LF(FLOAT,  oscTimeWindow,    0.02f,  LF_SAVED)
LF(FLAG,   oscTrigger,       1,      LF_SAVED)
LF(FLOAT,  oscThreshold,     0.0f,   LF_SAVED)
LF(FLOAT,  oscHysteresis,    0.05f,  LF_SAVED)
LF(INT,    oscTriggerEdge,   0,      LF_SAVED)
LF(FLOAT,  oscHoldoff,       0.0f,   LF_SAVED)
LF(FLOAT,  oscThickness,     3.0f,   LF_SAVED)
LF(FLOAT,  oscGlow,          0.5f,   LF_SAVED)
LF(FLOAT,  oscPersistence,   0.0f,   LF_SAVED)
LF(INT,    oscPersistMode,   0,      LF_SAVED)
LF(INT,    oscColorMode,     0,      LF_SAVED)
LF(INT,    oscPaletteIdx,    1,      LF_SAVED)
LF(INT,    oscCycleLen,      500,    LF_SAVED)
LF(INT,    oscWaveShape,     0,      LF_SAVED)
LF(FLOAT,  oscWaveFreq,      440.0f, LF_SAVED)
LF(FLOAT,  oscShapeA,        3.0f,   LF_SAVED)
LF(FLOAT,  oscShapeB,        2.0f,   LF_SAVED)
LF(FLOAT,  oscRotSpeed,      0.3f,   LF_SAVED)
LFT(       oscFilePath,      512,    "",     LF_SAVED)
LF(BOOL,   oscPlaying,       false,  LF_UNSAVED)   // file playback running
LF(FLAG,   oscLoop,          1,      LF_SAVED)
LF(FLOAT,  oscSeekPos,       0.0f,   LF_UNSAVED)   // file position, seconds
LF(FLOAT,  oscFileDuration,  0.0f,   LF_UNSAVED)   // file length, seconds
LF(BOOL,   oscLoadRequest,   false,  LF_UNSAVED)   // (re)load the file
LF(BOOL,   oscSeekRequest,   false,  LF_UNSAVED)   // seek requested

// ---- harmonograph ----------------------------------------------------------
LF(FLOAT,  harmoAmp0,        1.0f,   LF_SAVED)
LF(FLOAT,  harmoAmp1,        0.5f,   LF_SAVED)
LF(FLOAT,  harmoAmp2,        1.0f,   LF_SAVED)
LF(FLOAT,  harmoAmp3,        0.5f,   LF_SAVED)
LF(FLOAT,  harmoFreq0,       2.0f,   LF_SAVED)
LF(FLOAT,  harmoFreq1,       3.0f,   LF_SAVED)
LF(FLOAT,  harmoFreq2,       3.0f,   LF_SAVED)
LF(FLOAT,  harmoFreq3,       2.0f,   LF_SAVED)
LF(FLOAT,  harmoPhase0,      0.0f,   LF_SAVED)
LF(FLOAT,  harmoPhase1,      0.0f,   LF_SAVED)
LF(FLOAT,  harmoPhase2,      1.5708f, LF_SAVED)
LF(FLOAT,  harmoPhase3,      0.0f,   LF_SAVED)
LF(FLOAT,  harmoDampCenterX, 0.005f, LF_SAVED)
LF(FLOAT,  harmoDampCenterY, 0.005f, LF_SAVED)
LF(FLOAT,  harmoDampSpreadX, 0.003f, LF_SAVED)
LF(FLOAT,  harmoDampSpreadY, 0.003f, LF_SAVED)
LF(INT,    harmoWave0,       0,      LF_SAVED)
LF(INT,    harmoWave1,       0,      LF_SAVED)
LF(INT,    harmoWave2,       0,      LF_SAVED)
LF(INT,    harmoWave3,       0,      LF_SAVED)
LF(INT,    harmoConfig,      2,      LF_SAVED)
LF(INT,    harmoFreqMode,    1,      LF_SAVED)
LF(FLOAT,  harmoDt,          0.02f,  LF_SAVED)
LF(FLOAT,  harmoDecayThresh, 0.001f, LF_SAVED)
LF(FLAG,   harmoCircular,    1,      LF_SAVED)

// ---- Maurer rose and guilloche ---------------------------------------------
LF(INT,    maurerN,          6,      LF_SAVED)
LF(FLOAT,  maurerD,          71.0f,  LF_SAVED)
LF(INT,    maurerPoints,     360,    LF_SAVED)
LF(FLOAT,  guilloR,          0.75f,  LF_SAVED)
LF(FLOAT,  guilloR2,         0.25f,  LF_SAVED)
LF(INT,    guilloM,          50,     LF_SAVED)
LF(FLOAT,  guilloP,          0.02f,  LF_SAVED)
LF(INT,    guilloLobes,      1,      LF_SAVED)
LF(INT,    guilloPoints,     5000,   LF_SAVED)

// ---- cymatics (type 28) ----------------------------------------------------
LF(INT,    cymLayers,        1,      LF_SAVED)
LF(FLOAT,  cymSharpness,     0.195f, LF_SAVED)
LF(FLOAT,  cymFreqScale,     2.23607f, LF_SAVED)
LF(FLOAT,  cymTuning,        0.618034f, LF_SAVED)
LF(FLOAT,  cymDecay,         0.75f,  LF_SAVED)
LF(FLOAT,  cymFreqGain,      0.0f,   LF_SAVED)
LF(FLOAT,  cymModeN,         14.0f,  LF_SAVED)
LF(FLOAT,  cymModeM,         4.0f,   LF_SAVED)
LF(FLOAT,  cymModeZ,         7.0f,   LF_SAVED)
LF(FLOAT,  cymModeA,         11.0f,  LF_SAVED)
LF(FLOAT,  cymModeB,         3.0f,   LF_SAVED)
LF(BOOL,   cymEnableZ,       false,  LF_SAVED)
LF(BOOL,   cymEnableA,       false,  LF_SAVED)
LF(BOOL,   cymEnableB,       false,  LF_SAVED)
LF(BOOL,   cymFluidMode,     false,  LF_SAVED)
LF(FLOAT,  cymFadeEdges,     0.09f,  LF_SAVED)
LF(FLAG,   cymHierarchy,     0,      LF_SAVED)
LF(INT,    cymColorMode,     1,      LF_SAVED)
LF(INT,    cymBoundaryMode,  0,      LF_SAVED)

// ---- starfield and volumetric fields ---------------------------------------
LF(FLOAT,  starSeed,         0.0f,   LF_SAVED)
LF(FLOAT,  twinkAmp,         0.3f,   LF_SAVED)
LF(FLOAT,  pulseStr,         0.0f,   LF_SAVED)
LF(FLOAT,  audioScale,       4.0f,   LF_SAVED)
LF(FLAG,   starTravel,       0,      LF_SAVED)
LF(FLOAT,  volSpeed,         1.0f,   LF_SAVED)
LF(FLOAT,  volGlowPow,       1.3f,   LF_SAVED)
LF(FLOAT,  volFOV,           0.5f,   LF_SAVED)
LF(FLOAT,  volFeatureN,      5.0f,   LF_SAVED)
LF(INT,    volKernel,        0,      LF_SAVED)
LF(INT,    volMotion,        0,      LF_SAVED)
LF(FLOAT,  volHashAmt,       0.0f,   LF_SAVED)
LF(FLOAT,  volMorph,         0.0f,   LF_SAVED)
LF(FLOAT,  volEcho,          0.0f,   LF_SAVED)

// ---- De Bruijn (type 63) ---------------------------------------------------
// Bake cache, owned by the De Bruijn engine. Sizes and remembered inputs
// start at sentinels (-1, -9999) so the first frame bakes; names start at 0.
LF(GLNAME, db63Fbo,          0,      LF_UNSAVED)
LF(GLNAME, db63Tex,          0,      LF_UNSAVED)
LF(BOOL,   db63Valid,        false,  LF_UNSAVED)   // target complete
LF(BOOL,   db63Rebake,       false,  LF_UNSAVED)   // bake on the next pre-render (the card's "dirty" request)
LF(INT,    db63Width,        -1,     LF_UNSAVED)
LF(INT,    db63Height,       -1,     LF_UNSAVED)
LF(FLOAT,  db63LastZoom,     -9999.0f, LF_UNSAVED)
LF(FLOAT,  db63LastCenterX,  -9999.0f, LF_UNSAVED)
LF(FLOAT,  db63LastCenterY,  -9999.0f, LF_UNSAVED)
LF(FLOAT,  db63LastFreq,     -9999.0f, LF_UNSAVED)
LF(FLOAT,  db63LastRotation, -9999.0f, LF_UNSAVED)
LF(FLOAT,  db63LastOffX,     -9999.0f, LF_UNSAVED)
LF(FLOAT,  db63LastOffY,     -9999.0f, LF_UNSAVED)
LF(FLOAT,  db63LastBands,    -9999.0f, LF_UNSAVED)
LF(FLOAT,  db63LastParamA,   -9999.0f, LF_UNSAVED)
LF(FLOAT,  db63LastParamB,   -9999.0f, LF_UNSAVED)
LF(FLOAT,  db63LastLineWidth, -9999.0f, LF_UNSAVED)
LF(FLOAT,  db63LastGlow,     -9999.0f, LF_UNSAVED)
LF(FLOAT,  db63LastFade,     -9999.0f, LF_UNSAVED)
LF(FLOAT,  db63LastSoftness, -9999.0f, LF_UNSAVED)
LF(INT,    db63LastN,        -9999,  LF_UNSAVED)
LF(INT,    db63LastPalette,  -9999,  LF_UNSAVED)
LF(FLOAT,  db63LastPalCycle, -9999.0f, LF_UNSAVED)
LF(FLOAT,  db63LastPalSpan,  -9999.0f, LF_UNSAVED)
LF(FLOAT,  db63LastAmp,      -9999.0f, LF_UNSAVED)
LF(INT,    db63LastFill,     -9999,  LF_UNSAVED)
LF(FLOAT,  db63LastBorderR,  -9999.0f, LF_UNSAVED)
LF(FLOAT,  db63LastBorderG,  -9999.0f, LF_UNSAVED)
LF(FLOAT,  db63LastBorderB,  -9999.0f, LF_UNSAVED)
LF(INT,    db63LastBorderEnabled, -9999, LF_UNSAVED)
LFA(FLOAT, db63BakeCenter,   2,      LF_UNSAVED, 0.0f, 0.0f)   // view rectangle of the bake
LFA(FLOAT, db63BakeSpan,     2,      LF_UNSAVED, 0.0f, 0.0f)
LF(FLOAT,  db63BorderR,      0.02f,  LF_SAVED)
LF(FLOAT,  db63BorderG,      0.015f, LF_SAVED)
LF(FLOAT,  db63BorderB,      0.03f,  LF_SAVED)
LF(FLAG,   db63BorderEnabled, 0,     LF_SAVED)

// ---- polar field (type 64) -------------------------------------------------
LF(INT,    polarMode,        0,      LF_SAVED)
LF(FLOAT,  polarN,           5.0f,   LF_SAVED)
LF(FLOAT,  polarA,           1.0f,   LF_SAVED)
LF(FLOAT,  polarB,           0.0f,   LF_SAVED)
LF(FLOAT,  polarM,           0.7f,   LF_SAVED)
LF(FLOAT,  polarPhase,       0.0f,   LF_SAVED)
LF(FLOAT,  polarPower,       1.0f,   LF_SAVED)
LF(FLOAT,  polarWarp,        0.0f,   LF_SAVED)
LF(FLOAT,  polarK,           2.0f,   LF_SAVED)
LF(FLOAT,  polarClip,        0.8f,   LF_SAVED)
LF(FLOAT,  polarWidth,       1.5f,   LF_SAVED)
LF(WHOLE,  polarCopies,      1.0f,   LF_SAVED)   // copy count
LF(FLOAT,  polarAngle,       0.0f,   LF_SAVED)
LF(FLAG,   polarNSnap,       0,      LF_SAVED)

// ---- static (type 48) ------------------------------------------------------
LF(INT,    stEngine,         1,      LF_SAVED)
LF(INT,    stDist,           0,      LF_SAVED)
LF(INT,    stGrid,           0,      LF_SAVED)
LF(INT,    stGaussSamples,   4,      LF_SAVED)
LF(FLOAT,  stLambda,         2.0f,   LF_SAVED)
LF(FLOAT,  stGridX,          64.0f,  LF_SAVED)
LF(FLOAT,  stGridY,          64.0f,  LF_SAVED)
LF(FLOAT,  stQuantSteps,     0.0f,   LF_SAVED)
LF(FLOAT,  stAdvectX,        0.0f,   LF_SAVED)
LF(FLOAT,  stAdvectY,        0.0f,   LF_SAVED)
LF(FLOAT,  stStretchX,       1.0f,   LF_SAVED)
LF(FLOAT,  stStretchY,       1.0f,   LF_SAVED)
LF(FLOAT,  stGlitch,         0.0f,   LF_SAVED)
LF(FLOAT,  stGlitchSlice,    0.5f,   LF_SAVED)
LF(FLOAT,  stPrism,          0.0f,   LF_SAVED)
LF(FLOAT,  stPalGamma,       1.0f,   LF_SAVED)

// ---- glow and angular scale ------------------------------------------------
LF(FLOAT,  inverseGlow,      0.0f,   LF_SAVED)
LF(FLOAT,  lpAngularScale,   1.0f,   LF_SAVED)

// ---- perspective -----------------------------------------------------------
LF(INT,    perspMode,        0,      LF_SAVED)
LF(FLOAT,  perspDepth,       3.0f,   LF_SAVED)
LF(INT,    perspAutoMode,    0,      LF_SAVED)
LF(FLOAT,  perspSpeed,       0.5f,   LF_SAVED)
LF(INT,    perspSky,         0,      LF_SAVED)
LF(FLOAT,  perspGap,         6.0f,   LF_SAVED)
LF(FLOAT,  perspPanX,        0.0f,   LF_SAVED)
LF(FLOAT,  perspPanY,        0.0f,   LF_SAVED)
LF(FLOAT,  perspYaw,         0.0f,   LF_SAVED)
LF(FLOAT,  perspPitch,       0.0f,   LF_SAVED)

// ---- 4D lissajous (type 93) ------------------------------------------------
LF(FLOAT,  hyperFx,          3.0f,   LF_SAVED)
LF(FLOAT,  hyperFy,          4.0f,   LF_SAVED)
LF(FLOAT,  hyperFz,          97.0f,  LF_SAVED)
LF(FLOAT,  hyperFw,          100.0f, LF_SAVED)
LF(FLOAT,  hyperZDepth,      0.8f,   LF_SAVED)
LF(FLOAT,  hyperWDepth,      0.3f,   LF_SAVED)
LF(FLOAT,  hyperDrift,       0.3f,   LF_SAVED)
LF(FLOAT,  hyperRotSpeed,    0.12f,  LF_SAVED)
LF(FLOAT,  hyperDensity,     4000.0f, LF_SAVED)
LF(FLOAT,  hyperLineWidth,   4.52f,  LF_SAVED)
LF(INT,    hyperColorMode,   0,      LF_SAVED)
LF(INT,    hyperDimMode,     2,      LF_SAVED)
LF(FLOAT,  hyperDepthExp,    2.0f,   LF_SAVED)
LF(FLOAT,  hyperDepthFloor,  0.05f,  LF_SAVED)
LF(INT,    hyperNumPasses,   30,     LF_SAVED)
LF(FLOAT,  hyperSpread,      2.0f,   LF_SAVED)

// ---- 4D maurer (type 94) ---------------------------------------------------
LF(INT,    maurer4dNz,       6,      LF_SAVED)
LF(INT,    maurer4dNw,       7,      LF_SAVED)
LF(FLOAT,  maurer4dZDepth,   0.8f,   LF_SAVED)
LF(FLOAT,  maurer4dWDepth,   0.3f,   LF_SAVED)
LF(FLOAT,  maurer4dDrift,    0.144f, LF_SAVED)
LF(FLOAT,  maurer4dRotSpeed, 0.0f,   LF_SAVED)
LF(FLAG,   maurer4dSnapRot,  0,      LF_SAVED)
LF(FLOAT,  maurer4dLineWidth, 1.2f,  LF_SAVED)
LF(FLOAT,  maurer4dDepthExp, 2.0f,   LF_SAVED)
LF(FLOAT,  maurer4dDepthFloor, 0.05f, LF_SAVED)
LF(INT,    maurer4dDimMode,  2,      LF_SAVED)
LF(INT,    maurer4dColorMode, 1,     LF_SAVED)
LF(INT,    maurer4dNumPasses, 30,    LF_SAVED)
LF(FLOAT,  maurer4dSpread,   2.0f,   LF_SAVED)

// ---- 4D harmonograph (type 95) ---------------------------------------------
LF(FLOAT,  harmo4dZAmp,      0.0f,   LF_SAVED)
LF(FLOAT,  harmo4dWAmp,      0.0f,   LF_SAVED)
LF(FLOAT,  harmo4dDrift,     0.15f,  LF_SAVED)
LF(FLOAT,  harmo4dRotSpeed,  0.2f,   LF_SAVED)
LF(FLAG,   harmo4dSnapRot,   0,      LF_SAVED)
LF(FLOAT,  harmo4dLineWidth, 1.2f,   LF_SAVED)
LF(FLOAT,  harmo4dDepthExp,  2.0f,   LF_SAVED)
LF(FLOAT,  harmo4dDepthFloor, 0.05f, LF_SAVED)
LF(INT,    harmo4dDimMode,   2,      LF_SAVED)
LF(INT,    harmo4dColorMode, 1,      LF_SAVED)
LF(INT,    harmo4dNumPasses, 1,      LF_SAVED)
LF(FLOAT,  harmo4dSpread,    0.0f,   LF_SAVED)

// ---- 4D spirolattice (type 96; not saved) ----------------------------------
LF(INT,    spiro4dNz,        3,      LF_UNSAVED)
LF(INT,    spiro4dNw,        5,      LF_UNSAVED)
LF(FLOAT,  spiro4dZDepth,    0.0f,   LF_UNSAVED)
LF(FLOAT,  spiro4dWDepth,    0.0f,   LF_UNSAVED)
LF(FLOAT,  spiro4dDrift,     0.3f,   LF_UNSAVED)
LF(FLOAT,  spiro4dRotSpeed,  0.0f,   LF_UNSAVED)
LF(INT,    spiro4dSnapRot,   0,      LF_UNSAVED)   // 0/1
LF(FLOAT,  spiro4dLineWidth, 1.5f,   LF_UNSAVED)
LF(FLOAT,  spiro4dDepthExp,  2.0f,   LF_UNSAVED)
LF(FLOAT,  spiro4dDepthFloor, 0.05f, LF_UNSAVED)
LF(INT,    spiro4dDimMode,   2,      LF_UNSAVED)
LF(INT,    spiro4dColorMode, 1,      LF_UNSAVED)
LF(INT,    spiro4dNumPasses, 1,      LF_UNSAVED)
LF(FLOAT,  spiro4dSpread,    0.0f,   LF_UNSAVED)

// ---- 4D guilloche (type 98) ------------------------------------------------
LF(INT,    guillo4dEngine,   0,      LF_SAVED)
LF(INT,    guillo4dM2,       39,     LF_SAVED)
LF(FLOAT,  guillo4dP2,       0.46f,  LF_SAVED)
LF(FLOAT,  guillo4dPhase0,   0.0f,   LF_SAVED)
LF(FLOAT,  guillo4dEccentric, 0.0f,  LF_SAVED)
LF(FLAG,   guillo4dFM,       1,      LF_SAVED)
LF(FLOAT,  guillo4dMesh,     9.6f,   LF_SAVED)
LF(INT,    guillo4dMz,       39,     LF_SAVED)
LF(INT,    guillo4dMw,       51,     LF_SAVED)
LF(FLOAT,  guillo4dZDepth,   0.36f,  LF_SAVED)
LF(FLOAT,  guillo4dWDepth,   1.0f,   LF_SAVED)
LF(FLOAT,  guillo4dDrift,    0.14f,  LF_SAVED)
LF(FLOAT,  guillo4dRotSpeed, 0.66f,  LF_SAVED)
LF(FLAG,   guillo4dSnapRot,  0,      LF_SAVED)
LF(FLOAT,  guillo4dLineWidth, 1.2f,  LF_SAVED)
LF(FLOAT,  guillo4dDepthExp, 2.0f,   LF_SAVED)
LF(FLOAT,  guillo4dDepthFloor, 0.05f, LF_SAVED)
LF(INT,    guillo4dDimMode,  2,      LF_SAVED)
LF(INT,    guillo4dColorMode, 1,     LF_SAVED)
LF(INT,    guillo4dNumPasses, 30,    LF_SAVED)
LF(FLOAT,  guillo4dSpread,   2.0f,   LF_SAVED)

// ---- Sierpinski (type 97; the monkey tree reuses it) -----------------------
LF(FLOAT,  sierpDrift,       0.05f,  LF_SAVED)
LF(FLOAT,  sierpTopL,        95.0f,  LF_SAVED)
LF(FLOAT,  sierpBotL,        5.0f,   LF_SAVED)
LF(FLOAT,  sierpBaseHue,     210.0f, LF_SAVED)
LF(FLOAT,  sierpColorChord,  150.0f, LF_SAVED)
LF(FLOAT,  sierpRot,         0.0f,   LF_SAVED)
LF(FLOAT,  sierpDepth,       0.0f,   LF_SAVED)
LF(FLOAT,  sierpAsymA,       1.0f,   LF_SAVED)
LF(FLOAT,  sierpAsymB,       1.0f,   LF_SAVED)
LF(FLOAT,  sierpAsymC,       1.0f,   LF_SAVED)   // also the monkey tree's branch taper
LF(FLOAT,  sierpAsymD,       1.0f,   LF_SAVED)
LF(FLOAT,  sierpDecay,       1.0f,   LF_SAVED)
LF(FLOAT,  sierpSplit,       0.0f,   LF_SAVED)
LF(FLOAT,  sierpFold,        0.0f,   LF_SAVED)
LF(WHOLE,  sierpTess,        7.0f,   LF_SAVED)   // tessellation depth
LF(WHOLE,  sierpInvOffset,   20.0f,  LF_SAVED)
LF(INT,    sierpShape,       0,      LF_SAVED)
LF(FLAG,   sierpHSL,         1,      LF_SAVED)

// ---- 4D attractor (type 99) ------------------------------------------------
LF(INT,    attr4dFamily,     0,      LF_SAVED)
LF(INT,    attr4dColorMode,  1,      LF_SAVED)
LF(FLOAT,  attr4dThreshold,  0.45f,  LF_SAVED)
LF(FLOAT,  attr4dLineSoft,   0.22f,  LF_SAVED)
LF(FLOAT,  attr4dBifParam,   0.16f,  LF_SAVED)
LF(INT,    attr4dPoints,     932,    LF_SAVED)
LF(INT,    attr4dSeeds,      295,    LF_SAVED)
LF(FLOAT,  attr4dReseedRate, 0.0f,   LF_SAVED)
LF(FLOAT,  attr4dSeedSpread, 0.0f,   LF_SAVED)
LF(FLOAT,  attr4dLineWidth,  1.7f,   LF_SAVED)
LF(FLOAT,  attr4dDepthExp,   2.45f,  LF_SAVED)
LF(FLOAT,  attr4dDepthFloor, 0.12f,  LF_SAVED)
LF(FLOAT,  attr4dRotSpeed,   -1.13f, LF_SAVED)
LF(FLAG,   attr4dSnapRot,    0,      LF_SAVED)
LF(INT,    attr4dDimMode,    2,      LF_SAVED)
LFA(FLOAT, attr4dMagX,       4,      LF_SAVED | LF_INDEXED, 0.0f, 0.0f, 0.0f, 0.0f)
LFA(FLOAT, attr4dMagY,       4,      LF_SAVED | LF_INDEXED, 0.0f, 0.0f, 0.0f, 0.0f)
LFA(FLOAT, attr4dMagZ,       4,      LF_SAVED | LF_INDEXED, 0.0f, 0.0f, 0.0f, 0.0f)
LFA(FLOAT, attr4dMagStr,     4,      LF_SAVED | LF_INDEXED, 0.5f, 0.5f, 0.5f, 0.5f)
LFA(FLOAT, attr4dMagRad,     4,      LF_SAVED | LF_INDEXED, 0.4f, 0.4f, 0.4f, 0.4f)
LFA(FLAG,  attr4dMagActive,  4,      LF_SAVED | LF_INDEXED, 0, 0, 0, 0)
LF(FLOAT,  attr4dMagOrbitSpeed, 0.0f, LF_SAVED)
LF(FLOAT,  attr4dMagOrbitRadius, 0.3f, LF_SAVED)
LF(INT,    attr4dRingCount,  0,      LF_SAVED)
LF(FLOAT,  attr4dRingRadius, 0.5f,   LF_SAVED)
LF(FLOAT,  attr4dRingZ,      0.0f,   LF_SAVED)
LF(FLOAT,  attr4dRingStr,    0.0f,   LF_SAVED)
LF(FLOAT,  attr4dRingRad,    0.35f,  LF_SAVED)
LF(FLOAT,  attr4dRingRandom, 0.0f,   LF_SAVED)
LF(INT,    attr4dRandSeed,   42,     LF_SAVED)
LF(BOOL,   attr4dRebuild,    false,  LF_UNSAVED)   // card asks for new geometry; engine clears
LF(FLOAT,  attr4dRibbonWidth, 0.0f,  LF_SAVED)
LF(FLOAT,  attr4dFocal4D,    18.0f,  LF_SAVED)
LF(FLOAT,  attr4dFocal3D,    18.0f,  LF_SAVED)
LF(FLOAT,  attr4dBasinDepth, 0.53f,  LF_SAVED)

// ---- parameter field (type 65) ---------------------------------------------
LF(INT,    pfldFamily,       0,      LF_SAVED)
LF(INT,    pfldRenderMode,   0,      LF_SAVED)
LF(FLOAT,  pfldShape,        0.0f,   LF_SAVED)
LF(FLOAT,  pfldShapeR,       0.0f,   LF_SAVED)
LF(FLOAT,  pfldWarp,         0.0f,   LF_SAVED)
LF(FLOAT,  pfldPowerL,       2.0f,   LF_SAVED)
LF(FLOAT,  pfldPowerR,       2.0f,   LF_SAVED)
LF(FLOAT,  pfldCross,        0.0f,   LF_SAVED)
LF(FLOAT,  pfldOuterFold,    0.0f,   LF_SAVED)
LF(FLOAT,  pfldScale,        0.693f, LF_SAVED)
LF(FLOAT,  pfldOffset,       0.0f,   LF_SAVED)
LF(FLOAT,  pfldWidth,        0.02f,  LF_SAVED)
LF(FLOAT,  pfldGlow,         0.0f,   LF_SAVED)

// ---- branching (type 100 "monkey tree") ------------------------------------
LF(FLOAT,  branchSpread,     0.0f,   LF_SAVED)
LF(FLOAT,  branchScale,      0.0f,   LF_SAVED)
LF(FLOAT,  branchGap,        0.0f,   LF_SAVED)
LF(FLOAT,  branchCurl,       0.0f,   LF_SAVED)
LF(FLOAT,  branchAspect,     0.0f,   LF_SAVED)
LF(INT,    branchChildren,   0,      LF_SAVED)
LF(INT,    branchShape,      0,      LF_SAVED)
LF(INT,    branchMode,       0,      LF_SAVED)
LF(INT,    branchTrunks,     0,      LF_SAVED)
LF(INT,    branchCurlMode,   0,      LF_SAVED)
LF(INT,    branchOverlap,    0,      LF_SAVED)

#undef LF
#undef LFK
#undef LFA
#undef LFT
#undef LF_INL_DEFINED_LFK
