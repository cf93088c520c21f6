// KESTA pattern family: Sierpinski d ("sier4").
// 97 "sierpinski", the shapes of group 3 (shapes 9 Gosper, 10 Crystal Grid, 11 Hex Ring and any later shape);
// the shapes and the walk are in common_header.glsl (sierValue).

float familyValue(in Layer L, in Pat P) {
    return sierValue(L, P, 3);
}
