// KESTA pattern family: Sierpinski ("sier").
// 97 "sierpinski", shapes 0 Triangle (the gasket: three corner children and
// an inverted middle), 1 Square (the carpet: eight children around an
// inverted middle) and 2 Hexaflake (six hexagons around a middle one, the
// gaps inverted). TESS levels; each level turns by ROT, its split points
// moved by SPLIT and its point pulled by FOLD; cells coloured by sierShade.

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

// Distance to the first shape's border (negative inside), cell units.
float sierBase(int shape, vec2 q) {
    if (shape == 1) return max(abs(q.x), abs(q.y)) - 1.0;
    if (shape == 2) return sierHexN(q) - 0.866025;
    return max(max(-q.y - 0.5, dot(q, vec2(0.866025, 0.5)) - 0.5), dot(q, vec2(-0.866025, 0.5)) - 0.5);
}

bool sierChild(int shape, inout vec2 q, out int c, out float e, out float s, inout int kind, float split, float fold) {
    if (shape == 1) return sierGrid(false, q, c, e, s, split, fold);
    if (shape == 2) return sierHexKids(7, 1.0 / 3.0, 2.0 / 3.0, 0.0, q, c, e, s, split, fold, false);
    return sierTriangle(vec2(0.0, 1.0), vec2(-0.866025, -0.5), vec2(0.866025, -0.5), 1.5, q, c, e, s, split, fold);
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
