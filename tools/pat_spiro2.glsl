// KESTA pattern family: line engines b ("spiro2").
// 98 "guilloche 4d" and 99 "attractor 4d" show their engines' screen-sized
// targets. Before an engine has drawn, a guilloche rosette is engraved here:
// a band of wave-modulated circles, as on banknotes, slowly turning.

uniform sampler2D uGuillo4dTex;
uniform sampler2D uAttr4dTex;

float familyValue(in Layer L, in Pat P) {
    float t = P.t;
    vec4 c = vec4(0.0);
    if (L.type == 98) c = texture(uGuillo4dTex, P.uv);
    else if (L.type == 99) c = texture(uAttr4dTex, P.uv);
    if (max(c.r, max(c.g, c.b)) > 0.0) {
        g_direct = vec4(c.rgb, max(c.a, luma(c.rgb)));
        return luma(c.rgb);
    }
    vec2 q = P.w / max(L.size * 2.0, 0.1);
    float r = length(q), a = atan(q.y, q.x);
    float lines = 0.0;
    for (int k = 0; k < OPAQUE(12); ++k) {
        float fk = float(k);
        float rr = 0.55 + fk * 0.03 + 0.08 * sin(7.0 * a + fk * 0.5 + t * 0.2) * sin(3.0 * a - t * 0.1);
        lines += exp(-abs(r - rr) / (0.004 + P.pxw));
    }
    g_span = a / TAU * 7.0;
    return clamp(lines, 0.0, 1.0);
}
