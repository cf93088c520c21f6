// KESTA pattern family: Sierpinski b ("sier2").
// 97 "sierpinski" with the square shapes (sierpShape 3..5): the carpet, each
// level cutting the centre out of a 3 x 3 block, its holes slowly breathing.

float familyValue(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    int depth = clamp(int(slotF(i, 317) > 0.0 ? slotF(i, 317) : 5.0), 1, 8);
    vec2 q = rot2(slotF(i, 316) + t * 0.02) * P.w / max(L.size * 3.0, 0.1) * 0.5 + 0.5;
    if (any(lessThan(q, vec2(0.0))) || any(greaterThan(q, vec2(1.0)))) return 0.0;
    float hole = 0.0, level = 0.0;
    float breathe = 0.5 + 0.12 * sin(t * 0.7);
    for (int k = 0; k < depth; ++k) {
        q *= 3.0;
        vec2 c = floor(q);
        q = fract(q);
        if (c.x == 1.0 && c.y == 1.0) {
            vec2 f = abs(q - 0.5);
            if (max(f.x, f.y) < breathe) { hole = 1.0; level = float(k); break; }
        }
    }
    g_span = level + slotF(i, 315) * 5.0;
    return hole > 0.5 ? 0.12 * level / float(depth) : 1.0;
}
