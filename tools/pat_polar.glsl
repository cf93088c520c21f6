// KESTA pattern family: polar field ("polar").
// 64 "polar field": nested copies of the polar curve r = A + B cos(N theta +
// phase), raised to a power and warped, drawn as fine lines; the phase runs.

float familyValue(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    float N = slotF(i, 340), A = slotF(i, 341), B = slotF(i, 342);
    N = N == 0.0 ? 5.0 : N; A = A == 0.0 ? 0.6 : A; B = B == 0.0 ? 0.3 : B;
    float phase = slotF(i, 344) + t * 0.15;
    float power = slotF(i, 345); power = power <= 0.0 ? 1.0 : power;
    float warp = slotF(i, 346);
    int copies = clamp(int(slotF(i, 350) > 0.0 ? slotF(i, 350) : 8.0), 1, 32);
    float width = slotF(i, 349); width = width <= 0.0 ? 0.01 : width;
    vec2 q = rot2(slotF(i, 351)) * P.w / max(L.size * 3.0, 0.1);
    float r = length(q), a = atan(q.y, q.x) + warp * sin(r * 4.0 - t * 0.3);
    float v = 0.0;
    for (int k = 0; k < copies; ++k) {
        float s = 1.0 - float(k) / float(copies);
        float rr = s * pow(max(A + B * cos(N * a + phase + float(k) * 0.2), 0.0), power);
        v = max(v, exp(-abs(r - rr) / (width + P.pxw)));
    }
    g_span = r * 4.0;
    return v;
}
