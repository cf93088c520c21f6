// KESTA pattern family: volumetric fields ("vol").
// 90 "laser lattice" and 91 "sphere tunnel": a ray marched through an endless
// lattice seen from inside, the camera flying forward (FLY, SIZE twisting the
// path) or tumbling (TUMBLE, SIZE its speed). The KERNEL picks the cell
// geometry; light is the glow gathered along the ray (GLOW POW its falloff)
// plus lit surfaces where the ray meets one, faded by distance (FADE).
// 92 "galaxy layers": ITER stacked layers of hash-placed stars cycling toward
// the viewer at FREQ zoom speed, each turned SIZE further than the one behind.
//
// Settings: SPEED s.248, GLOW POW s.249, FOV s.250, DENSITY/PETALS s.251,
// STEPS iter, FADE s.16, KERNEL s.252, MOTION s.253, HASH AMT s.254,
// MORPH s.255, ECHO s.256, colour switch fill. Preset rows leave most of
// them at 0: every one has a floor that keeps a tunnel on screen.

float volOr(float v, float d) { return v > 0.0 ? v : d; }

// per-cell jitter, -0.5..0.5 on each axis
vec3 volJitter(vec3 c) {
    return vec3(hash12(c.xy + c.z * 17.31), hash12(c.yz + c.x * 11.17), hash12(c.zx + c.y * 13.73)) - 0.5;
}

// sin and cos as common_core's sinPoly (to about 1e-7 at any argument):
// the kernels take them at every step of the march, where the built-in
// costs three times as much on a renderer that expands it in software
vec3 volSin(vec3 x) {
    vec3 k = floor(x * 0.15915494 + 0.5);
    vec3 r = (x - k * 6.28125) - k * 0.0019353072;
    vec3 r2 = r * r;
    return r * (0.99999960 + r2 * (-0.16666553 + r2 * (0.0083324076 + r2 * (-0.00019808739 + r2 * (2.6998222e-06 + r2 * -2.0366208e-08)))));
}
vec3 volCos(vec3 x) { return volSin(x + PI * 0.5); }

// sin(TAU * u) to about 1e-7, u in turns: the whole turns come off in one
// step, where volSin's radians take three
vec3 volSinTurns(vec3 u) {
    vec3 r = u - roundEven(u);
    // the polynomial in pairs of terms (a shorter chain of dependent steps
    // than one term after another: the march waits on it at every step)
    vec3 r2 = r * r, r4 = r2 * r2;
    vec3 lo = 6.2831828 + r2 * -41.341423, mid = 81.596225 + r2 * -76.580525, hi = 41.207281 + r2 * -12.274279;
    return r * (lo + r4 * (mid + r4 * hi));
}

// 2^x for x <= 0 (the fog's fall along a ray) to about 1e-7: a polynomial
// of the fraction times the power of two of the whole part (the built-in
// exp, with its range checks, measured a fifth dearer at every step)
float volExp2(float x) {
    float i = floor(max(x, -126.0)), f = max(x, -126.0) - i;
    float m = 1.0 + f * (0.69315131 + f * (0.24016445 + f * (0.055799918 + f * (0.0090170256 + f * 0.0018671318))));
    return intBitsToFloat((int(i) + 127) << 23) * m;
}

// Distance to the kernel's surface near p (lattice units), and the cell id.
float volKernelDist(int kernel, vec3 p, float dens, float gpow, float hashAmt, float morph, float t, out vec3 cell) {
    cell = floor(p + 0.5);
    vec3 jit = ksOn(KF_JITTER) ? volJitter(cell) * hashAmt * 0.45 : vec3(0.0);
    vec3 l = p - cell - jit;
    float d;
    if (kernel == 0) {            // SPHERE: a dot in every cell, DENSITY = its size
        d = length(l) - clamp(0.04 + dens * 0.018, 0.03, 0.4);
    } else if (kernel == 1) {     // FOLD: cosine-folded laser filaments along the axes
        vec3 f = l + clamp(gpow, 0.0, 5.0) * 0.06 * volSinTurns(p.yzx * 0.5 + t * 0.11140846);
        float w = clamp(0.008 + dens * 0.012, 0.004, 0.2);
        // the nearest of the three axes' filaments: one root of the least
        // squared distance (the root keeps the order, so it is the same;
        // the squares need no abs)
        vec3 f2 = f * f;
        d = sqrt(min(min(f2.x + f2.y, f2.y + f2.z), f2.z + f2.x)) - w;
    } else if (kernel == 2) {     // GYROID walls, DENSITY = wall thickness
        vec3 g = (p - jit) * TAU;
        d = abs(dot(volSin(g), volCos(g.yzx))) / (TAU * 1.6) - clamp(dens * 0.012, 0.004, 0.2);
    } else if (kernel == 3) {     // POWER: a power-norm cell, EXP = sharpness, DENSITY = fill
        float e = clamp(volOr(gpow, 2.0), 0.6, 12.0);
        vec3 a = abs(l) * 2.0;
        float n = pow(pow(a.x, e) + pow(a.y, e) + pow(a.z, e), 1.0 / e);
        d = (n - clamp(0.15 + dens * 0.05, 0.1, 0.9)) * 0.35;
    } else if (kernel == 4) {     // WOVEN: ribbons over and under along x and y
        float w = clamp(0.02 + dens * 0.02, 0.01, 0.3);
        vec3 sw = volSin(vec3(p.xy * PI, 0.0));
        float ux = l.z - 0.12 * sw.x * (mod(cell.y, 2.0) * 2.0 - 1.0);
        float uy = l.z + 0.12 * sw.y * (mod(cell.x, 2.0) * 2.0 - 1.0);
        float rx = max(abs(ux) - 0.03, abs(l.y) - w);
        float ry = max(abs(uy) - 0.03, abs(l.x) - w);
        d = min(rx, ry);
    } else if (kernel == 5) {     // SCHERK: saddle sheets crossing in shafts
        vec3 g = (p - jit) * TAU * 0.5;
        vec3 sg = volSin(g);
        float f = sg.z - sg.x * sg.y;
        d = abs(f) / (TAU * 0.9) - clamp(dens * 0.01, 0.004, 0.2);
    } else {                      // PRISM: triangular prisms, hollow walls
        vec2 q = l.xy;
        float tri = max(abs(q.x) * 0.866 + q.y * 0.5, -q.y) - 0.28;
        d = max(abs(tri) - clamp(dens * 0.008, 0.004, 0.15), abs(l.z) - 0.42);
    }
    if (ksOn(KF_MORPH) && morph > 0.0) {
        vec3 g = p * TAU;
        d = mix(d, abs(dot(volSin(g), volCos(g.yzx))) / (TAU * 1.6) - 0.02, clamp(morph, 0.0, 1.0));
    }
    return d;
}

// The camera path: the ray origin and direction of screen point s (-1..1 high).
void volCamera(in Layer L, vec2 s, float t, float speed, float fov, int motion, out vec3 ro, out vec3 rd) {
    float spread = 0.25 + fov * 0.3;
    rd = normalize(vec3(s * spread, 1.0));
    float sz = L.size;
    if (motion == 1) {            // TUMBLE: a slow drift, the view turning (SIZE = speed)
        float a = t * (0.15 + sz * 0.6) * speed;
        rd.yz = rot2(a * 0.7) * rd.yz;
        rd.xz = rot2(a) * rd.xz;
        ro = vec3(0.5, 0.5, t * speed * 0.3);
    } else {                      // FLY: forward along z between the cells, SIZE twists the path
        float z = t * speed * 1.2;
        ro = vec3(0.5 + 0.18 * sin(z * 0.31), 0.5 + 0.18 * cos(z * 0.23), z);
        rd.xy = rot2(sz * 0.6 * sin(z * 0.2) + sz * z * 0.05) * rd.xy;
        rd.xz = rot2(0.15 * sin(z * 0.17)) * rd.xz;
    }
}

// Deep-space colour ramp.
vec3 volIQ(float x) {
    vec3 deep = vec3(0.08, 0.12, 0.45), violet = vec3(0.55, 0.25, 0.85), pale = vec3(0.85, 0.9, 1.0);
    float f = fract(x);
    return f < 0.5 ? mix(deep, violet, f * 2.0) : mix(violet, pale, f * 2.0 - 1.0);
}

float volLattice(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    float speed = max(slotF(i, LB_VOL_SPEED), 0.0);
    if (slotF(i, LB_VOL_SPEED) == 0.0) speed = 1.0;
    float gpow = slotF(i, LB_VOL_GLOW_POW);
    float fov = volOr(slotF(i, LB_VOL_FOV), 1.0);
    float dens = volOr(slotF(i, LB_VOL_FEATURE_N), 1.0);
    int kernel = clamp(ksVolKernel(i), 0, 6);
    int motion = clamp(slotFI(i, LB_VOL_MOTION), 0, 1);
    float hashAmt = clamp(slotF(i, LB_VOL_HASH_AMT), 0.0, 1.0);
    float morph = slotF(i, LB_VOL_MORPH);
    float echo = clamp(slotF(i, LB_VOL_ECHO), 0.0, 1.0);
    float fog = max(L.phys2.y, 0.0);
    int steps = clamp(L.iter, 20, 200);
    float falloff = kernel == 1 ? 2.0 : clamp(volOr(gpow, 2.0), 0.5, 12.0);

    vec2 s = P.w / 2.5;
    vec3 ro, rd;
    volCamera(L, s, t, speed, fov, motion, ro, rd);
    // the lattice gets finer toward the sphere tunnel's look
    float cellScale = L.type == LT_SPHERE_TUNNEL ? 1.6 : 1.25, perScale = 1.0 / cellScale;
    float passScale = 0.7 * perScale; // the share of the distance a step goes through fog

    // solid kernels stop at their surface; the sheets and filaments are
    // light in fog and the ray passes through them
    bool solid = kernel == 0 || kernel == 3 || kernel == 4;
    float dist = 0.0, glow = 0.0, hitShade = 0.0, hitDepth = -1.0;
    vec3 hitCell = vec3(0.0);
    float pxAngle = max(P.pxw / 2.5, 1e-4) * (0.25 + fov * 0.3);
    // the glow's width: a fixed share of the view (a pixel of a 160-row
    // picture), so the lattice looks the same at every viewport size, and
    // never thinner than a real pixel so far beams do not shimmer
    float glowAngle = max(pxAngle, pxAngle * max(uRes.y, 1.0) / 160.0);
    float fogK = 0.2 + fog * 0.6, negFogK = -fogK * 1.4426950;
    vec3 p0 = (ro - vec3(0.5, 0.5, 0.0)) * cellScale + vec3(0.5, 0.5, 0.0), pd = rd * cellScale;
    for (int k = 0; k < steps; ++k) {
        float te = ksOn(KF_ECHO) ? t - echo * float(k) * 0.03 : t;
        vec3 cam = ro;
        if (ksOn(KF_ECHO) && echo > 0.0) { vec3 rd2; volCamera(L, s, te, speed, fov, motion, cam, rd2); }
        // (the camera still: p is a point of one line, a multiply-add a step)
        vec3 p = ksOn(KF_ECHO) && echo > 0.0 ? (cam + rd * dist - vec3(0.5, 0.5, 0.0)) * cellScale + vec3(0.5, 0.5, 0.0)
                                             : p0 + pd * dist;
        vec3 cell;
        float dk = volKernelDist(kernel, p, dens, gpow, hashAmt, morph, te, cell), d = dk * perScale;
        float att = volExp2(dist * negFogK);
        // glow: a soft falloff around the surface (GLOW POW its exponent)
        float w = 0.02 + glowAngle * dist * 1.5;
        float stepLen = solid ? max(d * 0.8, 0.01 + dist * 0.004) : max(abs(dk) * passScale, 0.02 + dist * 0.006);
        float wd = w + abs(d), gain = att * min(stepLen, 0.25) * 6.0;
        // the filaments' falloff is 2: one division for both quotients
        glow += kernel == 1 ? w * w * gain / (wd * wd * (1.0 + dist * 0.25))
                            : pow(w / wd, falloff) * gain / (1.0 + dist * 0.25);
        float eps = max(pxAngle * dist, 0.0015);
        if (solid && d < eps) {
            // a lit surface: normal from the distance field
            // (four taps in a loop: one copy of the kernels in the program)
            vec3 n = vec3(0.0), c2;
            for (int j = 0; j < OPAQUE(4); ++j) {
                vec3 e = vec3((j == 0 || j == 3) ? 1.0 : -1.0, (j == 0 || j == 2) ? -1.0 : 1.0, (j == 0 || j == 1) ? -1.0 : 1.0);
                n += e * volKernelDist(kernel, p + e * 0.002, dens, gpow, hashAmt, morph, te, c2);
            }
            n = normalize(n + 1e-6);
            float dif = max(dot(n, normalize(vec3(0.4, 0.6, -0.7))), 0.0);
            float rim = pow(1.0 - abs(dot(n, rd)), 3.0);
            hitShade = (0.2 + 0.65 * dif + 0.5 * rim) * att;
            hitDepth = dist;
            hitCell = cell;
            break;
        }
        dist += stepLen;
        if (dist > 30.0) break;
    }
    float glowGain = kernel == 2 || kernel == 5 || kernel == 6 ? 0.4 : (kernel == 1 ? 0.7 : 1.2);
    float v = 1.0 - exp(-glow * glowGain);
    v = v * v * (3.0 - 2.0 * v);
    if (hitDepth >= 0.0) v = clamp(v * 0.5 + hitShade, 0.0, 1.0);
    v = clamp(v, 0.0, 1.0);
    float cellHue = hitDepth >= 0.0 ? hash12(hitCell.xy + hitCell.z * 7.13) : 0.0;
    float depth = hitDepth >= 0.0 ? hitDepth : dist;
    g_span = cellHue + depth * 0.12 + s.x * 0.2;
    if (L.fill != 0) {
        // the kernel's own colour: a hue per cell, deepening with distance
        vec3 c = hsv2rgb(vec3(fract(cellHue + depth * 0.02 + float(kernel) * 0.13), 0.55, 1.0));
        g_direct = vec4(c * v, clamp(v * 1.4, 0.0, 1.0));
    }
    return v;
}

float volGalaxy(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    float speed = slotF(i, LB_VOL_SPEED) == 0.0 ? 1.0 : max(slotF(i, LB_VOL_SPEED), 0.0);
    float falloff = clamp(volOr(slotF(i, LB_VOL_GLOW_POW), 1.5), 0.5, 5.0);
    float fov = volOr(slotF(i, LB_VOL_FOV), 1.0);
    float petals = volOr(slotF(i, LB_VOL_FEATURE_N), 5.0);
    float fog = max(L.phys2.y, 0.0);
    int nl = clamp(L.iter / 4, 3, 40);
    float zoomSpeed = max(L.freq, 0.0) * 0.03;
    vec2 s = P.w / 2.5;
    float acc = 0.0, hueAcc = 0.0, wAcc = 0.0;
    float pxs = max(P.pxw / 2.5, 1e-5);
    for (int k = 0; k < OPAQUE(40); ++k) {
        if (k >= nl) break;
        float fk = float(k);
        float depth = fract(fk / float(nl) + t * zoomSpeed);
        float scale = mix(14.0, 0.7, depth) * (0.6 + fov * 0.8);
        float fade = smoothstep(0.0, 0.35, depth) * smoothstep(1.0, 0.85, depth) * exp(-fog * 2.0 * (1.0 - depth));
        float ang = (fk + floor(fk / float(nl) + t * zoomSpeed) * float(nl)) * L.size + t * 0.03 * speed;
        vec2 q = rot2(ang) * s * scale + fk * vec2(13.7, 7.1);
        vec2 c = floor(q), f = fract(q) - 0.5;
        vec3 h = hash32(c + fk * 3.1);
        vec2 o = (h.xy - 0.5) * 0.7;
        vec2 dv = f - o;
        float r = length(dv);
        float a = atan(dv.y, dv.x);
        float shape = 1.0 + 0.45 * cos(petals * a + t * 0.5 * speed + h.z * TAU);
        float aa = pxs * scale;
        float rad = max(0.02 + 0.06 * h.z * h.z, aa * 1.2);
        float star = pow(rad / (rad + r * shape), falloff * 1.4) * min(1.0, (0.02 + 0.06 * h.z * h.z) / rad + 0.3);
        // spiral arms of the galaxy make stars denser along them
        vec2 gs = rot2(t * 0.05 * speed) * s;
        float arm = 0.55 + 0.45 * cos(2.0 * atan(gs.y, gs.x) - log(length(gs) + 0.05) * 4.0 + depth * 2.0);
        float tw = 0.7 + 0.3 * sin(t * 3.0 * speed + h.x * 40.0);
        // only some cells hold a star, more of them along the arms
        float present = smoothstep(0.0, 0.05, 0.1 + 0.3 * arm - h.x);
        float b = star * fade * tw * present * (0.4 + 0.6 * h.y);
        acc += b;
        hueAcc += b * (h.z + depth * 0.5);
        wAcc += b;
    }
    // the core
    float core = exp(-dot(s, s) * 6.0) * 0.35;
    float v = clamp(1.0 - exp(-acc * 2.0) + core, 0.0, 1.0);
    float hue = hueAcc / max(wAcc, 1e-4);
    g_span = hue * 2.0 + length(s);
    if (L.fill != 0 && L.pal == 0) {
        vec3 c = volIQ(hue * 0.5 + length(s) * 0.25) * v + core * vec3(0.7, 0.7, 1.0);
        g_direct = vec4(c, clamp(v * 1.5, 0.0, 1.0));
    }
    return v;
}

float familyValue(in Layer L, in Pat P) {
    if (L.type == LT_GALAXY_LAYERS) return volGalaxy(L, P);
    return volLattice(L, P);
}
