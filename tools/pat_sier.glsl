// KESTA pattern family: Sierpinski ("sier").
// 97 "sierpinski", the shapes of group 0 (shapes 0 Triangle, 1 Square, 2 Hexaflake);
// the shapes and the walk are in common_header.glsl (sierValue).

float familyValue(in Layer L, in Pat P) {
    return sierValue(L, P, 0);
}
