// KESTA pattern family: pattern extension ("pat-bext").
// Draws the layers of the main program's types (shape, linear, media, code
// layers and every type without a family of its own) when their blend mode is
// one of 10..16: Smoke, Glass, Diffract, Subtract, Graft, LED, ASCII. The
// pattern code is shared with the main program; this family only carries the
// extended blends (HAS_PAT_EXT_ONLY).

float familyValue(in Layer L, in Pat P) {
    if (L.type == LT_STARFIELD) return patGeoB(L, P);
    if (L.type == LT_3D_RING_2) return pat3D(L, P);
    if (L.type == LT_SIERPINSKI) return sierValue(L, P, sierGroup(ksSierShape(L.idx)));
    return basePatternValue(L, P);
}
