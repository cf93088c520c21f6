// KESTA pattern family: symmetry ("sym").
// No pass of the frame routes layers here today; the program receives the
// common uniforms and draws whatever layer range it is given with the shared
// pattern code, each layer through its own mirror symmetry.

float familyValue(in Layer L, in Pat P) {
    return basePatternValue(L, P);
}
