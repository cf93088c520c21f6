// KESTA pattern family: Sierpinski b ("sier2").
// 97 "sierpinski", shapes 3 Pentagasket (five pentagons around an inverted
// middle, golden ratio), 4 Right Tri (a right triangle's corner children, the
// middle inverted: a chiral gasket) and 5 Star (a hexagram of twelve star
// children and a middle one, the gaps inverted).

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

float sierStarN(vec2 p) {
    float a = max(max(-p.y, dot(p, vec2(0.866025, 0.5))), dot(p, vec2(-0.866025, 0.5)));
    float b = max(max(p.y, dot(p, vec2(0.866025, -0.5))), dot(p, vec2(-0.866025, -0.5)));
    return min(a, b) * 2.0;
}

// Star of David: 13 children of size 1/4 (middle, six tips, six inner corners).
bool sierStar(inout vec2 q, out int c, out float e, out float s, float split, float fold) {
    float bestD = 1e9;
    vec2 bestC = vec2(0.0);
    int best = 0;
    for (int k = 0; k < OPAQUE(13); ++k) {
        float a = float(k - 1) * 1.047198 + split * 2.4;
        vec2 ctr = vec2(0.0);
        if (k >= 1 && k <= 6) ctr = 0.667 * vec2(sin(a), cos(a));
        else if (k > 6) ctr = 0.385 * vec2(sin(a + 0.5236), cos(a + 0.5236));
        float d = length(q - ctr);
        if (d < bestD) { bestD = d; bestC = ctr; best = k; }
    }
    vec2 lq = (q - bestC) * 4.0;
    float sn = sierStarN(lq);
    e = abs(1.0 - sn) / 8.0;
    s = 4.0;
    c = best == 0 ? 3 : (best - 1) % 3;
    if (sn > 1.0) { c = 3; return false; }
    q = lq * (1.0 - fold * 0.3);
    return true;
}

float sierBase(int shape, vec2 q) {
    if (shape == 4) return max(max(-q.y - 1.0, -q.x - 1.0), (q.x + q.y) * 0.7071);
    if (shape == 5) return (sierStarN(q) - 1.0) * 0.5;
    return (sierNgon(q, 5.0) - 1.0) * 0.809;
}

bool sierChild(int shape, inout vec2 q, out int c, out float e, out float s, inout int kind, float split, float fold) {
    if (shape == 4) return sierTriangle(vec2(-1.0, 1.0), vec2(-1.0, -1.0), vec2(1.0, -1.0), 1.414, q, c, e, s, split, fold);
    if (shape == 5) return sierStar(q, c, e, s, split, fold);
    return sierRingKids(5.0, 0.381966, q, c, e, s, split, fold);
}

float familyValue(in Layer L, in Pat P) {
    int i = L.idx;
    int shape = ksSierShape(i);
    int tess = clamp(slotI(i, 324), 0, 25);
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
    for (int k = 0; k < OPAQUE(25); ++k) {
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
