// KESTA pattern family: parametric field 2 ("pfield2").
// 65 "param field" and 66 with families 3 Product mix(F+G, F*G, T) = C,
// 4 Wrapped H(mix(F+G, F*G, T)) = C (an outer fold) and 5 Exp Bridge
// S (F(x) + G(y)) = C (exponentially denser contours, S = ln base), drawn as
// one glowing iso-line or contours (Edges falls back to contours here).
// The field and the renderer are in the shared header (pfField, pfRender).

float familyValue(in Layer L, in Pat P) {
    return pfRender(L, P, clamp(ksFieldFamily(L.idx), 3, 5));
}
