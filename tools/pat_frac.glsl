// KESTA pattern family: fractals ("frac").
// 20 "mandelbrot" with the deep-zoom perturbation path, 21 Julia set with a
// slowly orbiting constant, 22 burning ship, 23 tricorn, 24 "domain"
// colouring of composed complex functions, 25 "newton basin".
// The Mandelbrot set lives in the plane c = world x freq, where the renderer
// computes the reference orbit of the first Mandelbrot layer. Julia, burning
// ship and tricorn have no orbit; they are framed by freq relative to the home
// frequency, so that their default shows the whole figure.

uniform sampler2D uOrbitTexture;     // reference orbit, n x 1 RG32F
uniform int   uUseDeepZoom;
uniform int   uOrbitLength;
uniform int   uNavIterLimit;
uniform float uOrbitSpanMantissa;
uniform float uOrbitSpanExp;
uniform vec2  uOrbitOffset;          // (view centre - orbit centre), world units

int iterLimit(int iter) {
    int n = clamp(iter, 1, 16384);
    if (uNavIterLimit > 0) n = min(n, uNavIterLimit);
    return n;
}

// smooth escape count -> band value, interior 0
float escapeValue(in Layer L, bool escaped, float mu, float t) {
    g_span = sqrt(max(mu, 0.0));
    if (!escaped) {
        // the set's body: dark when the layer fills its plane
        if (L.fill != 0 && (L.pal > 0 || L.palMode == 1)) g_direct = vec4(0.0, 0.0, 0.0, 1.0);
        return 0.0;
    }
    // bands close together near the set, wider far out
    float v = 0.5 + 0.5 * cos(sqrt(max(mu, 0.0)) * 2.4 - t * 0.4);
    if (L.fill == 0) v *= 0.35 + 0.65 * smoothstep(0.6, 0.95, fract(mu * 0.25));
    return ampShape(v * 2.0 - 1.0, max(L.amp, 0.0));
}

// the first enabled Mandelbrot layer owns the reference orbit
bool ownsOrbit(int idx) {
    for (int j = 0; j < uLayerCount; ++j) {
        if (slotF(j, LB_VISIBLE) > 0.5 && slotFI(j, LB_TYPE) == LT_MANDELBROT) return j == idx;
    }
    return false;
}

// 20..23: one iteration loop; burning ship folds, tricorn conjugates
float patEscape(in Layer L, in Pat P) {
    int ty = L.type;
    float f = ty == LT_MANDELBROT ? max(L.freq, 1e-6) : max(L.freq, 1e-6) / max(L.home, 0.01);
    int maxIt = iterLimit(L.iter);
    float t = P.t;
    vec2 c = P.w * f;
    if (ty == LT_BURNING_SHIP) c += vec2(-0.4, -0.5);
    vec2 z = vec2(0.0);
    if (ty == LT_JULIA) {
        // the constant walks just inside the main cardioid's edge: connected, spiralling sets
        float a = 0.9 + 0.8 * sin(t * 0.05);
        z = c;
        c = 0.985 * (0.5 * vec2(cos(a), sin(a)) - 0.25 * vec2(cos(2.0 * a), sin(2.0 * a)));
    }
    if (ty == LT_BURNING_SHIP) c.y = -c.y;
    // The Mandelbrot set's main cardioid and its period-2 bulb (a little
    // inside their edges) never escape: their runs are left out where
    // nothing reads the count of a point that stays (the Span palette mode
    // reads it)
    bool stays = false;
    if (ty == LT_MANDELBROT && L.palMode != 2) {
        float xq = c.x - 0.25, q = xq * xq + c.y * c.y;
        float xb = c.x + 1.0;
        stays = q * (q + xq) < 0.25 * c.y * c.y - 1e-3 || xb * xb + c.y * c.y < 0.0625 - 1e-3;
    }
    int runs = stays ? 0 : maxIt;
    float n = 0.0;
    bool escaped = false;
    for (int k = 0; k < runs; ++k) {
        if (ty == LT_BURNING_SHIP) z = abs(z);
        if (ty == LT_ESCAPE_FRACTAL) z.y = -z.y;
        z = vec2(z.x * z.x - z.y * z.y, 2.0 * z.x * z.y) + c;
        n += 1.0;
        if (dot(z, z) > 256.0) { escaped = true; break; }
    }
    float mu = n + 1.0 - log2(max(log2(max(dot(z, z), 1.0001)) * 0.5, 1e-6));
    return escapeValue(L, escaped, mu, t);
}

// 20 at deep zoom: iterate only the small difference from the reference orbit,
// in units of the pixel span so that nothing underflows; rebase onto the orbit
// start when the difference grows larger than the orbit value or the orbit ends
float patMandelPerturbed(in Layer L, in Pat P) {
    float f = max(L.freq, 1e-6);
    int maxIt = iterLimit(L.iter);
    float S = uOrbitSpanMantissa * pow(10.0, uOrbitSpanExp);   // view half-height
    float K = S * f;                                            // one scaled unit in c
    vec2 ndc = P.uv * 2.0 - 1.0;
    vec2 dc = uOrbitOffset / max(S, 1e-37) + ndc * vec2(uAspect, 1.0);
    vec2 dz = vec2(0.0);
    int ref = 0;
    int len = max(uOrbitLength, 1);
    float n = 0.0;
    bool escaped = false;
    vec2 zf = vec2(0.0);
    // the orbit value a step starts from: the texel the step before read as
    // its next one, or the orbit's start after a rebase (one fetch a step)
    vec2 Z0 = texelFetch(uOrbitTexture, ivec2(0, 0), 0).xy;
    vec2 Z = Z0;
    for (int k = 0; k < maxIt; ++k) {
        // dz' = 2 Z dz + K dz^2 + dc   (all in scaled units)
        dz = 2.0 * cmul(Z, dz) + cmul(K * dz, dz) + dc;
        ref += 1;
        n += 1.0;
        vec2 Zn = texelFetch(uOrbitTexture, ivec2(min(ref, len - 1), 0), 0).xy;
        zf = Zn + K * dz;
        if (dot(zf, zf) > 256.0) { escaped = true; break; }
        Z = Zn;
        if (dot(zf, zf) < dot(K * dz, K * dz) || ref >= len - 1) {
            dz = zf / K;
            ref = 0;
            Z = Z0;
        }
    }
    float mu = n + 1.0 - log2(max(log2(max(dot(zf, zf), 1.0001)) * 0.5, 1e-6));
    return escapeValue(L, escaped, mu, P.t);
}

// complex functions of the domain-colouring card: 0 sin, 1 cos, 2 exp, 3 log,
// 4 tan, 5 z^2, 6 z^3, 7 1/z, 8 sinh, 9 sqrt
vec2 domainFunc(int k, vec2 z) {
    if (k == 0) return csin(z);
    if (k == 1) return ccos(z);
    if (k == 2) return cexp(z);
    if (k == 3) return clog(z);
    if (k == 4) return ctan(z);
    if (k == 5) return cmul(z, z);
    if (k == 6) return cmul(z, cmul(z, z));
    if (k == 7) return cinv(z);
    if (k == 8) return csinh(z);
    return csqrt(z);
}

// 24: hue from the argument, brightness rings from the modulus, optional grid
// (always its own colour)
#define FAMILY_DIRECT(type) ((type) == LT_DOMAIN)
float patDomain(in Layer L, in Pat P) {
    int i = L.idx;
    int b163 = slotI(i, LB_PALETTE_BITS);
    int dmode = ksDomainMode(i);
    int inner = dmode & 15;
    bool grid = (dmode & 16) != 0;
    int comp = (b163 >> 15) & 63;
    comp = clamp(comp == 0 ? 1 : comp, 1, 32);
    float t = P.t;
    vec2 C = vec2(slotF(i, LB_DC_C_REAL), slotF(i, LB_DC_C_IMAG)) + 0.04 * vec2(cos(t * 0.31), sin(t * 0.23));
    vec2 z = P.w * max(abs(P.df), 0.05);
    vec2 w = z;
    float blown = 0.0; // the composition ran off to infinity (its argument is noise there)
    for (int k = 0; k < comp; ++k) {
        if (inner > 0) w = domainFunc(inner - 1, w);
        w = domainFunc(L.shapeVariant, w) + C;
        float m = dot(w, w);
        if (!(m <= 1e12)) { blown = 1.0; w = m > 1e12 ? w * (1e6 / sqrt(m)) : vec2(1e6, 0.0); }
    }
    // where the argument turns by more than about a radian per pixel the hue is
    // noise: it settles to a dim mean there
    float chaos = max(smoothstep(0.4, 1.5, length(fwidth(w)) / max(length(w), 1e-12)), blown);
    float hue = fract(atan(w.y, w.x) / TAU + 1.0 + t * 0.02);
    float lm = log2(max(length(w), 1e-12));
    float rings = 0.62 + 0.38 * smoothstep(0.0, 1.0, fract(lm));
    vec3 col = L.pal > 0 ? paletteAt(L.pal, palFold(hue * 2.0 + L.palCycle * t * 0.2)) : hsv2rgb(vec3(hue, 0.85, 1.0));
    col *= rings;
    col = mix(col, vec3(0.05, 0.05, 0.07), chaos);
    if (grid) {
        float dens = max(slotF(i, LB_DC_GRID_DENSITY), 0.01);
        vec2 g = abs(fract(w * dens + 0.5) - 0.5) / max(fwidth(w * dens), vec2(1e-4));
        float line = 1.0 - clamp(min(g.x, g.y), 0.0, 1.0);
        col = mix(col, vec3(1.0), line * clamp(slotF(i, LB_DC_GRID_MIX), 0.0, 1.0) * (1.0 - chaos));
    }
    g_span = hue * 5.0;
    g_direct = vec4(col * clamp(L.amp, 0.0, 2.0), 1.0);
    return luma(col);
}

// 25: basins of Newton's method for a polynomial whose roots sit on an ellipse
struct Newton {
    int deg, maxIt;
    float R, squash, rot, harm, order, gain, ramp, rampStep, t;
    vec2 stepRot;
};

vec2 newtonRoot(in Newton N, int j) {
    float a = TAU * float(j) / float(N.deg);
    float rr = N.R * (1.0 + N.harm * cos(N.order * a + N.t * 0.2));
    return rot2(N.rot) * (rr * vec2(cos(a), N.squash * sin(a)));
}
// the roots are the same for every run of a pixel: placed once by patNewton
vec2 g_roots[12];

// one damped, turned Newton step of a run (the loop's state in and out);
// true once the run has landed
bool newtonStep(in Newton N, float tol, float tol2, float ramp, inout vec2 z, inout float n, inout float energy,
                inout float prev, inout float landedAt, inout float landedPrev, inout float landedNear) {
    // the step's p / p', and the squared distance to the nearest root:
    // a run that has landed on a root (in float, exactly on it, where
    // its term would vanish and throw the run away again) has arrived
    vec2 q;
    float near = 1e30;
    if (N.deg <= 4) {
        // a few roots (a constant in a specialised program): p and p'
        // built root by root as products, one division a step (with
        // more roots the products leave the float range where a far
        // step throws the run)
        vec2 num = vec2(1.0, 0.0), den = vec2(0.0);
        for (int j = 0; j < N.deg; ++j) {
            vec2 dz = z - g_roots[j];
            near = min(near, dot(dz, dz));
            den = cmul(den, dz) + num;
            num = cmul(num, dz);
        }
        q = cdiv(num, den);
    } else {
        // p' / p = sum 1 / (z - root), one division a root
        vec2 s = vec2(0.0);
        for (int j = 0; j < N.deg; ++j) {
            vec2 dz = z - g_roots[j];
            float m = dot(dz, dz);
            near = min(near, m);
            s += vec2(dz.x, -dz.y) * (1.0 / max(m, 1e-20));
        }
        q = vec2(s.x, -s.y) * (1.0 / max(dot(s, s), 1e-20));
    }
    // the step where the run is still away from the roots, and the landing,
    // as selects (the same numbers: an if runs both its sides here anyway)
    bool away = near >= tol2;
    float g = min(N.gain * ramp, 1.95);
    vec2 st = g * cmul(N.stepRot, q);
    float sl = away ? length(st) : 0.0;
    z = away ? z - st : z;
    energy += sl;
    n += away ? 1.0 : 0.0;
    bool landed = !away || sl < tol;
    landedAt = landed ? sl : landedAt;
    landedNear = landed ? (away ? -1.0 : near) : landedNear;
    landedPrev = landed ? prev : landedPrev;
    prev = sl;
    return landed;
}

// one run of the damped, turned Newton step from z: x = index of the root it
// ends nearest, y = steps taken (smooth: the last step counts by how far, in
// log scale, it went past the tolerance, so the speed bands have no edges),
// z = length of its path
vec3 newtonRun(in Newton N, vec2 z) {
    float n = 0.0, energy = 0.0, prev = 0.0;
    float tol = 1e-5 * N.R, tol2 = tol * tol;
    // the last step's length and the one before it, once the run has landed
    // (landing on a root without a step: its squared distance, rooted after
    // the loop)
    float landedAt = -1.0, landedPrev = 0.0, landedNear = -1.0;
    // the gain grows by RAMP over the run's maxIt steps: RAMP^(k / maxIt),
    // one factor a step
    float ramp = 1.0;
    // two steps a pass of the loop: its own bookkeeping once for both
    // (the same steps and numbers, a twentieth fewer instructions)
    for (int k = 0; k < N.maxIt; k += 2) {
        if (newtonStep(N, tol, tol2, ramp, z, n, energy, prev, landedAt, landedPrev, landedNear)) break;
        ramp *= N.rampStep;
        if (k + 1 >= N.maxIt) break;
        if (newtonStep(N, tol, tol2, ramp, z, n, energy, prev, landedAt, landedPrev, landedNear)) break;
        ramp *= N.rampStep;
    }
    if (landedNear >= 0.0) landedAt = sqrt(landedNear);
    if (landedAt >= 0.0 && landedPrev > tol)
        n -= 1.0 - clamp(log(tol / landedPrev) / log(max(landedAt, 1e-30) / landedPrev), 0.0, 1.0);
    float best = 1e9, idx = 0.0;
    for (int j = 0; j < N.deg; ++j) {
        float d = distance(z, g_roots[j]);
        if (d < best) { best = d; idx = float(j); }
    }
    return vec3(idx, n, energy);
}

// the value of one run in colour mode `mode` (boundary: the quad's basin edge)
float newtonShade(in Newton N, vec3 r, int mode, float boundary) {
    float speed = 1.0 - clamp(r.y / float(N.maxIt), 0.0, 1.0);
    if (mode == 1) return speed * speed;
    if (mode == 2) return boundary * 0.8 + 0.2 * speed;
    if (mode == 3) return 0.5 + 0.5 * cos(log(1.0 + r.z / N.R) * 3.0 - N.t * 0.5);
    return (r.x + 0.5) / float(N.deg) * (0.55 + 0.45 * speed);
}

float patNewton(in Layer L, in Pat P) {
    int i = L.idx;
    Newton N;
    N.deg = clamp(L.shapeVariant + 3, 3, 12);
    N.gain = slotF(i, LB_NB_GAIN);
    N.gain = N.gain <= 0.0 ? 1.0 : N.gain;
    float twist = slotF(i, LB_NB_ANGLE);
    N.R = slotF(i, LB_NB_RADIUS);
    N.R = N.R <= 0.0 ? 0.08 : N.R;
    float ecc = clamp(slotF(i, LB_NB_ECCENTRICITY), 0.0, 0.95);
    N.squash = sqrt(1.0 - ecc * ecc);
    N.ramp = slotF(i, LB_NB_GAIN_RAMP);
    N.ramp = N.ramp <= 0.0 ? 1.0 : N.ramp;
    float edge = slotF(i, LB_NB_EDGE_STRENGTH);
    N.harm = slotF(i, LB_NB_HARMONIC);
    N.order = max(float(slotFI(i, LB_NB_HARMONIC_ORDER)), 1.0);
    N.rot = slotF(i, LB_NB_ROOT_ROTATION) + P.t * 0.05;
    N.t = P.t;
    N.stepRot = vec2(cos(twist), sin(twist));
    N.maxIt = clamp(L.iter, 8, 256);
    N.rampStep = exp2(log2(N.ramp) / float(N.maxIt));
    for (int j = 0; j < N.deg; ++j) g_roots[j] = newtonRoot(N, j);
    int mode = slotBits(i, LB_NB_COLOR_MODE, 7, 2);
    float zs = max(abs(P.df), 0.05) * 0.1;
    vec2 z = P.w * zs;
    vec3 r = newtonRun(N, z);
    float edgeQ = fwidth(r.x);
    float boundary = clamp(edgeQ * 2.0, 0.0, 1.0);
    float v = newtonShade(N, r, mode, boundary);
    // where basins meet inside the pixel's quad, four more runs spread over
    // the pixel average their colours, so the fractal borders are smooth
    // instead of grainy (the loop only runs for those pixels)
    int extra = edgeQ > 0.0 ? 4 : 0;
    float dz = P.pxw * zs;
    for (int k = 0; k < extra; ++k) {
        vec2 o = vec2(k < 2 ? 0.375 : -0.375, (k & 1) == 0 ? 0.125 : -0.125);
        if (k == 1 || k == 2) o = o.yx;
        v += newtonShade(N, newtonRun(N, z + o * dz), mode, boundary);
    }
    v /= float(1 + extra);
    float border = clamp(edgeQ * edge * 0.2, 0.0, 1.0);
    v *= 1.0 - border * 0.8;
    g_span = mode == 0 ? (r.x + 0.5) / float(N.deg) * 5.0 : r.y * 0.2;
    return clamp(v * max(L.amp, 0.0), 0.0, 1.0);
}

float familyValue(in Layer L, in Pat P) {
    int ty = L.type;
    if (ty == LT_MANDELBROT && uUseDeepZoom == 1 && uOrbitLength > 1 && abs(L.rot) < 1e-6 && dot(L.off, L.off) < 1e-12
        && !layerHasWarps(L.idx, L.tiles, L.mirrors) && ownsOrbit(L.idx))
        return patMandelPerturbed(L, P);
    if (ty >= LT_MANDELBROT && ty <= LT_ESCAPE_FRACTAL) return patEscape(L, P);
    if (ty == LT_DOMAIN) return patDomain(L, P);
    if (ty == LT_NEWTON_BASIN) return patNewton(L, P);
    // any other fractal-family type: the Mandelbrot set as a stand-in
    return patEscape(L, P);
}
