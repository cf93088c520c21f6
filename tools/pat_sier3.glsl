// KESTA pattern family: Sierpinski c ("sier3").
// 97 "sierpinski" with the pentagon shapes (sierpShape 6..8): a pentaflake,
// each pentagon replaced by six smaller ones, turning gently.

float familyValue(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    int depth = clamp(int(slotF(i, 317) > 0.0 ? slotF(i, 317) : 4.0), 1, 7);
    vec2 q = rot2(slotF(i, 316) + t * 0.04) * P.w / max(L.size * 3.0, 0.1);
    float s = 1.0;
    float ratio = 0.382;
    float ang = TAU / 5.0;
    for (int k = 0; k < depth; ++k) {
        // fold into one sector, then move to the child pentagon there
        float a = atan(q.y, q.x);
        float sec = floor((a + ang * 0.5) / ang);
        q = rot2(-sec * ang) * q;
        if (length(q) > 0.45) { q = (q - vec2(1.0 - ratio, 0.0)) / ratio; s /= ratio; }
        else { q /= ratio; s /= ratio; }
    }
    float a = atan(q.y, q.x), seg = TAU / 5.0;
    float pd = length(q) * cos(mod(a + seg * 0.5, seg) - seg * 0.5) - 0.8;
    float d = pd / s;
    float aa = P.pxw / max(L.size * 3.0, 0.1) * 1.5;
    g_span = length(q) + slotF(i, 315) * 5.0;
    return (1.0 - smoothstep(-aa, aa, d)) * (0.65 + 0.35 * cos(length(q) * 3.0 - t));
}
