// KESTA pattern family: parametric field ("pfield").
// 65 "param field" and 66 with families 0 Mirror Law F(phi(x)) = F(phi(y)),
// 1 Sep Sum F(phi(x)) + G(phi(y)) = C and 2 Pool Bridge F(pool_L) = G(pool_R),
// drawn as one glowing iso-line (Lines), contours at every cycle (Contour)
// or the field's gradient (Edges); the operators' phases drift with time.
// The field and the renderer are in the shared header (pfField, pfRender).

float familyValue(in Layer L, in Pat P) {
    return pfRender(L, P, clamp(ksFieldFamily(L.idx), 0, 2));
}
