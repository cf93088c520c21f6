// KESTA pattern family: Sierpinski d ("sier4").
// 97 "sierpinski", shapes 9 Gosper (seven hexagons of 1/sqrt 7 turned about
// 19 degrees: the flowsnake's island), 10 Crystal Grid (two children over
// three, each with a gap around it) and 11 Hex Ring (a hexaflake without its
// middle, which is inverted), and any later shape.

float sierHexN(vec2 p) { p = abs(p); return max(p.y, dot(p, vec2(0.866025, 0.5))); }

// Hexagonal children of size 1/3 on the six vertex directions (and the
// middle one unless it is a hole), or of size 1/sqrt(7) turned (Gosper).
bool sierHexKids(int n0, float r, float ring, float turn, inout vec2 q, out int c, out float e, out float s, float split, float fold, bool midInv) {
    float bestD = 1e9;
    vec2 bestC = vec2(0.0);
    int best = 0;
    for (int k = 0; k < OPAQUE(7); ++k) {
        vec2 ctr = k == 0 ? vec2(0.0) : ring * vec2(cos(float(k) * 1.047198 + turn + split * 2.4), sin(float(k) * 1.047198 + turn + split * 2.4));
        float d = length(q - ctr);
        if (d < bestD) { bestD = d; bestC = ctr; best = k; }
    }
    vec2 lq = rot2(-turn) * (q - bestC) / r;
    float hn = sierHexN(lq);
    e = abs(0.866025 - hn) * r;
    s = 1.0 / r;
    c = best == 0 ? 3 : (best - 1) % 3;
    if (hn > 0.866025 || (best == 0 && midInv)) { c = 3; return false; }
    q = lq * (1.0 - fold * 0.3);
    return true;
}

// Two children over three: rectangles with an inverted margin.
bool sierCrystal(inout vec2 q, out int c, out float e, out float s, float split, float fold) {
    bool top = q.y > split * 0.5;
    float y0 = top ? split * 0.5 : -1.0, y1 = top ? 1.0 : split * 0.5;
    float n = top ? 2.0 : 3.0;
    float cx = clamp(floor((q.x + 1.0) * 0.5 * n), 0.0, n - 1.0);
    float x0 = -1.0 + cx * 2.0 / n, x1 = x0 + 2.0 / n;
    vec2 lo = vec2(x0, y0), hi = vec2(x1, y1);
    vec2 hs = (hi - lo) * 0.5;
    vec2 lq = (q - (lo + hi) * 0.5) / hs;
    vec2 m = 1.0 - abs(lq);
    e = min(abs(m.x - 0.12) * hs.x, abs(m.y - 0.12) * hs.y);
    c = int(cx) + (top ? 0 : 1);
    s = 1.0 / max(min(hs.x, hs.y), 0.05);
    if (min(m.x, m.y) < 0.12) { c = 3; return false; }
    q = lq / 0.88 * (1.0 - fold * 0.3);
    return true;
}

float sierBase(int shape, vec2 q) {
    if (shape == 10) return max(abs(q.x), abs(q.y)) - 1.0;
    return sierHexN(q) - 0.866025;
}

bool sierChild(int shape, inout vec2 q, out int c, out float e, out float s, inout int kind, float split, float fold) {
    if (shape == 10) return sierCrystal(q, c, e, s, split, fold);
    if (shape == 9) return sierHexKids(7, 0.377964, 0.654654, 0.333473 + 0.5236, q, c, e, s, split, fold, false);
    return sierHexKids(7, 1.0 / 3.0, 2.0 / 3.0, 0.0, q, c, e, s, split, fold, true);
}

float familyValue(in Layer L, in Pat P) {
    int i = L.idx;
    int shape = ksSierShape(i);
    int tess = clamp(slotI(i, 324), 0, 20);
    float rotL = radians(slotF(i, 316));
    float decay = slotF(i, 322);
    float split = clamp(slotF(i, 323), -0.4, 0.4);
    float fold = clamp(slotF(i, 287), 0.0, 0.9);
    float sc = 0.32 * max(L.freq, 0.01) / max(L.size, 0.05);
    vec2 q = rot2(P.t * 0.03) * P.w * sc;
    SierWalk W;
    W.gen = float(tess); W.inv = false; W.val = 0.0; W.scale = 1.0 / sc;
    float dBase = sierBase(shape, q);
    W.edge = abs(dBase) * W.scale;
    float wgt = 1.0;
    int kind = 0;
    for (int k = 0; k < OPAQUE(20); ++k) {
        if (k >= tess) break;
        int c;
        float e, s;
        bool keep = sierChild(shape, q, c, e, s, kind, split, fold);
        W.edge = min(W.edge, e * W.scale);
        W.val += wgt * sierAsym(i, c);
        if (!keep) { W.gen = float(k); W.inv = true; break; }
        W.scale /= s;
        wgt *= decay;
        q = rot2(rotL) * q;
    }
    if (false) W.inv = true;
    float v = sierShade(L, P, W, tess);
    // outside the first shape: nothing, with a smooth rim
    float inside = 1.0 - smoothstep(-P.pxw * 0.75, P.pxw * 0.75, dBase / sc);
    if (g_direct.a >= 0.0) g_direct *= inside;
    return v * inside;
}
