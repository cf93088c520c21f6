// KESTA pattern family: fractals b ("frac2").
// 27 "ifs": an iterated function system of 2 or 3 affine maps (rotation,
// scale, shift from the card). In fold mode each pixel is folded back through
// the inverse map that keeps it nearest the attractor, bent at every step by
// the chosen variation (sinusoidal, spherical, swirl, ... elliptic, with
// their parameters), after an N-fold rotational symmetry. It is coloured by
// its distance to the attractor, by a stripe average of the folded orbit or
// by an orbit trap. With the flame engine on, the flame's display texture is
// shown instead (the fold is drawn only with the flame off).

// ==== line engines: fractal flame display (27 with flame on) ====
// The flame engine leaves its tone-mapped density image at the render size
// in uFlameTexture: (colour x density, density) with the density 0..1. It is
// drawn in screen space with the flame's own camera (uFlameScale,
// uFlameOffset, uFlameAspect), so it is read at the fragment's screen
// position (the folded IFS below is drawn only with the flame off).
uniform sampler2D uFlameTexture;
uniform float uFlameScale;
uniform vec2  uFlameOffset;
uniform float uFlameAspect;

bool flameDisplay(in Layer L, in Pat P, out float v) {
    v = 0.0;
    if ((slotI(L.idx, LB_IFS_FLAME) & 256) == 0) return false;
    vec4 c = texture(uFlameTexture, P.uv);
    float a = clamp(c.a, 0.0, 1.0);
    g_direct = vec4(c.rgb / max(a, 1e-3), a);
    g_span = a * 4.0;
    v = a;
    return true;
}
// ==== end of fractal flame display ====

// variation v of the point z (k: the step, for the variations that choose a branch)
vec2 ifsVariation(int v, vec2 z, int i, float k) {
    float r2 = max(dot(z, z), 1e-8), r = sqrt(r2);
    float th = atan(z.x, z.y);          // the flame convention: angle from +y
    float ph = atan(z.y, z.x);
    vec2 res = z;
    if (v == 1) res = sin(z);
    else if (v == 2) res = z / r2;
    else if (v == 3) { float s = sin(r2), c = cos(r2); res = vec2(z.x * s - z.y * c, z.x * c + z.y * s); }
    else if (v == 4) res = vec2((z.x - z.y) * (z.x + z.y), 2.0 * z.x * z.y) / r;
    else if (v == 5) res = vec2(th / PI, r - 1.0);
    else if (v == 6) res = r * vec2(sin(th * r), -cos(th * r));
    else if (v == 7) res = th / PI * vec2(sin(PI * r), cos(PI * r));
    else if (v == 8) res = vec2(cos(th) + sin(r), sin(th) - cos(r)) / r;
    else if (v == 9 || v == 10) { // julian / juliascope: the root of power p, branch by step
        float p = float(clamp((slotI(i, LB_IFS_J_POW) >> 16) & 255, 2, 10));
        float br = floor(hash11(k * 0.7311 + 0.3) * p);
        float a = v == 9 ? (ph + TAU * br) / p : ((mod(br, 2.0) < 0.5 ? ph : -ph) + TAU * br) / p;
        res = pow(r, 1.0 / p) * vec2(cos(a), sin(a));
    }
    else if (v == 11) res = 4.0 * z / (r2 + 4.0);
    else if (v == 12) { // curl
        float c1 = slotF(i, LB_IFS_CURL_C1), c2 = slotF(i, LB_IFS_CURL_C2);
        res = cdiv(z, vec2(1.0 + c1 * z.x + c2 * (z.x * z.x - z.y * z.y), c1 * z.y + 2.0 * c2 * z.x * z.y));
    }
    else if (v == 13) { // rings2
        float val = max(slotF(i, LB_IFS_R2_VAL), 0.01);
        float dx = val * val;
        float rr = r - 2.0 * dx * floor((r + dx) / (2.0 * dx)) + r * (1.0 - dx);
        res = rr * vec2(sin(th), cos(th));
    }
    else if (v == 14) { // fan2
        float sz = max(slotF(i, LB_IFS_F2_SIZE), 0.01);
        float dx = PI * sz * sz, dy = 0.5;
        float tt = th + dy - dx * floor((th + dy) / dx);
        float a = tt > dx * 0.5 ? th - dx * 0.5 : th + dx * 0.5;
        res = r * vec2(sin(a), cos(a));
    }
    else if (v == 15) { // ngon
        float sides = clamp(slotF(i, LB_IFS_NG_SIDES), 3.0, 12.0), pwr = slotF(i, LB_IFS_NG_POWER);
        float circle = slotF(i, LB_IFS_NG_CIRCLE), corners = slotF(i, LB_IFS_NG_CORNERS);
        float b = TAU / sides;
        float phi = ph - b * floor(ph / b);
        if (phi > 0.5 * b) phi -= b;
        float amp = (corners * (1.0 / max(cos(phi), 1e-3) - 1.0) + circle) / max(pow(r, pwr * 0.5), 1e-4);
        res = z * amp;
    }
    else if (v == 16) { // elliptic
        float a = 1.0 + r2, b = 2.0 * z.x;
        float xm = clamp(z.x * 2.0 / (sqrt(max(a + b, 0.0)) + sqrt(max(a - b, 0.0)) + 1e-6), -1.0, 1.0);
        float xmax = 0.5 * (sqrt(max(a + b, 0.0)) + sqrt(max(a - b, 0.0)));
        // (its two half-planes meet along y = 0: a pixel-wide ramp instead of a hard step)
        res = vec2(acos(xm) * 2.0 / PI, clamp(z.y / 0.04, -1.0, 1.0) * log(xmax + sqrt(max(xmax - 1.0, 0.0)) + 1e-6) * 2.0 / PI);
    }
    // keep the orbit finite
    float m = dot(res, res);
    return m > 1e6 || m != m ? z : res;
}

float patIfsFold(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    int nt = clamp(slotI(i, LB_IFS_NUM_T), 2, 3);
    int var = clamp(slotI(i, LB_IFS_VAR), 0, 16);
    int col = clamp(slotI(i, LB_IFS_COL_MODE), 0, 2);
    int sym = clamp(slotI(i, LB_IFS_SYM) & 255, 1, 8);
    // the maps, each turning slowly so the figure breathes
    mat2 Ri[3];
    float sc[3];
    vec2 tr[3];
    vec2 fixSum = vec2(0.0);
    for (int m = 0; m < 3; ++m) {
        float rot = slotF(i, LB_IFS_ROT0 + m * 4), scl = slotF(i, LB_IFS_SCL0 + m * 4);
        vec2 tt = vec2(slotF(i, LB_IFS_TX0 + m * 4), slotF(i, LB_IFS_TY0 + m * 4));
        if (abs(scl) < 0.01) { scl = 0.5; rot = 0.0; tt = 0.5 * vec2(cos(TAU * float(m) / 3.0 + 1.57), sin(TAU * float(m) / 3.0 + 1.57)); }
        rot += 0.04 * sin(t * 0.3 + float(m) * 2.1);
        Ri[m] = rot2(-rot);
        sc[m] = clamp(abs(scl), 0.01, 0.99);
        tr[m] = tt;
        // fixed point of z -> s R z + T
        mat2 A = mat2(1.0) - sc[m] * rot2(rot);
        float det = A[0][0] * A[1][1] - A[1][0] * A[0][1];
        if (m < nt) fixSum += mat2(A[1][1], -A[0][1], -A[1][0], A[0][0]) * tt / (abs(det) > 1e-6 ? det : 1e-6);
    }
    // a disc (centre, radius) that every map sends into itself holds the attractor
    vec2 cen = fixSum / float(nt);
    float rad = 0.05;
    for (int m = 0; m < 3; ++m) {
        if (m >= nt) break;
        vec2 fc = transpose(Ri[m]) * cen * sc[m] + tr[m];
        rad = max(rad, length(fc - cen) / max(1.0 - sc[m], 0.01));
    }
    float unit = max(L.size * 2.6, 0.05) * max(L.home, 0.01) / max(L.freq, 0.01);
    vec2 q = P.w / unit;
    float pxq = P.pxw / unit * rad;
    // N-fold rotational symmetry about the centre
    if (sym > 1) {
        float seg = TAU / float(sym);
        float a = atan(q.x, q.y);
        a = mod(a + seg * 0.5, seg) - seg * 0.5;
        q = length(q) * vec2(sin(a), cos(a));
    }
    // the variation bends the whole figure, and a little at every fold
    float vw = var == 0 ? 0.0 : 0.15;
    if (var != 0) q = mix(q, ifsVariation(var, q, i, 0.0), 0.7);
    q = cen + q * rad;
    int depth = clamp(L.iter / 4, 3, 32);
    float trap = 1e9, stripe = 0.0, ns = 0.0;
    // two folds are followed at once (a beam of two), so maps that overlap
    // (fern, dragon) do not lose the branch that holds the point
    vec2 qa = q, qb = q;
    float acca = 1.0, accb = 1e6;
    for (int k = 0; k < OPAQUE(depth); ++k) {
        float s1 = 1e9, s2 = 1e9;
        vec2 q1 = qa, q2 = qa;
        float a1 = acca, a2 = acca;
        for (int b = 0; b < OPAQUE(2); ++b) {
            vec2 qp = b == 0 ? qa : qb;
            float ap = b == 0 ? acca : accb;
            for (int m = 0; m < OPAQUE(nt); ++m) {
                vec2 inv = Ri[m] * (qp - tr[m]) / sc[m];
                float an = ap * sc[m];
                float score = dot(inv - cen, inv - cen);          // nearest the centre leads
                if (score < s1) { s2 = s1; q2 = q1; a2 = a1; s1 = score; q1 = inv; a1 = an; }
                else if (score < s2) { s2 = score; q2 = inv; a2 = an; }
            }
        }
        qa = q1; acca = a1; qb = q2; accb = a2;
        if (vw > 0.0) {
            qa = cen + rad * mix((qa - cen) / rad, ifsVariation(var, (qa - cen) / rad, i, float(k)), vw);
            qb = cen + rad * mix((qb - cen) / rad, ifsVariation(var, (qb - cen) / rad, i, float(k)), vw);
        }
        vec2 qn = (qa - cen) / rad;
        trap = min(trap, abs(length(qn) - 0.5));
        stripe += 0.5 + 0.5 * sin(3.0 * atan(qn.y, qn.x) + t * 0.3);
        ns += 1.0;
    }
    float scaleAcc = acca;
    q = qa;
    float d = max(min((length(qa - cen) / rad - 1.0) * acca, (length(qb - cen) / rad - 1.0) * accb), 0.0); // distance to the attractor (figure units)
    float aa = pxq * 1.5 + 0.002;
    float body = exp(-d / aa);
    float v;
    if (col == 1) { // stripe average: bands along the folded orbit
        float sa = stripe / max(ns, 1.0);
        v = body * (0.35 + 0.65 * sa);
        g_span = sa * 4.0;
    } else if (col == 2) { // orbit trap: rings around the trap circle
        v = body * (0.4 + 0.6 * exp(-trap * 4.0));
        g_span = trap * 6.0;
    } else { // distance: the attractor with a soft glow
        v = max(body, 0.35 * exp(-d / (aa * 8.0 + 0.02)));
        g_span = d * 20.0 + trap;
    }
    return clamp(v * (0.75 + 0.25 * cos(trap * 8.0 - t)), 0.0, 1.0) * clamp(L.amp, 0.0, 2.0);
}

float familyValue(in Layer L, in Pat P) {
    float flame;
    if (flameDisplay(L, P, flame)) return flame;
    return patIfsFold(L, P);
}
