// KESTA: the layer types.
//
// One row per value of LayerState::type: LT(NAME, id), NAME being the name
// the performer sees (patternDisplayName) in capitals with underscores. This
// list makes the C++ names (LT_<NAME>, layer_types.h) and the GLSL's (the
// "#define LT_<NAME> <id>" lines of tools/common_core.glsl, which
// scripts/layer_block_names.py writes from it and the contract test
// compares); code names a type only by these. LTM(NAME, value) is a value of
// the layer block's type slot that is no type of its own: a code layer
// pre-rendered this frame is drawn as marker CODE_PRERENDER_FIRST + k (its
// k-th pre-render, up to three), a MilkDrop layer as
// MILKDROP_PRERENDER_FIRST + k. Include it after defining both macros; it
// #undefs them at the end.

LT(2D_SHAPE,            0)
LT(SINE,               10)
LT(RADIAL,             11)
LT(NOISE,              12)
LT(CELLULAR,           13)
LT(BINARY,             14)
LT(SPIRAL,             15)
LT(TRUCHET,            16)
LT(GYROID,             17)
LT(CHECKER,            18)
LT(ENERGY,             19)
LT(MANDELBROT,         20)
LT(JULIA,              21)
LT(BURNING_SHIP,       22)
LT(ESCAPE_FRACTAL,     23)
LT(DOMAIN,             24)
LT(NEWTON_BASIN,       25)
LT(FRACTAL_LAB,        26)
LT(IFS,                27)
LT(CYMATIC,            28)
LT(IMAGE,              30)
LT(TEXT,               31)
LT(LINEAR,             32)
LT(VIDEO,              33)
LT(TURING,             40)
LT(STRINGS,            41)
LT(ROSE_CURVE,         42)
LT(ROSE_FIELD,         43)
LT(CURVE_FIELD,        44)
LT(VECTOR_FIELD,       45)
LT(PENROSE,            46)
LT(STATIC,             48)
LT(OSCILLOSCOPE,       49)
LT(SHADERTOY,          50)
LT(CURVE_LAYER,        51)
LT(MILKDROP,           53)
LT(IMPLICIT,           60)
LT(OPTICS,             61)
LT(TONAL_TOPOGRAPHY,   62)
LT(DE_BRUIJN,          63)
LT(POLAR_FIELD,        64)
LT(PARAM_FIELD,        65)
LT(PARAM_FIELD_2,      66)
LT(CURVE_LAYER_2,      70)
LT(CURVE_LAYER_3,      71)
LT(3D_SOLID,           80)
LT(3D_RING_2,          81)
LT(3D_RING,            82)
LT(STARFIELD,          83)
LT(LASER_LATTICE,      90)
LT(SPHERE_TUNNEL,      91)
LT(GALAXY_LAYERS,      92)
LT(LISSAJOUS_4D,       93)
LT(MAURER_ROSE_4D,     94)
LT(HARMONOGRAPH_4D,    95)
LT(SPIROLATTICE_4D,    96)
LT(SIERPINSKI,         97)
LT(GUILLOCHE_4D,       98)
LT(ATTRACTOR_4D,       99)
LT(MONKEY_TREE,       100)

LTM(CODE_PRERENDER_FIRST,     50)
LTM(CODE_PRERENDER_LAST,      52)
LTM(MILKDROP_PRERENDER_FIRST, 53)

#undef LT
#undef LTM
