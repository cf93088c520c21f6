// KESTA pattern family: cymatics ("cym").
// 28 "cymatic": nodal lines of a vibrating plate (Chladni figures). Modes
// (n, m) come from the card (cymModeN, cymModeM), further layers add detail,
// and the figure swings between its two mirror forms over time, the way sand
// dances on a plate while the tone holds.

float familyValue(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    float n = max(slotF(i, 213), 1.0), m = max(slotF(i, 214), 1.0);
    if (slotF(i, 213) == 0.0 && slotF(i, 214) == 0.0) { n = 3.0; m = 5.0; }
    int layersN = clamp(slotFI(i, 208), 1, 4);
    float sharp = slotF(i, 209);
    vec2 q = P.w * max(abs(L.freq), 0.1) * 0.35;
    float s = 0.0, norm = 0.0;
    for (int k = 0; k < layersN; ++k) {
        float fk = float(k);
        float nk = n + fk * 2.0, mk = m + fk;
        float swing = cos(t * (0.6 + fk * 0.3));
        float plate = cos(nk * q.x) * cos(mk * q.y) * swing - cos(mk * q.x) * cos(nk * q.y);
        float a = 1.0 / (1.0 + fk);
        s += a * plate; norm += a;
    }
    s /= norm;
    float w = 0.05 + 0.15 * (1.0 - clamp(sharp, 0.0, 1.0));
    float v = 1.0 - smoothstep(0.0, w + fwidth(s), abs(s));
    g_span = s * 2.0 + length(q) * 0.2;
    if (L.fill != 0) v = max(v, 0.25 * (0.5 + 0.5 * s));
    return clamp(v * max(L.amp, 0.0), 0.0, 1.0);
}
