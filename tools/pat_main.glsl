// KESTA pattern family: the main pattern program ("pat") and, with
// HAS_RAIN_BLEND, the rain program.
//
// The main program draws the base types -- 0 "2d shape", 10 "sine",
// 11 "radial", 12 "noise", 13 "cellular", 14 "binary", 32 "linear" -- with the
// blend modes 0..9, the media layers (image, text, video) and the code-layer
// pre-renders. It is also the program of last resort: a layer whose family
// program did not build is drawn here, so every other type gets a
// recognisable rendition of its family (escape-time fractal, curve, field,
// tunnel, cymatic plate, folded triangle, ...).
//
// The rain program draws the one layer of a "Rain" batch: the blend refracts
// the picture below through drops on a pane, so the layer's own pattern is
// not evaluated there.

float familyValue(in Layer L, in Pat P) {
#ifdef HAS_RAIN_BLEND
    g_span = 0.0;
    return 0.0;
#else
    return basePatternValue(L, P);
#endif
}
