// KESTA pattern family: cymatics ("cym").
// 28 "cymatic": Chladni figures, the nodal lines of standing waves on a
// plate. Each depth layer sums the mode terms
//   cos(n pi x) cos(m pi y) + s cos(m pi x) cos(n pi y)
// (X, Y) with the optional radial Z, angular A and diagonal B modes; the sign
// s swings slowly between the plate's two mirror forms. Layer l is HARMONIC
// JUMP x TUNING times higher than the one before and damped by DECAY; the
// Dirichlet hierarchy keeps every layer's modes whole multiples, the
// mutation mode lets them drift off. Discrete rounds the mode numbers, Fluid
// lets them morph. NODAL FOCUS sharpens the lines where sand would gather,
// PINCH raises the frequency toward the centre, BREATHE makes the modes pulse.
// The figure is cut to the plate shape; colour by depth, palette, energy,
// angle, interference or layer.

float plateDist(int shape, vec2 q) {
    // signed distance to the plate's edge (negative inside), plate half-size 1
    float r = length(q), a = atan(q.y, q.x);
    vec2 aq = abs(q);
    if (shape == 1) return r - 1.0;                                                    // circle
    if (shape == 2) return max(aq.x, aq.y) - 0.9;                                      // square
    if (shape == 3) { vec2 p = q + vec2(0.0, 0.25); return max(-p.y - 0.5, max(dot(p, vec2(0.866, 0.5)), dot(p, vec2(-0.866, 0.5))) - 0.5) * 1.4; } // triangle
    if (shape == 4) { float seg = TAU / 6.0; float fa = mod(a + seg * 0.5, seg) - seg * 0.5; return r * cos(fa) - 0.92; } // hexagon
    if (shape == 5) return (aq.x + aq.y) * 0.7071 - 0.72;                             // diamond
    if (shape == 6) { vec2 e = vec2(1.25, 0.75); float k0 = length(q / e), k1 = length(q / (e * e)); return k0 * (k0 - 1.0) / max(k1, 1e-6); } // ellipse
    if (shape == 7) { float sr = 0.62 + 0.38 * cos(5.0 * (a - PI * 0.5)); return (r - sr) * 0.7; }      // star
    if (shape == 8) return abs(r - 0.7) - 0.3;                                         // ring
    if (shape == 9) { vec2 b = vec2(0.95, 0.32); vec2 d1 = aq - b, d2 = aq - b.yx;    // cross
        return min(length(max(d1, 0.0)) + min(max(d1.x, d1.y), 0.0), length(max(d2, 0.0)) + min(max(d2.x, d2.y), 0.0)); }
    if (shape == 10) { vec2 p = q * 1.05; p.y += 0.6; p.x = abs(p.x);                // heart
        if (p.y + p.x > 1.0) return (length(p - vec2(0.25, 0.75)) - 0.35355) * 0.95;
        vec2 h = p - 0.5 * max(p.x + p.y, 0.0);
        return sqrt(min(dot(p - vec2(0.0, 1.0), p - vec2(0.0, 1.0)), dot(h, h))) * sign(p.x - p.y) * 0.95; }
    if (shape == 11) return min(length(q - vec2(0.5, 0.0)), length(q + vec2(0.5, 0.0))) - 0.5; // figure-8
    if (shape == 12) { float pr = 0.45 + 0.55 * abs(cos(2.0 * a)); return (r - pr) * 0.7; }  // petal
    if (shape == 13) { // skull: a dome and a jaw, with two eyes and a nose cut out
        float dome = length(q - vec2(0.0, 0.15)) - 0.8;
        vec2 jq = abs(q - vec2(0.0, -0.55)) - vec2(0.45, 0.35);
        float jaw = length(max(jq, 0.0)) + min(max(jq.x, jq.y), 0.0);
        float head = min(dome, jaw);
        float eyes = length(vec2(abs(q.x) - 0.33, q.y - 0.05)) - 0.2;
        float nose = max(abs(q.x) * 1.8 + (q.y + 0.3), -(q.y + 0.5));
        return max(head, -min(eyes, nose * 0.5));
    }
    return -1.0; // infinite plate
}

float familyValue(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    int bits = slotI(i, LB_CYM_BITS);
    bool fluid = (bits & (1 << 9)) != 0;
    bool useZ = (bits & (1 << 10)) != 0, useA = (bits & (1 << 11)) != 0, useB = (bits & (1 << 12)) != 0;
    int colMode = clamp((bits >> 19) & 7, 0, 5);
    bool dirichlet = (bits & (1 << 22)) != 0;
    float breathe = float((bits >> 23) & 15) / 15.0;
    int plate = clamp((bits >> 27) & 15, 0, 13);
    int layersN = clamp(slotFI(i, LB_CYM_LAYERS), 1, 30);
    float focus = max(slotF(i, LB_CYM_SHARPNESS), 0.001);
    float jump = clamp(slotF(i, LB_CYM_FREQ_SCALE), 1.01, 8.0) * clamp(slotF(i, LB_CYM_TUNING), 0.01, 3.0);
    jump = clamp(jump, 0.25, 24.0);
    float decay = clamp(slotF(i, LB_CYM_DECAY), 0.001, 0.99);
    float pinch = max(slotF(i, LB_CYM_FREQ_GAIN), 0.0);
    vec3 nmz = vec3(slotF(i, LB_CYM_MODE_N), slotF(i, LB_CYM_MODE_M), slotF(i, LB_CYM_MODE_Z));
    vec2 ab = vec2(slotF(i, LB_CYM_MODE_A), slotF(i, LB_CYM_MODE_B));
    if (!fluid) { nmz = floor(nmz + 0.5); ab = floor(ab + 0.5); }
    else { nmz += 0.25 * sin(t * vec3(0.23, 0.31, 0.17)); ab += 0.25 * sin(t * vec2(0.19, 0.27)); }
    nmz = max(nmz, vec3(0.0)); ab = max(ab, vec2(0.0));
    float pulse = 1.0 + breathe * 0.08 * sin(t * 1.3);

    // plate space: the plate's half-size fills most of the view at the default FREQ
    float unit = 2.2 * max(L.size * 2.0, 0.02) * 1.62 / max(abs(L.freq), 1e-6);
    vec2 q = P.w / unit;
    float pxq = P.pxw / unit;
    float edge = plateDist(plate, q);
    q *= 1.0 + pinch * 0.004 * exp(-dot(q, q) * 3.0);
    float r = length(q), th = atan(q.y, q.x);
    float sgn = cos(t * 0.35);                         // the two mirror forms, in turn

    float S = 0.0, norm = 0.0, normVis = 0.0, energy = 0.0, lsum = 0.0, f0 = 0.0, f1 = 0.0;
    float nearL = 0.0, nearD = 1e9;
    float amp = 1.0, sc = 1.0;
    for (int l = 0; l < OPAQUE(layersN); ++l) {
        float fl = float(l);
        // mode numbers of this layer: whole multiples (Dirichlet) or drifting (mutation)
        vec3 m3 = nmz * sc;
        vec2 m2 = ab * sc;
        if (dirichlet) { m3 = floor(m3 + 0.5); m2 = floor(m2 + 0.5); }
        else if (l > 0) { m3 += (hash11(fl * 3.17) - 0.5) * 0.8; m2 += (hash11(fl * 5.3) - 0.5) * 0.8; }
        m3 *= pulse; m2 *= pulse;
        // a layer whose waves are finer than the pixels can show would only
        // sparkle: it fades out (its mean is zero) before it gets there
        float mTop = max(max(m3.x, m3.y), max(useZ ? m3.z : 0.0, useB ? m2.y * 1.4142 : 0.0));
        if (useA) mTop = max(mTop, max(m2.x * 0.25, 1.0));
        float keep = 1.0 - smoothstep(0.3, 0.8, mTop * pxq);
        if (keep <= 0.0) { // and so are all the layers above it
            norm += amp;
            if (jump >= 1.0) { for (int rl = l + 1; rl < OPAQUE(layersN); ++rl) { amp *= decay; norm += amp; } break; }
            amp *= decay; sc = min(sc * jump, 1e30);
            continue;
        }
        vec2 xa = PI * m3.x * q, ya = PI * m3.y * q;
        float f = cos(xa.x) * cos(ya.y) + sgn * cos(ya.x) * cos(xa.y);
        float nt = 2.0;
        if (useZ) { f += cos(PI * m3.z * r); nt += 1.0; }
        if (useA) { // angular: its waves crowd toward the centre, where they fade alone
            float keepA = 1.0 - smoothstep(0.3, 0.8, m2.x / PI / max(r, 1e-3) * pxq);
            f += keepA * cos(m2.x * th) * sin(PI * (r + 0.25) * max(m2.x * 0.25, 1.0)); nt += 1.0; }
        if (useB) { f += cos(PI * m2.y * (q.x + q.y) * 0.7071) * cos(PI * m2.y * (q.x - q.y) * 0.7071); nt += 1.0; }
        f /= nt * 0.5;
        f *= keep;
        S += amp * f;
        norm += amp;
        normVis += amp * keep;
        energy += amp * f * f;
        lsum += amp * abs(f) * fl;
        if (l == 0) f0 = f;
        if (l == 1) f1 = f;
        float nd = abs(f) / max(amp * keep, 1e-3);
        if (nd < nearD) { nearD = nd; nearL = fl; }
        amp *= decay;
        sc = min(sc * jump, 1e30);
    }
    float vis = normVis / max(norm, 1e-4);
    S /= max(normVis, 1e-4);
    float w = clamp(0.08 / (0.3 + focus * 2.0), 0.0015, 0.4);
    float fw = fwidth(S);
    float line = 1.0 - smoothstep(w, w + fw * 1.5, abs(S));
    line = mix(line, w / max(fw, 1e-4), smoothstep(0.4, 0.9, fw));   // lines finer than pixels: their cover
    line = mix(clamp(w * 2.0, 0.05, 0.4), line, smoothstep(0.0, 0.25, vis)); // nothing resolvable: the sand's mean
    float v = line;
    if (L.fill != 0) v = max(v, 0.22 * (0.5 + 0.5 * S));
    // colour mode: where in the palette this pixel sits
    float span;
    if (colMode == 0) span = lsum / max(norm * max(abs(S), 0.05), 1e-3) * 0.5;         // depth
    else if (colMode == 2) span = sqrt(energy / max(norm, 1e-4)) * 4.0;               // energy
    else if (colMode == 3) span = abs(th) / PI * 3.0 + S * 0.3;                       // angle
    else if (colMode == 4) span = f0 * (layersN > 1 ? f1 : cos(PI * nmz.x * r)) * 3.0; // interference
    else if (colMode == 5) span = nearL * 1.3;                                        // layer
    else span = S * 0.6 + r * 0.8;                                                    // palette
    g_span = span;
    g_mask = plate == 0 ? 1.0 : 1.0 - smoothstep(-pxq, pxq, edge);
    return clamp(v * max(L.amp, 0.0), 0.0, 1.0);
}
