// KESTA pattern family: symmetry b ("sym2").
// Like the symmetry program, no pass routes layers here today; it draws the
// given layers with the shared pattern code and the geometric group.

float familyValue(in Layer L, in Pat P) {
    if ((L.type >= LT_SPIRAL && L.type <= LT_ENERGY) || L.type == LT_STARFIELD) return patGeoB(L, P);
    return basePatternValue(L, P);
}
