// KESTA pattern family: Sierpinski c ("sier3").
// 97 "sierpinski", the shapes of group 2 (shapes 6 Robinson, 7 Vicsek Cross, 8 Ammann-Beenker);
// the shapes and the walk are in common_header.glsl (sierValue).

float familyValue(in Layer L, in Pat P) {
    return sierValue(L, P, 2);
}
