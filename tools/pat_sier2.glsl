// KESTA pattern family: Sierpinski b ("sier2").
// 97 "sierpinski", the shapes of group 1 (shapes 3 Pentagasket, 4 Right Tri, 5 Star);
// the shapes and the walk are in common_header.glsl (sierValue).

float familyValue(in Layer L, in Pat P) {
    return sierValue(L, P, 1);
}
