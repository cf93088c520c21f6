// KESTA pattern family: symmetry b ("sym2").
// Like the symmetry program, no pass routes layers here today; it draws the
// given layers with the shared pattern code and the geometric group.

float familyValue(in Layer L, in Pat P) {
    if ((L.type >= 15 && L.type <= 19) || L.type == 83) return patGeoB(L, P);
    return basePatternValue(L, P);
}
