// KESTA pattern family: effects ("fx").
// 40 "turing": reaction-diffusion-like spots, labyrinths and rosettes from
//    band-passed, slowly warping noise;
// 41 "strings": a web of threads between jittered anchors, vibrating like
//    plucked strings;
// 42 "rose curve": polar and parametric curves (rose, cardioid, limacon,
//    lemniscate, ..., Maurer rose, epicycloid, hypocycloid) drawn as glowing
//    lines or filled petals;
// 43: a field of small roses, each turning at its own pace.

// ---- 40 turing ----------------------------------------------------------------------
// Waves of one wavelength from seven directions, gently warped: every feature has
// the same size, as in a reaction-diffusion pattern. Thresholded they give spots,
// around zero labyrinth stripes, around a level broken rings (rosettes).
float patTuring(in Layer L, in Pat P) {
    vec2 p = P.p * 0.5 + vec2(P.phase, 0.0);
    float t = P.t;
    p += 0.45 * vec2(gnoise(p * 0.23 + vec2(t * 0.02, 3.1)), gnoise(p * 0.23 + vec2(7.7, -t * 0.02)));
    float f = 0.0;
    // a constant count: the seven directions and phases fold into constants
    for (int k = 0; k < 7; ++k) {
        float fk = float(k);
        float a = fk * (PI / 7.0) + 0.3;
        f += cos(dot(p, vec2(cos(a), sin(a))) * TAU + fk * 2.17 + t * 0.05 * sin(fk * 1.3));
    }
    f *= 0.42;
    float aa = max(fwidth(f), 1e-4) * 1.2;
    float amp = max(L.amp, 0.0);
    float th = 0.55 - 0.25 * clamp(amp, 0.0, 1.5);
    float spots = smoothstep(th - aa, th + aa, f);
    float lab = 1.0 - smoothstep(0.18 - aa, 0.18 + aa, abs(f));
    float ring = 1.0 - smoothstep(0.14 - aa, 0.14 + aa, abs(f - 0.45));
    ring *= smoothstep(-0.35, 0.05, gnoise(p * 1.7 + 4.0));
    float ros = max(ring, smoothstep(0.95 - aa, 0.95 + aa, f) * 0.6);
    float v = amp < 1.5 ? spots : (amp < 2.2 ? mix(spots, lab, smoothstep(1.5, 1.8, amp)) : mix(lab, ros, smoothstep(2.2, 2.4, amp)));
    g_span = f * 2.0;
    if (L.fill == 0) return outlineOf(v, L, 1.0);
    return v;
}

// ---- 41 strings --------------------------------------------------------------------------
// sin(TAU * u) to about 1e-7, u in turns (the whole turns come off in one
// step, where sinPoly's radians take three)
vec2 stringSinTurns(vec2 u) {
    vec2 r = u - floor(u + 0.5);
    vec2 r2 = r * r;
    return r * (6.2831828 + r2 * (-41.341423 + r2 * (81.596225 + r2 * (-76.580525 + r2 * (41.207281 + r2 * -12.274279)))));
}

// 2^x to about 1e-7 (0 below 2^-126 taken as 2^-126): a polynomial of the
// fraction times the power of two of the whole part, cheaper than the
// built-in exp with its range checks
float stringExp2(float x) {
    x = max(x, -126.0);
    float i = floor(x), f = x - i;
    float m = 1.0 + f * (0.69315131 + f * (0.24016445 + f * (0.055799918 + f * (0.0090170256 + f * 0.0018671318))));
    return intBitsToFloat((int(i) + 127) << 23) * m;
}

// the anchor of a cell; turn: the drift's phase in turns, vec2(0.21, 0.17) * t / TAU
vec2 stringAnchor(vec2 cell, vec2 turn) {
    vec2 h = hash22(cell);
    return cell + 0.5 + 0.32 * stringSinTurns(h + turn);
}

// sin(PI * h) for h in 0..1, as cos(PI * (h - 0.5)): an even polynomial to about 1e-8
float sinPiUnit(float h) {
    float x = h - 0.5, x2 = x * x;
    return 1.0 + x2 * (-4.9348022 + x2 * (4.0587121 + x2 * (-1.3352628 + x2 * (0.23533063 + x2 * (-0.025806891 + x2 * 0.0019295743)))));
}

// the glow of the thread from anchor a (of cell, at distance da from the
// pixel) to anchor b (at db), the e-th thread of its cell
float stringThread(vec2 p, vec2 a, float da, vec2 b, float db, vec2 cell, float e, float t, float amp, float perWidth) {
    vec2 ab = b - a;
    float len = max(length(ab), 1e-4);
    float perLen = 1.0 / len;
    vec2 dir = ab * perLen;
    vec2 ap = p - a;
    float h = clamp(dot(ap, dir) * perLen, 0.0, 1.0);
    // standing wave across the string, plucked at its own rate
    // hash12(cell * 3.1 + e), with its products rounded as when the three
    // threads of a cell were drawn together (the right thread's folded into
    // the hash's own scale, the others a multiply-add, which the driver
    // fuses): each thread keeps its own vibration. fma() itself is GLSL 4.00.
    vec2 sq = e == 0.0 ? cell * (3.1 * 0.1031) : (cell * 3.1 + e) * 0.1031;
    vec3 p3 = fract(sq.xyx);
    p3 += dot(p3, p3.yzx + 33.33);
    float seed = fract((p3.x + p3.y) * p3.z);
    float disp = amp * 0.06 * sinPiUnit(h) * sinPoly(vec2(t * (2.0 + 3.0 * seed) + seed * 20.0)).x;
    float across = dot(ap, vec2(-dir.y, dir.x)) - disp;
    float along = dot(ap, dir);
    float d = (along < 0.0 || along > len) ? (along < 0.0 ? da : db) : abs(across);
    return stringExp2(d * perWidth) * (0.55 + 0.45 * seed);
}

// distance from x to the interval lo..hi
float stringGap(float x, float lo, float hi) { return max(max(lo - x, x - hi), 0.0); }

// the cell k (0..8) of the nine around the pixel, as an offset from its cell
vec2 stringCellOffset(int k) {
    int j = (k >= 3 ? 1 : 0) + (k >= 6 ? 1 : 0);
    return vec2(float(k - 3 * j - 1), float(j - 1));
}

float patStrings(in Layer L, in Pat P) {
    vec2 p = P.p * 0.5 + vec2(P.phase, 0.0);
    vec2 c0 = floor(p);
    vec2 f = p - c0;
    float t = P.t;
    float width = 0.012 + L.stroke * 0.06;
    float amp = max(L.amp, 0.0);
    float soft = max(L.soft, 0.001);
    // Each of the nine cells around the pixel has its anchor and three threads:
    // to the right, above, and above left or above right (a hash picks). An
    // anchor stays within 0.18 .. 0.82 of its cell, so each thread lies in a
    // box known before any anchor is placed. Only the threads whose box comes
    // within `reach` of the pixel are drawn: a thread further away adds less
    // than 1e-4 to the glow (its exp(-d / width) times 1 + SOFT, with the
    // vibration's sideways push of at most AMP * 0.06 taken off d). The node
    // glow is the nearest anchor's of the cells with a thread in reach: an
    // anchor further away adds less than 1e-4 (exp(-d / 0.03) * 0.8), and an
    // anchor in reach has its threads in reach too, as they start at it.
    // Fine threads (the usual look) need about nine of the 27.
    float reach = width > 0.0 ? max(width * (9.3 + log(1.0 + soft)) + amp * 0.06 + 0.001, 0.27) : 1e6;
    float r2 = reach * reach;
    int threads = 0; // bit 3k + e: thread e of cell k is in reach (0 right, 1 up, 2 diagonal)
    int lefts = 0;   // bit k: the diagonal of cell k goes up and left
    for (int k = 0; k < 9; ++k) {
        vec2 o = stringCellOffset(k);
        bool left = hash12((c0 + o) * 1.7) < 0.5;
        float gyR = stringGap(f.y, o.y + 0.18, o.y + 0.82), gyU = stringGap(f.y, o.y + 0.18, o.y + 1.82);
        float gxR = stringGap(f.x, o.x + 0.18, o.x + 1.82), gxU = stringGap(f.x, o.x + 0.18, o.x + 0.82);
        float gxD = left ? stringGap(f.x, o.x - 0.82, o.x + 0.82) : gxR;
        gyU *= gyU;
        threads |= ((gxR * gxR + gyR * gyR <= r2 ? 1 : 0) | (gxU * gxU + gyU <= r2 ? 2 : 0)
                    | (gxD * gxD + gyU <= r2 ? 4 : 0)) << (3 * k);
        lefts |= (left ? 1 : 0) << k;
    }
    float glow = 0.0;
    float perWidth = -1.4426950 / width; // exp(-d / width) as a power of two
    vec2 turn = vec2(t * 0.033422538, t * 0.027056340);
    float nodes = 1e9; // the nearest anchor's distance
    // A loop over the threads in reach (it runs as long as one of the pixels
    // drawn together needs it; an if would run both its sides), each placing
    // its two anchors: a loop over the cells drew all three threads of a
    // cell with any in reach, half again as many.
    while (threads != 0) {
        int bit = threads & -threads;
        threads ^= bit;
        int j = (floatBitsToInt(float(bit)) >> 23) - 127; // the lowest bit's index, from its exponent
        int k = (j * 11) >> 5;                            // j / 3 for j < 27
        int e = j - 3 * k;
        vec2 cell = c0 + stringCellOffset(k);
        vec2 a = stringAnchor(cell, turn);
        float da = length(p - a);
        vec2 to = e == 0 ? vec2(1.0, 0.0) : vec2(e == 1 ? 0.0 : (((lefts >> k) & 1) != 0 ? -1.0 : 1.0), 1.0);
        vec2 b = stringAnchor(cell + to, turn);
        nodes = min(nodes, da);
        glow = max(glow, stringThread(p, a, da, b, length(p - b), cell, float(e), t, amp, perWidth));
    }
    nodes = exp(-nodes / 0.03);
    float v = clamp(glow * (1.0 + soft) + nodes * 0.8, 0.0, 1.0);
    g_span = p.x * 0.3 + p.y * 0.2;
    // threads dark on a bright ground: the type's invert (on by default)
    // turns them into bright threads on dark
    return 1.0 - v;
}

// ---- 42 rose curve -----------------------------------------------------------------------
// polar radius of the curve types drawn by angle (negative = the opposite side)
float roseRho(int ct, float th, float k, float off, float n) {
    if (ct == 1) return 0.5 * (1.0 + cos(th + off));                              // cardioid
    if (ct == 2) return (0.6 + cos(th + off)) / 1.6;                              // limacon
    if (ct == 3) { float c = cos(2.0 * (th + off)); return c > 0.0 ? sqrt(c) : 0.0; } // lemniscate
    if (ct == 4) return sqrt(abs(cos(k * th + off)));                             // rhodonea, full petals
    if (ct == 5) { float s = sin(th / 12.0); return (exp(cos(th)) - 2.0 * cos(4.0 * th + off) + s * s * s * s * s) / 4.7; } // butterfly
    if (ct == 6) { float a = n * (th + off) * 0.25; return 0.5 * pow(pow(abs(cos(a)), 0.4) + pow(abs(sin(a)), 0.4), -1.0 / 0.35); } // star
    if (ct == 7) return 0.82 + 0.18 * tanh(6.0 * sin(n * (th + off)));          // gear
    if (ct == 11) { float a = n * (th + off) * 0.25; return 0.55 * pow(pow(abs(cos(a)), 1.7) + pow(abs(sin(a)), 1.7), -1.0 / 0.8); } // superformula
    return cos(k * th + off);                                                      // rose
}

// parametric curves sampled as a polyline: Maurer rose, 3D rose, morphing rose,
// epicycloid, hypocycloid, harmonic stack
vec2 rosePoint(int ct, float s, float k, float n, float off, float t, int harmonics) {
    if (ct == 8) { float th = s; float r = sin(n * th + off); return r * vec2(cos(th), sin(th)); }
    if (ct == 12) {
        float r = cos(k * s + off);
        vec3 q3 = vec3(r * cos(s), r * sin(s), 0.45 * sin(k * s * 0.5 + off));
        float a = t * 0.4;
        q3.yz = mat2(cos(a), sin(a), -sin(a), cos(a)) * q3.yz;
        return q3.xy / (1.0 + 0.25 * q3.z);
    }
    if (ct == 14) { float km = k + 0.5 * sin(t * 0.15); float r = cos(km * s + off); return r * vec2(cos(s), sin(s)); }
    if (ct == 15 || ct == 16) {
        float R = 1.0, rr = 1.0 / max(n, 1.0);
        float sg = ct == 15 ? 1.0 : -1.0;
        float m = (R + sg * rr) / rr;
        vec2 p = (R + sg * rr) * vec2(cos(s + off), sin(s + off)) - sg * rr * vec2(cos(m * s + off), sin(m * s + off));
        return p / (R + rr);
    }
    // 9 harmonic: stacked roses of rising order
    float r = 0.0, norm = 0.0;
    for (int h = 1; h <= harmonics; ++h) { float fh = float(h); r += cos(k * fh * s + off * fh) / fh; norm += 1.0 / fh; }
    r /= max(norm, 1e-3);
    return r * vec2(cos(s), sin(s));
}

float patRose(in Layer L, in Pat P) {
    int i = L.idx;
    int b158 = slotI(i, LB_CURVE_BITS);
    int ct = clamp(ksCurveType(i), 0, 16);
    float D = float(max((b158 >> 5) & 15, 1));
    float N = max(slotF(i, LB_PETALS), 1.0);
    float k = N / D;
    float t = P.t;
    float off = slotF(i, LB_ROSE_OFFSET) + t * 0.1;
    int detail = clamp(L.iter, 1, 100);
    float R = max(L.size, 0.01) * 2.0 * (1.0 + 0.03 * sin(t * 0.9));
    vec2 q = P.w * (max(L.freq, 0.01) / 5.0) / R;
    float r0 = length(q), th0 = atan(q.y, q.x);
    float width = 0.012 + L.stroke * 0.06;
    float aa = P.pxw * (max(L.freq, 0.01) / 5.0) / R * 1.5;
    float d = 1e9;
    float inside = 0.0;
    if (ct == 13) { // rose field: small roses tiled on a grid
        vec2 g = q * 2.0;
        vec2 cell = floor(g + 0.5);
        vec2 lq = (g - cell) * 2.2;
        float h = hash12(cell);
        lq = rot2(t * (0.2 + h * 0.5) * (h < 0.5 ? -1.0 : 1.0)) * lq;
        float rr = length(lq), ta = atan(lq.y, lq.x);
        float kk = floor(N + h * 3.0);
        float rho = abs(cos(kk * ta));
        d = abs(rr - rho) / 2.2;
        inside = step(rr, rho);
    } else if (ct == 10) { // Archimedean spiral with N turns
        float a = 1.0 / (max(N, 1.0) * TAU);
        float th = th0 - off;
        float m = floor((r0 / a - th) / TAU + 0.5);
        d = abs(r0 - a * (th + TAU * m)) / sqrt(1.0 + 1.0 / max(TAU * (m + 0.5), 1.0));
        d = r0 > 1.0 ? max(d, r0 - 1.0) : d;
    } else if (ct == 8 || ct == 9 || ct == 12 || ct == 14 || ct == 15 || ct == 16) {
        // polyline through the curve
        int segs = ct == 8 ? 361 : 120 + detail * 2;
        float range = ct == 8 ? 0.0 : (ct == 15 || ct == 16 ? TAU * D : TAU * D);
        float stepDeg = float(detail) * PI / 180.0;
        vec2 prev = rosePoint(ct, 0.0, k, N, off, t, detail);
        for (int j = 1; j < segs; ++j) {
            float s = ct == 8 ? float(j) * stepDeg : range * float(j) / float(segs - 1);
            vec2 pt = rosePoint(ct, s, k, N, off, t, min(detail, 12));
            d = min(d, sdSegment(q, prev, pt));
            prev = pt;
        }
        if (ct == 8) { // the rose itself, faint, under the chords
            float rho = sin(N * th0 + off);
            d = min(d, abs(r0 - abs(rho)) + 0.01);
        }
    } else {
        // polar curve: test every branch of the angle (2 per closing turn)
        int branches = int(ct == 5 ? 12.0 : D) * 2;
        float ek = 0.01;
        // a rose never leaves radius 1 and turns by at most k: a pixel whose
        // distance estimate to every branch is past 20 glow widths gets no
        // line (exp(-20), below 1e-8) and lies outside every petal, so its
        // branches are skipped (a loop: pixels that all skip them run nothing)
        float far = 0.3 * width + 20.0 * (width + aa);
        if (ct == 0 && (r0 - 1.0) > far * sqrt(1.0 + sq(k * 1.001 / max(r0, 0.05)))) branches = 0;
        // the rose's slope by the same central difference, in closed form:
        // (cos(a + k ek) - cos(a - k ek)) / (2 ek) = -sin(a) sin(k ek) / ek
        float x = k * ek, x2 = x * x;
        float roseSlope = -k * (1.0 + x2 * (-1.0 / 6.0 + x2 * (1.0 / 120.0 - x2 / 5040.0)));
        for (int j = 0; j < branches; ++j) {
            float th = th0 + PI * float(j);
            float sg = (j & 1) == 1 ? -1.0 : 1.0;
            float rho, dr;
            if (ct == 0) {
                // the rose: its radius and slope from one sine and cosine
                vec2 sc = sinPoly(vec2(k * th + off, k * th + off + 0.5 * PI));
                rho = sg * sc.y;
                dr = sg * sc.x * roseSlope;
            } else {
                rho = sg * roseRho(ct, th, k, off, N);
                dr = sg * (roseRho(ct, th + ek, k, off, N) - roseRho(ct, th - ek, k, off, N)) / (2.0 * ek);
            }
            if (rho >= 0.0) inside = max(inside, step(r0, rho));
            float dd = abs(r0 - max(rho, 0.0)) / sqrt(1.0 + sq(dr / max(r0, 0.05)));
            d = min(d, dd);
        }
    }
    float line = exp(-max(d - width * 0.3, 0.0) / (width + aa));
    float v = line;
    if (L.fill != 0 && ct != 8 && ct != 10) v = max(v, inside * 0.55 * (0.7 + 0.3 * cos(r0 * 6.0 - t)));
    g_span = th0 / TAU * N + r0;
    return clamp(v * max(L.amp, 0.0) * 1.2, 0.0, 1.0);
}

// ---- 43 rose field -----------------------------------------------------------------------
float patRoseField(in Layer L, in Pat P) {
    int i = L.idx;
    int ct = clamp(ksCurveType(i), 0, 5);
    float N = max(slotF(i, LB_PETALS), 1.0);
    vec2 g = P.p * 0.3 + vec2(P.phase, 0.0);
    vec2 cell = floor(g);
    vec2 lq = (fract(g) - 0.5) * 2.3;
    float h = hash12(cell);
    float t = P.t;
    lq = rot2(t * (0.15 + h * 0.6) * (h < 0.5 ? -1.0 : 1.0)) * lq;
    float r = length(lq), th = atan(lq.y, lq.x);
    float kk = floor(N + h * 3.0);
    float rho = roseRho(ct, th, kk, h * TAU, kk);
    float rho2 = roseRho(ct, th + PI, kk, h * TAU, kk);
    float rr = max(max(rho, -rho2), 0.0);
    float aa = max(fwidth(r), 1e-3);
    float body = smoothstep(rr + aa, rr - aa, r) * (0.5 + 0.5 * (1.0 - r));
    float rim = exp(-abs(r - rr) / (0.03 + L.stroke * 0.1 + aa));
    g_span = h * 5.0 + r;
    float v = L.fill != 0 ? max(body, rim * 0.8) : rim;
    return clamp(v * max(L.amp, 0.0), 0.0, 1.0);
}

float familyValue(in Layer L, in Pat P) {
    int ty = L.type;
    if (ty == LT_TURING) return patTuring(L, P);
    if (ty == LT_STRINGS) return patStrings(L, P);
    if (ty == LT_ROSE_CURVE) return patRose(L, P);
    return patRoseField(L, P);
}
