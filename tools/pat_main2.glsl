// KESTA pattern family: pattern extension b ("pat-bext2").
// Draws the geometric types 10..19 (sine, radial, noise, cellular, binary and
// the spiral/truchet/gyroid/checker/energy group) when their blend mode is one
// of 10..16: Smoke, Glass, Diffract, Subtract, Graft, LED, ASCII. The pattern
// code is shared with the main program and the patterns-b program.

float familyValue(in Layer L, in Pat P) {
    if ((L.type >= LT_SPIRAL && L.type <= LT_ENERGY) || L.type == LT_STARFIELD) return patGeoB(L, P);
    return basePatternValue(L, P);
}
