// KESTA pattern family: patterns b ("pat-b").
// The geometric group drawn with blend modes 0..9: 15 spiral, 16 truchet,
// 17 gyroid, 18 checker, 19 energy, and 83 starfield. These are compact
// renditions shared with the pattern-extension program; the pattern library
// gives each its full card (arms, depth, rings, octaves, travel, ...).

float familyValue(in Layer L, in Pat P) {
    if ((L.type >= LT_SPIRAL && L.type <= LT_ENERGY) || L.type == LT_STARFIELD) return patGeoB(L, P);
    return basePatternValue(L, P);
}
