#version 330 core
// [INDEX]
// The sections of this file, in order: search for a section's title (the
// text after "// ----") to reach it. This index is left out when the tool
// files are read (toolFileWithoutIndex): no program sees it.
//
//   ---- layer block                     LayerBlock
//   ---- slot names                      the block's slot names, made by scripts/layer_block_names.py
//   ---- type names                      the layer types' names, made by the same script
//   ---- flat slots                      slotF, slotI, slotFI, slotBits, slotBit; the slots and view
//                                        a program that names its layers takes from its vertex stage
//   ---- specialisation switches         ksType, ksBlend, ... (a define of a specialised program
//                                        or a read of the block), ksOn and the features
//   ---- view, time and audio            the uniforms every pattern program receives
//   ---- samplers every pattern program may read
//   ---- constants
//   ---- shared maths                    rot2, luma, hashes, noises, fbm, colour spaces, complex maths
//   ---- palette                         paletteAt, palFold, screenTexel
//   ---- audio spectrum and custom waveform
//   ---- distance helpers                sdSegment, lineMask
//   ---- vertex stage of the programs that name their layers (KS_VERTEX)
// [END INDEX]
// KESTA pattern programs -- shared core.
// The layer block, its accessors, the uniforms every pattern program receives,
// palette sampling and the shared maths. The family defines are inserted
// directly after the version line.

// ---- layer block -----------------------------------------------------------
// 16 layers x 384 four-byte slots, declared as vec4 so std140 packs them tightly:
// slot k of layer i is uLayers[i*96 + k/4][k%4].
layout(std140) uniform LayerBlock { vec4 uLayers[1536]; };

// (the accessors slotF, slotI, ... follow the names, under "flat slots")

// Read the block by these names only: LB_<NAME> is the slot of a setting
// (a slot of two meanings, one per type that reads it, has both names).
// ---- slot names: made from src/state/layer_block.inl by scripts/layer_block_names.py
#define LB_TYPE 0
#define LB_VISIBLE 1
#define LB_GRADIENT_MIX 2
#define LB_FREQ_REL 3
#define LB_HOME_FREQ 4
#define LB_AMP 5
#define LB_SIZE 6
#define LB_TILES 7
#define LB_MIRRORS 8
#define LB_ROTATION 9
#define LB_MOD_STRENGTH 10
#define LB_FRICTION 11
#define LB_THRESHOLD 12
#define LB_REFRACT 13
#define LB_REFLECT 14
#define LB_DISPERSION 15
#define LB_FADE 16
#define LB_STROKE 17
#define LB_SOFTNESS 18
#define LB_SPACING 19
#define LB_OT_SPREAD 20
#define LB_OT_DECAY 21
#define LB_OT_PURITY 22
#define LB_OT_SPEED 23
#define LB_ROSE_OFFSET 24
#define LB_OT_SOFTNESS 25
#define LB_SPARE_26 26
#define LB_PETALS 27
#define LB_ALPHA 28
#define LB_ALPHA2 29
#define LB_MOBIUS_STRENGTH 30
#define LB_MOBIUS_PHASE 31
#define LB_SHAPE_INNER 32
#define LB_SHAPE_SQUISH 33
#define LB_SHAPE_SKEW 34
#define LB_MIRROR_SPIN 35
#define LB_R 36
#define LB_G 37
#define LB_B 38
#define LB_OFF_X 39
#define LB_R2 40
#define LB_G2 41
#define LB_B2 42
#define LB_OFF_Y 43
#define LB_PALETTE_SPAN 44
#define LB_PALETTE_CYCLE 45
#define LB_MOBIUS_CENTER_X 46
#define LB_MOBIUS_CENTER_Y 47
#define LB_AUDIO_DRIVE 48
#define LB_PARTICLE_SWEEP 49
#define LB_LATTICE_PARAM 50
#define LB_PERTURBATION 51
#define LB_MOBIUS_RADIUS 52
#define LB_MOBIUS_FALLOFF 53
#define LB_MOBIUS_SPEED 54
#define LB_GATE 55
#define LB_FL_POWER 56
#define LB_FL_ROTATION 57
#define LB_FL_JULIA_REAL 58
#define LB_FL_JULIA_IMAG 59
#define LB_FL_MKV00 60
#define LB_FL_MKV01 61
#define LB_FL_MKV10 62
#define LB_FL_MKV11 63
#define LB_FL_MKV20 64
#define LB_FL_MKV21 65
#define LB_FT_QUANTIZE 66
#define LB_FT_SCALE 67
#define LB_FUSE_WIDTH 68
#define LB_FUSE_CENTER 69
#define LB_FUSE_OBJ_SIZE 70
#define LB_FUSE_MIX 71
#define LB_MANDALA_ORBIT 72
#define LB_MANDALA_SAT_R 73
#define LB_MANDALA_DEPTH 74
#define LB_MANDALA_SIDES 75
#define LB_IFS_ROT0 76
#define LB_IFS_SCL0 77
#define LB_IFS_TX0 78
#define LB_IFS_TY0 79
#define LB_IFS_ROT1 80
#define LB_IFS_SCL1 81
#define LB_IFS_TX1 82
#define LB_IFS_TY1 83
#define LB_IFS_ROT2 84
#define LB_IFS_SCL2 85
#define LB_IFS_TX2 86
#define LB_IFS_TY2 87
#define LB_LFX_SPHERE 88
#define LB_LFX_SPHERE_DEPTH 89
#define LB_LFX_BARREL 90
#define LB_LFX_BARREL_EXPO 91
#define LB_LFX_PINCH 92
#define LB_LFX_PINCH_WARP 93
#define LB_LFX_TWIST 94
#define LB_LFX_TWIST_TIGHT 95
#define LB_LFX_CURL 96
#define LB_LFX_CURL_SCALE 97
#define LB_LFX_CURL_CHAOS 98
#define LB_LFX_GLASS 99
#define LB_LFX_GLASS_SCALE 100
#define LB_LFX_GLASS_CHAOS 101
#define LB_LFX_RIPPLE 102
#define LB_LFX_RIPPLE_RINGS 103
#define LB_LFX_RIPPLE_CHAOS 104
#define LB_SKIN_SCALE 105
#define LB_SKIN_OFF_X 106
#define LB_SKIN_OFF_Y 107
#define LB_SKIN_ROTATION 108
#define LB_SKIN_WRAP 109
#define LB_SKIN_FILTER 110
#define LB_PR_BOUNDARY_MODE 111
#define LB_PR_ZOOM_LOCK 112
#define LB_ARCH_BLEED 113
#define LB_ARCH_COUPLE 114
#define LB_ARCH_VARY 115
#define LB_ARCH_BRANCH 116
#define LB_ARCH_MODE 117
#define LB_MIRROR_FLIP 118
#define LB_NB_ROOT_ROTATION 119
#define LB_NB_GAIN 120
#define LB_DC_C_REAL 120
#define LB_NB_ANGLE 121
#define LB_DC_C_IMAG 121
#define LB_NB_RADIUS 122
#define LB_DC_GRID_DENSITY 122
#define LB_NB_ECCENTRICITY 123
#define LB_DC_GRID_MIX 123
#define LB_NB_GAIN_RAMP 124
#define LB_NB_EDGE_STRENGTH 125
#define LB_NB_HARMONIC 126
#define LB_NB_HARMONIC_ORDER 127
#define LB_IMP_LINE_WIDTH 128
#define LB_IMP_BANDS 129
#define LB_IMP_PARAM_A 130
#define LB_IMP_PARAM_B 131
#define LB_IMP_GLOW 132
#define LB_OPT_FRINGES 133
#define LB_OPT_DEFOCUS 134
#define LB_OPT_ASTIG 135
#define LB_OPT_COMA 136
#define LB_OPT_TREFOIL 137
#define LB_OPT_SPHERICAL 138
#define LB_OPT_PETALS 139
#define LB_OPT_GRID_X 140
#define LB_OPT_GRID_Y 141
#define LB_OPT_PETALS_N 142
#define LB_OPT_SHAPE 143
#define LB_INVERT_GHOST_BITS 144
#define LB_INVERT 144
#define LB_GHOST_FEED 144
#define LB_FILL 145
#define LB_BLEND_MODE 146
#define LB_MOD_MODE 147
#define LB_ITER 148
#define LB_MEDIA 149
#define LB_TRACE_MODE 150
#define LB_TRACE_FILL 151
#define LB_TRACE_REPEAT 152
#define LB_TRACE_SHAPE 153
#define LB_SKIN 154
#define LB_VIDEO_OR_TREE 155
#define LB_SPARE_156 156
#define LB_FRACTAL_PALETTE 157
#define LB_CURVE_BITS 158
#define LB_CURVE_TYPE 158
#define LB_ROSE_D 158
#define LB_ATTRACTOR_TYPE 159
#define LB_MOBIUS_TYPE 160
#define LB_SHAPE_VARIANT 161
#define LB_SHAPE_SIDES 162
#define LB_PALETTE_BITS 163
#define LB_PALETTE_MODE 163
#define LB_PALETTE_DITHER 163
#define LB_PALETTE_SPIRAL 163
#define LB_ALPHA_SOFT 163
#define LB_PALETTE_ROT_LOCK 163
#define LB_STAR_TRAVEL 163
#define LB_SPIRAL_UNROLL 163
#define LB_SPIRAL_METRIC 163
#define LB_DC_INNER_FUNC 163
#define LB_DC_GRID_ON 163
#define LB_DC_ITER 163
#define LB_GEOMETRY_TYPE 164
#define LB_LATTICE_TYPE 165
#define LB_SYMMETRY_TYPE 166
#define LB_OVERTONE_BITS 167
#define LB_OVERTONE_ENABLED 167
#define LB_OT_HARMONICS 167
#define LB_OT_SHAPE 167
#define LB_FL_FOLD_BITS 168
#define LB_FL_PRE_FOLD_X 168
#define LB_FL_PRE_FOLD_Y 168
#define LB_FL_PRE_CONJ 168
#define LB_FL_PRE_SWAP 168
#define LB_FL_POST_FOLD_X 168
#define LB_FL_POST_FOLD_Y 168
#define LB_FL_POST_CONJ 168
#define LB_FL_POST_SWAP 168
#define LB_FL_JULIA_MODE 169
#define LB_FL_MARKOV_BITS 170
#define LB_FL_MKV_OP1 170
#define LB_FL_MKV_OP2 170
#define LB_FL_MARKOV_ENABLED 170
#define LB_FT_BITS 171
#define LB_FT_ENABLED 171
#define LB_FT_OBJECT_TYPE 171
#define LB_FT_VIZ_MODE 171
#define LB_NB_COLOR_MODE 171
#define LB_CYM_BITS 171
#define LB_CYM_FLUID_MODE 171
#define LB_CYM_ENABLE_Z 171
#define LB_CYM_ENABLE_A 171
#define LB_CYM_ENABLE_B 171
#define LB_CYM_COLOR_MODE 171
#define LB_CYM_HIERARCHY 171
#define LB_CYM_FADE_EDGES 171
#define LB_CYM_BOUNDARY_MODE 171
#define LB_IFS_NUM_T 172
#define LB_IFS_VAR 173
#define LB_IFS_COL_MODE 174
#define LB_IFS_BITS 175
#define LB_IFS_SYM 175
#define LB_IFS_FLAME 175
#define LB_IFS_J_POW 175
#define LB_IMP_EQUATION 176
#define LB_IMP_RENDER_MODE 177
#define LB_OPT_RENDER_MODE 178
#define LB_SPIRO_BITS 179
#define LB_TROCHOID_EPI 179
#define LB_WHEEL_SHAPE 179
#define LB_RING_SHAPE 179
#define LB_SPIRO_CYCLES 179
#define LB_SPIRO_SUB_ON 179
#define LB_SPIRO_NATIVE_RENDER 179
#define LB_ST_ENGINE 180
#define LB_ST_DIST 181
#define LB_ST_GRID 182
#define LB_ST_GAUSS_SAMPLES 183
#define LB_TROCHOID_D 184
#define LB_SPIRO_THICKNESS 185
#define LB_SPIRO_SOFTNESS 186
#define LB_SPIRO_PHASE 187
#define LB_SPIRO_SPEED 188
#define LB_SPIRO_BOUND_R 189
#define LB_OSC_GAIN 190
#define LB_PEN2 191
#define LB_SUB_WHEEL_RATIO 192
#define LB_SUB_WHEEL_PEN 193
#define LB_WHEEL_SHAPE_AMT 194
#define LB_RING_SHAPE_AMT 195
#define LB_IFS_CURL_C1 196
#define LB_IFS_CURL_C2 197
#define LB_IFS_R2_VAL 198
#define LB_IFS_F2_SIZE 199
#define LB_IFS_NG_SIDES 200
#define LB_IFS_NG_POWER 201
#define LB_IFS_NG_CIRCLE 202
#define LB_IFS_NG_CORNERS 203
#define LB_CURVE_VIEW_RADIUS 204
#define LB_CURVE_VIEW_CENTER_X 205
#define LB_CURVE_VIEW_CENTER_Y 206
#define LB_CYM_FREQ_GAIN 207
#define LB_CYM_LAYERS 208
#define LB_CYM_SHARPNESS 209
#define LB_CYM_FREQ_SCALE 210
#define LB_CYM_TUNING 211
#define LB_CYM_DECAY 212
#define LB_CYM_MODE_N 213
#define LB_CYM_MODE_M 214
#define LB_CYM_MODE_Z 215
#define LB_CYM_MODE_A 216
#define LB_CYM_MODE_B 217
#define LB_SPIRAL_TIGHT 218
#define LB_PICTURE_ASPECT 219
#define LB_VIDEO_CHROMA_R 220
#define LB_VIDEO_CHROMA_G 221
#define LB_VIDEO_CHROMA_B 222
#define LB_VIDEO_CHROMA_RANGE 223
#define LB_PALETTE_ROTATE 224
#define LB_GRAFT_OOB_MODE 225
#define LB_SHAPE_PARAM1 226
#define LB_SHAPE_PARAM2 227
#define LB_SHAPE_PARAM3 228
#define LB_SHAPE_ROT_X 229
#define LB_SHAPE_ROT_Y 230
#define LB_SHAPE_LIGHTING 231
#define LB_SHAPE_FRESNEL 232
#define LB_SHAPE_DEPTH_TINT 233
#define LB_SHAPE_LIGHT_X 234
#define LB_SHAPE_LIGHT_Y 235
#define LB_SHAPE_SCROLL_U 236
#define LB_SHAPE_SCROLL_V 237
#define LB_SHAPE_SPIN_X 238
#define LB_SHAPE_SPIN_Y 239
#define LB_GRAFT_MIX 240
#define LB_GRAFT_PRESERVE_LUMA 241
#define LB_SPIRAL_LAG 242
#define LB_SPIRAL_WINGS 243
#define LB_STAR_SEED 244
#define LB_TWINK_AMP 245
#define LB_PULSE_STR 246
#define LB_AUDIO_SCALE 247
#define LB_VOL_SPEED 248
#define LB_VOL_GLOW_POW 249
#define LB_VOL_FOV 250
#define LB_VOL_FEATURE_N 251
#define LB_VOL_KERNEL 252
#define LB_VOL_MOTION 253
#define LB_VOL_HASH_AMT 254
#define LB_VOL_MORPH 255
#define LB_VOL_ECHO 256
#define LB_TR_MOTTLE 257
#define LB_TR_DEPTH_HUE 258
#define LB_TR_RINGS 259
#define LB_TR_SUBDIVIDE 260
#define LB_CK_SOFT 261
#define LB_CK_RATIO 262
#define LB_CK_OCTAVES 263
#define LB_CK_DEPTH_HUE 264
#define LB_CK_BORDER 265
#define LB_CK_WARP 266
#define LB_SPIRAL_TENSION 267
#define LB_SPIRAL_TILT 268
#define LB_GY_RINGS 269
#define LB_GY_DEPTH_HUE 270
#define LB_GY_ISO 271
#define LB_ST_LAMBDA 272
#define LB_ST_GRID_X 273
#define LB_ST_GRID_Y 274
#define LB_ST_QUANT_STEPS 275
#define LB_ST_ADVECT_X 276
#define LB_ST_ADVECT_Y 277
#define LB_ST_STRETCH_X 278
#define LB_ST_STRETCH_Y 279
#define LB_ST_GLITCH 280
#define LB_ST_GLITCH_SLICE 281
#define LB_ST_PRISM 282
#define LB_ST_PAL_GAMMA 283
#define LB_INVERSE_GLOW 284
#define LB_LP_ANGULAR_SCALE 285
#define LB_SIERP_COLOR_CHORD 286
#define LB_SIERP_FOLD 287
#define LB_PERSP_MODE 288
#define LB_PERSP_DEPTH 289
#define LB_PERSP_AUTO_MODE 290
#define LB_PERSP_SPEED 291
#define LB_PERSP_SKY 292
#define LB_PERSP_GAP 293
#define LB_PERSP_PAN_X 294
#define LB_PERSP_PAN_Y 295
#define LB_CAM_X 296
#define LB_CAM_Y 297
#define LB_CAM_FWD_X 298
#define LB_CAM_FWD_Y 299
#define LB_CAM_FWD_Z 300
#define LB_CAM_RIGHT_X 301
#define LB_CAM_RIGHT_Y 302
#define LB_CAM_RIGHT_Z 303
#define LB_CAM_UP_X 304
#define LB_CAM_UP_Y 305
#define LB_CAM_UP_Z 306
#define LB_BRANCH_SPREAD 307
#define LB_PERSP_YAW 308
#define LB_PERSP_PITCH 309
#define LB_BRANCH_SCALE 310
#define LB_BRANCH_GAP 311
#define LB_SIERP_DRIFT 312
#define LB_SIERP_TOP_L 313
#define LB_SIERP_BOT_L 314
#define LB_SIERP_BASE_HUE 315
#define LB_SIERP_ROT 316
#define LB_SIERP_DEPTH 317
#define LB_SIERP_ASYM_A 318
#define LB_SIERP_ASYM_B 319
#define LB_SIERP_ASYM_C 320
#define LB_SIERP_ASYM_D 321
#define LB_SIERP_DECAY 322
#define LB_SIERP_SPLIT 323
#define LB_SIERP_TESS 324
#define LB_SIERP_INV_OFFSET 325
#define LB_SIERP_HSL 326
#define LB_SIERP_SHAPE 327
#define LB_TEXT_BORDER_WIDTH 328
#define LB_TEXT_BORDER_R 329
#define LB_TEXT_BORDER_G 330
#define LB_TEXT_BORDER_B 331
#define LB_TEXT_BORDER_SOFTNESS 332
#define LB_VIDEO_CHROMA_SOFT 332
#define LB_TEXT_BORDER2_WIDTH 333
#define LB_TEXT_BORDER2_R 334
#define LB_TEXT_BORDER2_G 335
#define LB_TEXT_BORDER2_B 336
#define LB_ATTR4D_THRESHOLD 337
#define LB_ATTR4D_LINE_SOFT 338
#define LB_BRANCH_CURL 339
#define LB_POLAR_N 340
#define LB_POLAR_A 341
#define LB_POLAR_B 342
#define LB_POLAR_M 343
#define LB_POLAR_PHASE 344
#define LB_POLAR_POWER 345
#define LB_POLAR_WARP 346
#define LB_POLAR_K 347
#define LB_POLAR_CLIP 348
#define LB_POLAR_WIDTH 349
#define LB_POLAR_COPIES 350
#define LB_POLAR_ANGLE 351
#define LB_POLAR_MODE 352
#define LB_USE_GRADIENT 353
#define LB_LEVELS 354
#define LB_SPARE_355 355
#define LB_PFLD_FAMILY 356
#define LB_VIEW_SCALE_X 357
#define LB_VIEW_SCALE_Y 358
#define LB_VIEW_ORIGIN_X 359
#define LB_VIEW_ORIGIN_Y 360
#define LB_VIEW_WAVE_GAIN 361
#define LB_WAVE_NARROW 362
#define LB_COLOUR_R 363
#define LB_BRANCH_CHILDREN 364
#define LB_BRANCH_SHAPE 365
#define LB_BRANCH_MODE 366
#define LB_BRANCH_TRUNKS 367
#define LB_BRANCH_CURL_MODE 368
#define LB_PFLD_RENDER_MODE 369
#define LB_BRANCH_OVERLAP 369
#define LB_COLOUR_G 370
#define LB_COLOUR_B 371
#define LB_PFLD_OFFSET 372
#define LB_PFLD_SHAPE 373
#define LB_PFLD_WIDTH 374
#define LB_PFLD_GLOW 375
#define LB_PFLD_SHAPE_R 376
#define LB_PFLD_WARP 377
#define LB_PFLD_POWER_L 378
#define LB_PFLD_POWER_R 379
#define LB_PFLD_CROSS 380
#define LB_PFLD_OUTER_FOLD 381
#define LB_PFLD_SCALE 382
#define LB_BRANCH_ASPECT 383
// ---- end of the slot names

// The layer types by name (LT_<NAME>): compare a layer's type only with these.
// ---- type names: made from src/state/layer_types.inl by scripts/layer_block_names.py
#define LT_2D_SHAPE 0
#define LT_SINE 10
#define LT_RADIAL 11
#define LT_NOISE 12
#define LT_CELLULAR 13
#define LT_BINARY 14
#define LT_SPIRAL 15
#define LT_TRUCHET 16
#define LT_GYROID 17
#define LT_CHECKER 18
#define LT_ENERGY 19
#define LT_MANDELBROT 20
#define LT_JULIA 21
#define LT_BURNING_SHIP 22
#define LT_ESCAPE_FRACTAL 23
#define LT_DOMAIN 24
#define LT_NEWTON_BASIN 25
#define LT_FRACTAL_LAB 26
#define LT_IFS 27
#define LT_CYMATIC 28
#define LT_IMAGE 30
#define LT_TEXT 31
#define LT_LINEAR 32
#define LT_VIDEO 33
#define LT_TURING 40
#define LT_STRINGS 41
#define LT_ROSE_CURVE 42
#define LT_ROSE_FIELD 43
#define LT_CURVE_FIELD 44
#define LT_VECTOR_FIELD 45
#define LT_PENROSE 46
#define LT_STATIC 48
#define LT_OSCILLOSCOPE 49
#define LT_SHADERTOY 50
#define LT_CURVE_LAYER 51
#define LT_MILKDROP 53
#define LT_IMPLICIT 60
#define LT_OPTICS 61
#define LT_TONAL_TOPOGRAPHY 62
#define LT_DE_BRUIJN 63
#define LT_POLAR_FIELD 64
#define LT_PARAM_FIELD 65
#define LT_PARAM_FIELD_2 66
#define LT_CURVE_LAYER_2 70
#define LT_CURVE_LAYER_3 71
#define LT_3D_SOLID 80
#define LT_3D_RING_2 81
#define LT_3D_RING 82
#define LT_STARFIELD 83
#define LT_LASER_LATTICE 90
#define LT_SPHERE_TUNNEL 91
#define LT_GALAXY_LAYERS 92
#define LT_LISSAJOUS_4D 93
#define LT_MAURER_ROSE_4D 94
#define LT_HARMONOGRAPH_4D 95
#define LT_SPIROLATTICE_4D 96
#define LT_SIERPINSKI 97
#define LT_GUILLOCHE_4D 98
#define LT_ATTRACTOR_4D 99
#define LT_MONKEY_TREE 100
#define LT_CODE_PRERENDER_FIRST 50
#define LT_CODE_PRERENDER_LAST 52
#define LT_MILKDROP_PRERENDER_FIRST 53
// ---- end of the type names

// ---- flat slots -------------------------------------------------------------------
// A read of the block costs this renderer a gather in every pixel (about 26
// instructions for one float, though every pixel reads the same), while a
// flat input from the vertex stage is read once for the whole triangle. A
// specialised program that names its layers (KS_FLAT, beside KS_LAYERS: every
// layer index is a constant there) therefore takes the slots that every layer
// reads in every pixel, and the view uniforms, from its vertex stage (the
// KS_VERTEX section at the end of this file), all as their bits:
// - FLAT_COLUMNS slots of each of the 16 layers in vLayerBits: the five that
//   every layer reads, then two of the layer's own (ksFlatExtra,
//   ksFlatExtra2: KS_FLAT_EXTRAS lists them, two a layer, -1 for none);
// - the palette ids in vPalette, a byte each (the slot limited to 0..255:
//   the shaders take a palette id only as above 0 and up to 127);
// - the view in vFrame: the view uniforms, and the world units per pixel,
//   which the frame writes alike into every layer's view slots (taken from
//   the first layer the program draws, KS_FLAT's value).
// Every other slot is read from the block.
#define FLAT_COLUMNS 7
#ifdef KS_FLAT_EXTRAS
const int FLAT_EXTRAS[32] = int[32](KS_FLAT_EXTRAS); // (a table folds faster than a chain of selects)
#define ksFlatExtra(i) FLAT_EXTRAS[2 * (i)]
#define ksFlatExtra2(i) FLAT_EXTRAS[2 * (i) + 1]
#else
#define ksFlatExtra(i) -1
#define ksFlatExtra2(i) -1
#endif
// the column of a slot in layer i's row of vLayerBits, -1 for a slot read from the block
int flatColumn(int i, int slot) {
    if (slot == LB_FREQ_REL) return 0;
    if (slot == LB_AMP) return 1;
    if (slot == LB_ALPHA) return 2;
    if (slot == LB_OFF_X) return 3;
    if (slot == LB_OFF_Y) return 4;
    // (the layer's own only for the slots the key may name: most reads fold here)
    if (slot != LB_VIEW_ORIGIN_X && slot != LB_VIEW_ORIGIN_Y && slot != LB_VIEW_WAVE_GAIN && slot != LB_SHAPE_SQUISH
        && slot != LB_SHAPE_SKEW && slot != LB_SIZE && slot != LB_SOFTNESS && slot != LB_THRESHOLD)
        return -1;
    return slot == ksFlatExtra(i) ? 5 : slot == ksFlatExtra2(i) ? 6 : -1;
}
#ifdef KS_FLAT
#ifdef KS_VERTEX
flat out ivec4 vLayerBits[FLAT_COLUMNS * 4]; // 16 layers x FLAT_COLUMNS slots, four to an entry
flat out ivec4 vPalette;                     // layer i's palette id: byte i & 3 of entry i >> 2
flat out ivec4 vFrame[3]; // uRes, uCenter; uGain, uTime, uAspect, uSpan; LB_VIEW_SCALE_X, _Y
#else
flat in ivec4 vLayerBits[FLAT_COLUMNS * 4];
flat in ivec4 vPalette;
flat in ivec4 vFrame[3];
#endif
#endif

float slotF(int layer, int slot) {
#ifdef KS_FLAT
#ifndef KS_VERTEX
    if (slot == LB_VIEW_SCALE_X) return intBitsToFloat(vFrame[2].x);
    if (slot == LB_VIEW_SCALE_Y) return intBitsToFloat(vFrame[2].y);
    if (slot == LB_FRACTAL_PALETTE) return intBitsToFloat((vPalette[layer >> 2] >> (8 * (layer & 3))) & 255);
    int c = flatColumn(layer, slot);
    if (c >= 0) {
        int k = layer * FLAT_COLUMNS + c;
        return intBitsToFloat(vLayerBits[k >> 2][k & 3]);
    }
#endif
#endif
    return uLayers[layer * 96 + (slot >> 2)][slot & 3];
}
int   slotI(int layer, int slot) { return floatBitsToInt(slotF(layer, slot)); }
int   slotFI(int layer, int slot) { return int(floor(slotF(layer, slot) + 0.5)); }
int   slotBits(int layer, int slot, int shift, int count) { return (slotI(layer, slot) >> shift) & ((1 << count) - 1); }
bool  slotBit(int layer, int slot, int bit) { return ((slotI(layer, slot) >> bit) & 1) != 0; }

// ---- specialisation switches ---------------------------------------------------------
// A specialised program is this family compiled with some settings of the
// layers it draws as constants. Its define block (after the family's HAS_
// lines) holds "#define KS_SPEC", "#define KS_<SWITCH> <value>" for each
// switch that has one value over all its layers, and "#define KS_FEATURES
// <bits>". The generic program defines none of them: every accessor below
// then reads the layer block, and every feature counts as on.
// - Read these settings of the layer being drawn only through the accessors
//   (a specialised program folds them); read other layers' slots directly.
// - Guard code that only some layers need as "ksOn(KF_X) && <test>", where
//   <test> is the run-time test tools/CONTRACT.md names for KF_X: a bit that
//   is off promises that the test is false for every layer of the program.
// - Use "#ifdef KS_..." / "#ifndef KS_..." for declarations only; never "#if".
#ifdef KS_TYPE
#define ksType(i) KS_TYPE
#else
#define ksType(i) slotFI(i, LB_TYPE)
#endif
#ifdef KS_BLEND
#define ksBlend(i) KS_BLEND
#else
#define ksBlend(i) slotI(i, LB_BLEND_MODE)
#endif
#ifdef KS_MOD
#define ksModMode(i) KS_MOD
#else
#define ksModMode(i) slotI(i, LB_MOD_MODE)
#endif
#ifdef KS_GATE
#define ksGateMode(i) KS_GATE
#else
#define ksGateMode(i) (slotFI(i, LB_GATE) & 255)
#endif
#ifdef KS_GHOST
#define ksGhost(i) KS_GHOST
#else
#define ksGhost(i) slotBits(i, LB_GHOST_FEED, 1, 2)
#endif
#ifdef KS_INVERT
#define ksInvert(i) KS_INVERT
#else
#define ksInvert(i) slotBits(i, LB_INVERT, 0, 1)
#endif
#ifdef KS_FILL
#define ksFill(i) KS_FILL
#else
#define ksFill(i) slotI(i, LB_FILL)
#endif
#ifdef KS_GEOMETRY
#define ksGeometry(i) KS_GEOMETRY
#else
#define ksGeometry(i) slotI(i, LB_GEOMETRY_TYPE)
#endif
#ifdef KS_SYMMETRY
#define ksSymmetry(i) KS_SYMMETRY
#else
#define ksSymmetry(i) slotI(i, LB_SYMMETRY_TYPE)
#endif
#ifdef KS_FLIP
#define ksFlip(i) KS_FLIP
#else
#define ksFlip(i) slotFI(i, LB_MIRROR_FLIP)
#endif
#ifdef KS_MOBIUS
#define ksMobius(i) KS_MOBIUS
#else
#define ksMobius(i) slotI(i, LB_MOBIUS_TYPE)
#endif
#ifdef KS_PERSP
#define ksPersp(i) KS_PERSP
#else
#define ksPersp(i) slotFI(i, LB_PERSP_MODE)
#endif
#ifdef KS_TRACE
#define ksTraceMode(i) KS_TRACE
#else
#define ksTraceMode(i) slotI(i, LB_TRACE_MODE)
#endif
#ifdef KS_WAVE
#define ksWaveShape(i) KS_WAVE
#else
#define ksWaveShape(i) slotI(i, LB_TRACE_SHAPE)
#endif
#ifdef KS_VARIANT
#define ksShapeVariant(i) KS_VARIANT
#else
#define ksShapeVariant(i) slotI(i, LB_SHAPE_VARIANT)
#endif
#ifdef KS_MEDIA
#define ksMedia(i) KS_MEDIA
#else
#define ksMedia(i) slotI(i, LB_MEDIA)
#endif
#ifdef KS_SKIN
#define ksSkin(i) KS_SKIN
#else
#define ksSkin(i) slotI(i, LB_SKIN)
#endif
#ifdef KS_PALMODE
#define ksPaletteMode(i) KS_PALMODE
#else
#define ksPaletteMode(i) slotBits(i, LB_PALETTE_MODE, 0, 2)
#endif
#ifdef KS_METRIC
#define ksMetric(i) KS_METRIC
#else
#define ksMetric(i) slotBits(i, LB_SPIRAL_METRIC, 8, 2)
#endif
// whether the layer has a palette (id above 0): 1 or 0
#ifdef KS_PALETTE
#define ksPalette(i) KS_PALETTE
#else
#define ksPalette(i) (slotI(i, LB_FRACTAL_PALETTE) > 0 ? 1 : 0)
#endif
// fractal tessellation: bit 0 on, bits 1-3 the object, bits 4-6 the view
// (0 whenever it is off)
#ifdef KS_FT
#define ksFt(i) KS_FT
#else
#define ksFt(i) slotBits(i, LB_FT_BITS, 0, 7)
#endif
// mode choices of single families (the others never read them)
#ifdef KS_VOLKERNEL
#define ksVolKernel(i) KS_VOLKERNEL
#else
#define ksVolKernel(i) slotFI(i, LB_VOL_KERNEL)
#endif
#ifdef KS_SIERSHAPE
#define ksSierShape(i) KS_SIERSHAPE
#else
#define ksSierShape(i) slotI(i, LB_SIERP_SHAPE)
#endif
#ifdef KS_SOLID
#define ksSolidShape(i) KS_SOLID
#else
#define ksSolidShape(i) slotFI(i, LB_SHAPE_PARAM3)
#endif
#ifdef KS_POLARMODE
#define ksPolarMode(i) KS_POLARMODE
#else
#define ksPolarMode(i) slotI(i, LB_POLAR_MODE)
#endif
#ifdef KS_FIELDFAM
#define ksFieldFamily(i) KS_FIELDFAM
#else
#define ksFieldFamily(i) slotI(i, LB_PFLD_FAMILY)
#endif
#ifdef KS_CURVE
#define ksCurveType(i) KS_CURVE
#else
#define ksCurveType(i) slotBits(i, LB_CURVE_TYPE, 0, 5)
#endif
#ifdef KS_DOMAIN
#define ksDomainMode(i) KS_DOMAIN
#else
#define ksDomainMode(i) slotBits(i, LB_PALETTE_BITS, 10, 5)
#endif
#ifdef KS_LEVELS
#define ksLevels(i) KS_LEVELS
#else
#define ksLevels(i) slotI(i, LB_LEVELS)
#endif
#ifdef KS_FIELDKIND
#define ksFieldKind(i) KS_FIELDKIND
#else
#define ksFieldKind(i) slotI(i, LB_ATTRACTOR_TYPE)
#endif
// A composite program draws layers of different settings in one pass, each
// layer's code with its own values: KS_<SWITCH>_OF(i) names the value of
// every layer it draws, for the switches its layers differ in (the draw
// calls pass constant layer indices, so each folds as a fixed switch does).
#ifdef KS_TYPE_OF
#undef ksType
#define ksType(i) KS_TYPE_OF(i)
#endif
#ifdef KS_BLEND_OF
#undef ksBlend
#define ksBlend(i) KS_BLEND_OF(i)
#endif
#ifdef KS_MOD_OF
#undef ksModMode
#define ksModMode(i) KS_MOD_OF(i)
#endif
#ifdef KS_GATE_OF
#undef ksGateMode
#define ksGateMode(i) KS_GATE_OF(i)
#endif
#ifdef KS_GHOST_OF
#undef ksGhost
#define ksGhost(i) KS_GHOST_OF(i)
#endif
#ifdef KS_INVERT_OF
#undef ksInvert
#define ksInvert(i) KS_INVERT_OF(i)
#endif
#ifdef KS_FILL_OF
#undef ksFill
#define ksFill(i) KS_FILL_OF(i)
#endif
#ifdef KS_GEOMETRY_OF
#undef ksGeometry
#define ksGeometry(i) KS_GEOMETRY_OF(i)
#endif
#ifdef KS_SYMMETRY_OF
#undef ksSymmetry
#define ksSymmetry(i) KS_SYMMETRY_OF(i)
#endif
#ifdef KS_FLIP_OF
#undef ksFlip
#define ksFlip(i) KS_FLIP_OF(i)
#endif
#ifdef KS_MOBIUS_OF
#undef ksMobius
#define ksMobius(i) KS_MOBIUS_OF(i)
#endif
#ifdef KS_PERSP_OF
#undef ksPersp
#define ksPersp(i) KS_PERSP_OF(i)
#endif
#ifdef KS_TRACE_OF
#undef ksTraceMode
#define ksTraceMode(i) KS_TRACE_OF(i)
#endif
#ifdef KS_WAVE_OF
#undef ksWaveShape
#define ksWaveShape(i) KS_WAVE_OF(i)
#endif
#ifdef KS_VARIANT_OF
#undef ksShapeVariant
#define ksShapeVariant(i) KS_VARIANT_OF(i)
#endif
#ifdef KS_MEDIA_OF
#undef ksMedia
#define ksMedia(i) KS_MEDIA_OF(i)
#endif
#ifdef KS_SKIN_OF
#undef ksSkin
#define ksSkin(i) KS_SKIN_OF(i)
#endif
#ifdef KS_PALMODE_OF
#undef ksPaletteMode
#define ksPaletteMode(i) KS_PALMODE_OF(i)
#endif
#ifdef KS_METRIC_OF
#undef ksMetric
#define ksMetric(i) KS_METRIC_OF(i)
#endif
#ifdef KS_PALETTE_OF
#undef ksPalette
#define ksPalette(i) KS_PALETTE_OF(i)
#endif
#ifdef KS_FT_OF
#undef ksFt
#define ksFt(i) KS_FT_OF(i)
#endif
#ifdef KS_VOLKERNEL_OF
#undef ksVolKernel
#define ksVolKernel(i) KS_VOLKERNEL_OF(i)
#endif
#ifdef KS_SIERSHAPE_OF
#undef ksSierShape
#define ksSierShape(i) KS_SIERSHAPE_OF(i)
#endif
#ifdef KS_SOLID_OF
#undef ksSolidShape
#define ksSolidShape(i) KS_SOLID_OF(i)
#endif
#ifdef KS_POLARMODE_OF
#undef ksPolarMode
#define ksPolarMode(i) KS_POLARMODE_OF(i)
#endif
#ifdef KS_FIELDFAM_OF
#undef ksFieldFamily
#define ksFieldFamily(i) KS_FIELDFAM_OF(i)
#endif
#ifdef KS_CURVE_OF
#undef ksCurveType
#define ksCurveType(i) KS_CURVE_OF(i)
#endif
#ifdef KS_DOMAIN_OF
#undef ksDomainMode
#define ksDomainMode(i) KS_DOMAIN_OF(i)
#endif
#ifdef KS_LEVELS_OF
#undef ksLevels
#define ksLevels(i) KS_LEVELS_OF(i)
#endif
#ifdef KS_FIELDKIND_OF
#undef ksFieldKind
#define ksFieldKind(i) KS_FIELDKIND_OF(i)
#endif
// (the noise and binary types write their levels out when the count is a constant)
#ifdef KS_LEVELS
#define LEVELS_FIXED
#endif
#ifdef KS_LEVELS_OF
#define LEVELS_FIXED
#endif
#ifdef KS_FEATURES
#define ksOn(f) ((KS_FEATURES & (f)) != 0)
#else
#define ksOn(f) true
#endif
#define KF_TILES     0x0001
#define KF_MIRRORS   0x0002
#define KF_SPHERE    0x0004
#define KF_BARREL    0x0008
#define KF_PINCH     0x0010
#define KF_TWIST     0x0020
#define KF_CURL      0x0040
#define KF_GLASS     0x0080
#define KF_RIPPLE    0x0100
#define KF_OVERTONES 0x0200
#define KF_PALETTE   0x0400
#define KF_GRADIENT  0x0800
#define KF_GLOW      0x1000
#define KF_AUDIO     0x2000
#define KF_CARRY     0x4000
#define KF_CREATURE  0x8000
#define KF_BELOW     0x10000
#define KF_STATE     0x20000
#define KF_FAR       0x40000
#define KF_DITHER    0x80000
#define KF_MULTI     0x100000
#define KF_SKEW      0x200000
#define KF_REFLECT   0x400000
#define KF_DISPERSION 0x800000
#define KF_REFRACT   0x1000000
#define KF_NARROW    0x2000000
#define KF_TURN      0x4000000
#define KF_CYCLE     0x8000000
#define KF_JITTER    0x10000000
#define KF_MORPH     0x20000000
#define KF_ECHO      0x40000000
#define KF_CHAOS     0x80000000
// this pass composites over the batches below it (their colour on uPrevAcc)
#define ksBelow() (ksOn(KF_BELOW) && uUsePrevAcc == 1)

// ---- view, time and audio ----------------------------------------------------
uniform vec2  uRes;          // render target size in pixels
uniform float uZoom;
uniform vec2  uCenter;
uniform float uGain;
uniform int   uLayerCount;
uniform int   uLayerStart;
uniform int   uLayerEnd;     // -1: up to uLayerCount - 1
uniform int   uUsePrevAcc;
uniform int   uOverlayMode;
uniform float uTime;
uniform float uAspect;
uniform float uSpan;         // view half-height in world units
#ifdef KS_FLAT
#ifndef KS_VERTEX
// (the view from the vertex stage: see "flat slots")
#define uRes intBitsToFloat(vFrame[0].xy)
#define uCenter intBitsToFloat(vFrame[0].zw)
#define uGain intBitsToFloat(vFrame[1].x)
#define uTime intBitsToFloat(vFrame[1].y)
#define uAspect intBitsToFloat(vFrame[1].z)
#define uSpan intBitsToFloat(vFrame[1].w)
#endif
#endif
uniform vec3  iResolution;
uniform float iTime;
uniform int   iFrame;
uniform vec4  iAudio;        // bass, mid, high, volume
uniform vec4  iAudioEnvs;    // smoothed bands
uniform float iBeatEnergy;
uniform float iEstimatedBPM;
uniform float iBeatDetected;
uniform float iSpectrumPeak;

// double-single view and per-layer reference phases (deep zoom)
uniform int   uUseDS;
uniform vec4  uCenterDS;
uniform vec2  uSpanDS;
uniform float uRefPhaseX[16];
uniform float uRefPhaseY[16];
uniform float uRefPhaseRadial[16];
uniform float uCenterRadius;
uniform vec2  uCenterDir;
uniform float uRefAngle;
uniform float uRefLogR;

// creatures, vector field, advection
uniform int   uCreatureLayer;
uniform float uCreatureMaskMix;
uniform int   uFieldRenderPass;
uniform float uAdvBlur;

// ---- samplers every pattern program may read ------------------------------
uniform sampler2D uPaletteTexture;   // 256 x 128, row n = palette id n
uniform sampler1DArray uPaletteRows; // the same rows, layer n = palette id n
uniform sampler2D uCustomWaveform;   // 256 x 1, -1..1 stored as 0..1
uniform sampler2D uAudioSpectrum;    // 512 x 1
uniform sampler2D uPrevAcc;          // accumulation of the previous batches
uniform sampler2D uCreatureMask;
uniform sampler2D uFieldTexture;
uniform sampler2D uSkinTextures[4];

// ---- constants ----------------------------------------------------------------
#define PI  3.14159265
#define TAU 6.28318531
// Loop bounds that the compiler cannot fold: a loop written with them is compiled
// once instead of being unrolled.
#define NEIGHBOURS9 (9 + min(uOverlayMode, 0))
#define OPAQUE(n) ((n) + min(uOverlayMode, 0))

// ---- shared maths ----------------------------------------------------------
mat2 rot2(float a) { float c = cos(a), s = sin(a); return mat2(c, s, -s, c); }
float luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
float saturate(float x) { return clamp(x, 0.0, 1.0); }
float sq(float x) { return x * x; }

// sin to about 1e-7 at any argument (a two-part reduction to -pi..pi, then
// an odd polynomial of degree 11): much cheaper than the built-in where the
// renderer expands it in software; for the hot loops of the patterns
vec2 sinPoly(vec2 x) {
    vec2 k = floor(x * 0.15915494 + 0.5);
    vec2 r = (x - k * 6.28125) - k * 0.0019353072;
    vec2 r2 = r * r;
    return r * (0.99999960 + r2 * (-0.16666553 + r2 * (0.0083324076 + r2 * (-0.00019808739 + r2 * (2.6998222e-06 + r2 * -2.0366208e-08)))));
}

float hash11(float p) { p = fract(p * 0.1031); p *= p + 33.33; p *= p + p; return fract(p); }
float hash12(vec2 p) { vec3 p3 = fract(vec3(p.xyx) * 0.1031); p3 += dot(p3, p3.yzx + 33.33); return fract((p3.x + p3.y) * p3.z); }
vec2  hash22(vec2 p) { vec3 p3 = fract(vec3(p.xyx) * vec3(0.1031, 0.1030, 0.0973)); p3 += dot(p3, p3.yzx + 33.33); return fract((p3.xx + p3.yz) * p3.zy); }
vec3  hash32(vec2 p) { vec3 p3 = fract(vec3(p.xyx) * vec3(0.1031, 0.1030, 0.0973)); p3 += dot(p3, p3.yxz + 33.33); return fract((p3.xxy + p3.yzz) * p3.zyx); }

// value noise, 2D and 3D, in -1..1
float vnoise(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash12(i), b = hash12(i + vec2(1, 0)), c = hash12(i + vec2(0, 1)), d = hash12(i + vec2(1, 1));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y) * 2.0 - 1.0;
}
// gradient noise in -1..1 (smoother, fewer grid artefacts)
float gnoise(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    vec2 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    vec2 ga = hash22(i) * 2.0 - 1.0, gb = hash22(i + vec2(1, 0)) * 2.0 - 1.0;
    vec2 gc = hash22(i + vec2(0, 1)) * 2.0 - 1.0, gd = hash22(i + vec2(1, 1)) * 2.0 - 1.0;
    float va = dot(ga, f), vb = dot(gb, f - vec2(1, 0)), vc = dot(gc, f - vec2(0, 1)), vd = dot(gd, f - vec2(1, 1));
    return 1.4 * mix(mix(va, vb, u.x), mix(vc, vd, u.x), u.y);
}
// gradient noise over (x, y, slowly moving z): two slices blended
float gnoise3(vec3 p) {
    float z0 = floor(p.z), fz = fract(p.z);
    float a = gnoise(p.xy + vec2(37.1, 17.3) * z0);
    float b = gnoise(p.xy + vec2(37.1, 17.3) * (z0 + 1.0));
    return mix(a, b, fz * fz * (3.0 - 2.0 * fz));
}
float fbm(vec2 p, int oct) {
    float s = 0.0, a = 0.5, n = 0.0;
    for (int i = 0; i < oct; ++i) {
        s += a * gnoise(p); n += a;
        p = rot2(0.7) * p * 2.03 + 11.7; a *= 0.5;
    }
    return s / max(n, 1e-4);
}
// curl of a scalar noise field: a divergence-free swirl
vec2 curlNoise(vec2 p) {
    float e = 0.05;
    float nx = gnoise(p + vec2(0, e)) - gnoise(p - vec2(0, e));
    float ny = gnoise(p + vec2(e, 0)) - gnoise(p - vec2(e, 0));
    return vec2(nx, -ny) / (2.0 * e);
}

vec3 hsv2rgb(vec3 c) {
    vec3 p = abs(fract(c.xxx + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
    return c.z * mix(vec3(1.0), clamp(p - 1.0, 0.0, 1.0), c.y);
}
// hue, saturation, lightness (all 0..1) to RGB
vec3 hsl2rgb(vec3 c) {
    vec3 p = clamp(abs(fract(c.xxx + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0) - 1.0, 0.0, 1.0);
    return c.z + c.y * (p - 0.5) * (1.0 - abs(2.0 * c.z - 1.0));
}
vec3 rgb2hsv(vec3 c) {
    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + 1e-10)), d / (q.x + 1e-10), q.x);
}
vec3 hueRotate(vec3 c, float turns) {
    // rotation about the grey axis (keeps luminance roughly constant)
    float a = turns * TAU;
    vec3 k = vec3(0.57735);
    float ca = cos(a);
    return c * ca + cross(k, c) * sin(a) + k * dot(k, c) * (1.0 - ca);
}

// complex arithmetic (x = real, y = imaginary)
vec2 cmul(vec2 a, vec2 b) { return vec2(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x); }
vec2 cdiv(vec2 a, vec2 b) { float d = max(dot(b, b), 1e-20); return vec2(a.x * b.x + a.y * b.y, a.y * b.x - a.x * b.y) / d; }
vec2 cinv(vec2 a) { return cdiv(vec2(1.0, 0.0), a); }
vec2 cexp(vec2 a) { return exp(clamp(a.x, -60.0, 60.0)) * vec2(cos(a.y), sin(a.y)); }
vec2 clog(vec2 a) { return vec2(0.5 * log(max(dot(a, a), 1e-30)), atan(a.y, a.x)); }
vec2 cpow(vec2 a, float n) { float r = length(a); float t = atan(a.y, a.x); return pow(max(r, 1e-20), n) * vec2(cos(n * t), sin(n * t)); }
vec2 csin(vec2 a) { float y = clamp(a.y, -40.0, 40.0); return vec2(sin(a.x) * cosh(y), cos(a.x) * sinh(y)); }
vec2 ccos(vec2 a) { float y = clamp(a.y, -40.0, 40.0); return vec2(cos(a.x) * cosh(y), -sin(a.x) * sinh(y)); }
vec2 csinh(vec2 a) { float x = clamp(a.x, -40.0, 40.0); return vec2(sinh(x) * cos(a.y), cosh(x) * sin(a.y)); }
vec2 ctan(vec2 a) { return cdiv(csin(a), ccos(a)); }
vec2 csqrt(vec2 a) { return cpow(a, 0.5); }

// ---- palette -----------------------------------------------------------------
// Palette id n is row n of uPaletteTexture, sampled at (x, (n + 0.5) / 128),
// and layer n of uPaletteRows: a specialised program reads the row alone (a
// filtered lookup of 2 texels, where the 2D texture's reads 4; the same
// colour), the family programs the 2D texture.
vec3 paletteAt(int id, float x) {
    float u = (clamp(x, 0.0, 1.0) * 255.0 + 0.5) / 256.0;
#ifdef KS_SPEC
    return texture(uPaletteRows, vec2(u, float(id))).rgb;
#else
    return texture(uPaletteTexture, vec2(u, (float(id) + 0.5) / 128.0)).rgb;
#endif
}
// position folded back and forth (0 -> 1 -> 0 ...), so any palette stays seamless
float palFold(float x) { return 1.0 - abs(1.0 - 2.0 * fract(x * 0.5)); }

// screen-aligned textures (same size as the target, or close): an unfiltered
// fetch of the texel under the pixel
vec4 screenTexel(sampler2D s, vec2 uv) {
    ivec2 ts = textureSize(s, 0);
    ivec2 c = clamp(ivec2(uv * vec2(ts)), ivec2(0), max(ts - 1, ivec2(0)));
    return texelFetch(s, c, 0);
}

// ---- audio spectrum and custom waveform ----------------------------------------
float spectrumAt(float x) { return texture(uAudioSpectrum, vec2(clamp(x, 0.0, 1.0), 0.5)).r; }
float customWave(float phase01) { return texture(uCustomWaveform, vec2(fract(phase01), 0.5)).r * 2.0 - 1.0; }

// ---- distance helpers -------------------------------------------------------------
float sdSegment(vec2 p, vec2 a, vec2 b) {
    vec2 pa = p - a, ba = b - a;
    float h = clamp(dot(pa, ba) / max(dot(ba, ba), 1e-12), 0.0, 1.0);
    return length(pa - ba * h);
}
// anti-aliased band of half-width w around distance 0, soft edge s
float lineMask(float d, float w, float s) { return 1.0 - smoothstep(w, w + max(s, 1e-5), abs(d)); }

// ---- vertex stage of the programs that name their layers -------------------------
// The program's vertex shader is this file with KS_VERTEX defined: the
// full-screen quad, and the flat values its fragments read (see "flat slots").
// (No vUv: the pattern fragments place their pixels by gl_FragCoord, and the
// flat slots take all the components a driver must carry.)
#ifdef KS_VERTEX
layout(location = 0) in vec2 aPos;
void main() {
    gl_Position = vec4(aPos, 0.0, 1.0);
    const int slots[FLAT_COLUMNS - 2] = int[FLAT_COLUMNS - 2](LB_FREQ_REL, LB_AMP, LB_ALPHA, LB_OFF_X, LB_OFF_Y);
    vPalette = ivec4(0);
    for (int i = 0; i < 16; ++i) {
        int k = i * FLAT_COLUMNS;
        for (int c = 0; c < FLAT_COLUMNS - 2; ++c, ++k)
            vLayerBits[k >> 2][k & 3] = floatBitsToInt(slotF(i, slots[c]));
        int extra = ksFlatExtra(i), extra2 = ksFlatExtra2(i);
        vLayerBits[k >> 2][k & 3] = extra >= 0 ? floatBitsToInt(slotF(i, extra)) : 0;
        ++k;
        vLayerBits[k >> 2][k & 3] = extra2 >= 0 ? floatBitsToInt(slotF(i, extra2)) : 0;
        vPalette[i >> 2] |= clamp(slotI(i, LB_FRACTAL_PALETTE), 0, 255) << (8 * (i & 3));
    }
    vFrame[0] = floatBitsToInt(vec4(uRes, uCenter));
    vFrame[1] = floatBitsToInt(vec4(uGain, uTime, uAspect, uSpan));
    vFrame[2] = floatBitsToInt(vec4(slotF(KS_FLAT, LB_VIEW_SCALE_X), slotF(KS_FLAT, LB_VIEW_SCALE_Y), 0.0, 0.0));
}
#endif
