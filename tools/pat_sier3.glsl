// KESTA pattern family: Sierpinski c ("sier3").
// 97 "sierpinski", shapes 6 Robinson (golden triangles and gnomons split by
// the golden ratio, Penrose's family; gnomons shown as the inverted cells),
// 7 Vicsek Cross (the middle and edge cells of a 3 x 3 grid, the corners
// inverted) and 8 Ammann-Beenker (eight octagons around an inverted middle,
// the square and rhombus gaps inverted).

vec3 sierBary(vec2 p, vec2 a, vec2 b, vec2 c) {
    vec2 v0 = b - a, v1 = c - a, v2 = p - a;
    float den = v0.x * v1.y - v1.x * v0.y;
    float lb = (v2.x * v1.y - v1.x * v2.y) / den;
    float lc = (v0.x * v2.y - v2.x * v0.y) / den;
    return vec3(1.0 - lb - lc, lb, lc);
}

// Corner children of a triangle (split points moved by SPLIT), the middle
// one inverted. Distances are in units of the triangle's height.
bool sierTriangle(vec2 A, vec2 B, vec2 C, float h, inout vec2 q, out int c, out float e, out float s, float split, float fold) {
    vec3 l = sierBary(q, A, B, C);
    vec3 th = 0.5 + split * vec3(cos(0.0), cos(2.39996), cos(4.79993)) * 0.5;
    vec3 dl = l - th;
    e = min(min(abs(dl.x), abs(dl.y)), abs(dl.z)) * h;
    vec2 corner = A;
    float tk = th.x;
    c = 0;
    if (dl.y > 0.0 && dl.y >= dl.x) { corner = B; tk = th.y; c = 1; }
    if (dl.z > 0.0 && dl.z >= max(dl.x, dl.y)) { corner = C; tk = th.z; c = 2; }
    if (c == 0 && dl.x <= 0.0) { c = 3; s = 2.0; return false; }
    s = 1.0 / max(1.0 - tk, 0.05);
    q = corner + (q - corner) * s;
    // FOLD: the point pulled toward the centroid of the child
    q = mix(q, (A + B + C) / 3.0, fold * 0.25 * (1.0 - length(q - corner) * 0.3));
    return true;
}

// A 3 x 3 grid of children (split points moved by SPLIT); 'cross' keeps the
// middle and edge cells (Vicsek), else all but the middle (carpet).
bool sierGrid(bool cross, inout vec2 q, out int c, out float e, out float s, float split, float fold) {
    float b1 = -1.0 / 3.0 + split * 0.4, b2 = 1.0 / 3.0 + split * 0.25;
    vec2 lo = vec2(-1.0), hi = vec2(1.0);
    ivec2 cell = ivec2(0);
    for (int a = 0; a < 2; ++a) {
        float x = q[a];
        if (x < b1) { lo[a] = -1.0; hi[a] = b1; cell[a] = 0; }
        else if (x < b2) { lo[a] = b1; hi[a] = b2; cell[a] = 1; }
        else { lo[a] = b2; hi[a] = 1.0; cell[a] = 2; }
    }
    vec2 dm = min(q - lo, hi - q);
    e = min(dm.x, dm.y);
    bool middle = cell.x == 1 && cell.y == 1;
    bool edgeCell = (cell.x == 1) != (cell.y == 1);
    c = middle ? 3 : (edgeCell ? (cell.x == 1 ? 1 : 2) : 0);
    vec2 hs = (hi - lo) * 0.5;
    s = 1.0 / max(min(hs.x, hs.y), 0.05);
    bool keep = cross ? (middle || edgeCell) : !middle;
    if (!keep) { c = 3; return false; }
    q = (q - (lo + hi) * 0.5) / hs;
    q *= 1.0 - fold * 0.3;
    return true;
}

// Regular n-gon distance measure (1 = on the edge midpoints' circle scaled to
// circumradius 1) turned so that one vertex points up.
float sierNgon(vec2 p, float n) {
    float seg = TAU / n;
    float a = atan(p.x, p.y);
    return length(p) * cos(mod(a + seg * 0.5, seg) - seg * 0.5) / cos(seg * 0.5);
}

// n children of size r on a ring of radius 1 - r, and a middle one (inverted).
bool sierRingKids(float n, float r, inout vec2 q, out int c, out float e, out float s, float split, float fold) {
    float bestD = 1e9;
    vec2 bestC = vec2(0.0);
    int best = 0;
    for (int k = 0; k < OPAQUE(9); ++k) {
        if (float(k) > n) break;
        float a = float(k) * TAU / n + split * 2.4;
        vec2 ctr = k == 0 ? vec2(0.0) : (1.0 - r) * vec2(sin(a), cos(a));
        float d = length(q - ctr);
        if (d < bestD) { bestD = d; bestC = ctr; best = k; }
    }
    vec2 lq = (q - bestC) / r;
    if (best == 0) lq = -lq;
    float pn = sierNgon(lq, n);
    e = abs(1.0 - pn) * r * cos(PI / n);
    s = 1.0 / r;
    c = best == 0 ? 3 : (best - 1) % 3;
    if (pn > 1.0 || best == 0) { c = 3; return false; }
    q = lq * (1.0 - fold * 0.3);
    return true;
}

// Robinson triangles: kind 0 a golden triangle (apex 36 degrees), kind 1 a
// golden gnomon (apex 108 degrees), each in a canonical position; a child is
// mapped back onto its kind's canonical triangle.
void sierRobinsonTri(int kind, out vec2 a, out vec2 b, out vec2 c) {
    if (kind == 0) { a = vec2(0.0, 1.0); b = vec2(-0.5, -0.54); c = vec2(0.5, -0.54); }
    else { a = vec2(0.0, 0.3); b = vec2(-1.0, -0.42); c = vec2(1.0, -0.42); }
}

bool sierRobinson(inout vec2 q, out int c, out float e, out float s, inout int kind, float split, float fold) {
    vec2 A, B, C;
    sierRobinsonTri(kind, A, B, C);
    float g = 0.618034 + split * 0.3;
    // split the long side at the golden point
    vec2 D = kind == 0 ? A + (C - A) * g : B + (C - B) * (1.0 - g);
    vec2 u0, u1, u2;
    int k0, k1;
    vec3 l;
    if (kind == 0) {
        // golden triangle -> smaller golden triangle (B, C, D) + gnomon (D, A, B)
        l = sierBary(q, B, C, D);
        if (min(l.x, min(l.y, l.z)) >= 0.0) { u0 = B; u1 = C; u2 = D; k1 = 0; c = 0; }
        else { u0 = D; u1 = A; u2 = B; k1 = 1; c = 1; }
    } else {
        // gnomon -> golden triangle (D, A, C)... and a smaller gnomon (A, B, D)
        l = sierBary(q, A, B, D);
        if (min(l.x, min(l.y, l.z)) >= 0.0) { u0 = D; u1 = A; u2 = B; k1 = 1; c = 2; }
        else { u0 = A; u1 = D; u2 = C; k1 = 0; c = 3; }
    }
    l = sierBary(q, u0, u1, u2);
    e = min(l.x, min(l.y, l.z)) * 0.8;
    vec2 P0, P1, P2;
    sierRobinsonTri(k1, P0, P1, P2);
    q = l.x * P0 + l.y * P1 + l.z * P2;
    q = mix(q, (P0 + P1 + P2) / 3.0, fold * 0.2);
    s = 1.0 / 0.618034;
    kind = k1;
    return true;
}

float sierBase(int shape, vec2 q) {
    if (shape == 7) return max(abs(q.x), abs(q.y)) - 1.0;
    if (shape == 8) return (sierNgon(q, 8.0) - 1.0) * 0.924;
    vec3 l = sierBary(q, vec2(0.0, 1.0), vec2(-0.5, -0.54), vec2(0.5, -0.54));
    return -min(l.x, min(l.y, l.z)) * 0.8;
}

bool sierChild(int shape, inout vec2 q, out int c, out float e, out float s, inout int kind, float split, float fold) {
    if (shape == 7) return sierGrid(true, q, c, e, s, split, fold);
    if (shape == 8) return sierRingKids(8.0, 0.292893, q, c, e, s, split, fold);
    return sierRobinson(q, c, e, s, kind, split, fold);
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
    W.gen = shape == 6 ? 0.0 : float(tess); W.inv = false; W.val = 0.0; W.scale = 1.0 / sc;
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
        // Robinson: cells are lit by the level at which they last became a gnomon
        if (shape == 6 && kind == 1) W.gen = float(k);
        W.scale /= s;
        wgt *= decay;
        q = rot2(rotL) * q;
    }
    if (kind == 1) W.inv = true;
    float v = sierShade(L, P, W, tess);
    // outside the first shape: nothing, with a smooth rim
    float inside = 1.0 - smoothstep(-P.pxw * 0.75, P.pxw * 0.75, dBase / sc);
    if (g_direct.a >= 0.0) g_direct *= inside;
    return v * inside;
}
