// KESTA pattern family: algebraic forms ("alg").
// 60 "implicit": an algebraic curve F(x, y) = 0 (figure-eight, trefoil,
//    Cassini oval, cross curve, heart; shaped by A and B, breathing slowly)
//    seen through its level sets: the zero set as a line of WIDTH, BANDS
//    iso-bands of F, ripples running out from the curve, a 1/distance GLOW,
//    or the curvature of the level curves. GLOW adds its halo to every mode.
// 61 "optics": the fringes of an interferometer: a wavefront built from
//    defocus, astigmatism, coma, trefoil, spherical, petal and grid terms
//    inside an aperture (circle, or a polygon as SHAPE rises), shown as an
//    interferogram, as the wavefront itself, or in phase contrast.
// 62 "tonal topography": 1..8 resonators riding along an implicit shape, each
//    sending rings of FREQUENCY with its phase SPREAD; the sum, driven by
//    DRIVE through the output map (tanh, square root, linear, clamp), is drawn
//    as topographic contour lines (fill off) or tone bands (fill on).
// 63 "de bruijn": the multigrid bake of its engine when one is bound;
//    otherwise the N-fold multigrid itself (N from SIZE), its meshes shaded
//    as tiles with lead gutters, bevel, weave and rounded corners.
// The figures sit at a fixed size in the view at the type's default FREQ;
// FREQ above that zooms in, SIZE scales them.

uniform sampler2D uDB63Tex;
uniform vec2 uDB63BakeCenter;
uniform vec2 uDB63BakeSpan;

// world units of one figure unit
float algUnit(in Layer L, float defFreq) {
    return 1.6 * defFreq / max(abs(L.freq), 1e-6) * max(L.size * 2.0, 0.02);
}

// implicit curve: F and its gradient (x, y, z = F, dF/dx, dF/dy); deg is the
// curve's degree (for bands that stay evenly spaced far out)
vec3 implicitF(int eq, vec2 p, float a, float b, out float deg) {
    float x = p.x, y = p.y;
    float x2 = x * x, y2 = y * y, r2 = x2 + y2;
    float a2 = a * a, b2 = b * b;
    deg = 4.0;
    if (eq == 1) { // trefoil: r = a cos 3t, B opens an inner loop
        float k = (b - 1.0) * 0.25 * a2;
        return vec3(r2 * r2 - a * (x2 * x - 3.0 * x * y2) + k * r2,
                    4.0 * x * r2 - a * (3.0 * x2 - 3.0 * y2) + 2.0 * k * x,
                    4.0 * y * r2 + 6.0 * a * x * y + 2.0 * k * y);
    }
    if (eq == 2) { // Cassini oval: one loop, a lemniscate, or two ovals as B passes A
        return vec3(r2 * r2 - 2.0 * a2 * (x2 - y2) + a2 * a2 - b2 * b2,
                    4.0 * x * r2 - 4.0 * a2 * x,
                    4.0 * y * r2 + 4.0 * a2 * y);
    }
    if (eq == 3) { // cross curve: x^2 y^2 = a^2 x^2 + b^2 y^2 (scaled to stay near the figure)
        float s = 0.35;
        return vec3(x2 * y2 - s * (b2 * x2 + a2 * y2),
                    2.0 * x * y2 - 2.0 * s * b2 * x,
                    2.0 * y * x2 - 2.0 * s * a2 * y);
    }
    if (eq == 4) { // heart: (x^2 + y^2 - a^2)^3 = b x^2 y^3
        deg = 6.0;
        float yy = y + 0.15 * abs(a);
        float q = x2 + yy * yy - a2;
        float q2 = q * q;
        return vec3(q2 * q - b * x2 * yy * yy * yy,
                    6.0 * x * q2 - 2.0 * b * x * yy * yy * yy,
                    6.0 * yy * q2 - 3.0 * b * x2 * yy * yy);
    }
    // figure-eight (Gerono): x^4 = a^2 (x^2 - b^2 y^2)
    return vec3(x2 * x2 - a2 * x2 + a2 * b2 * y2,
                4.0 * x * x2 - 2.0 * a2 * x,
                2.0 * a2 * b2 * y);
}

// 62: point u (0..1 around) of a shape, for the resonators
vec2 shapePoint(int eq, float u, float a, float b) {
    float t = u * TAU;
    float c = cos(t), s = sin(t);
    if (eq == 1) { float r = a * cos(1.5 * t); return r * vec2(cos(0.5 * t), sin(0.5 * t)); } // trefoil
    if (eq == 2) { // Cassini: polar form, held open where the root would vanish
        float s2 = sin(2.0 * t);
        float r2 = a * a * cos(2.0 * t) + sqrt(max(pow(b, 4.0) - pow(a, 4.0) * s2 * s2, 0.0));
        return sqrt(max(r2, 0.04)) * vec2(c, s);
    }
    if (eq == 3) return vec2(a * c * c * c, b * s * s * s) * 1.3;                                // cross (astroid)
    if (eq == 4) return vec2(a * s * s * s, b * (13.0 * c - 5.0 * cos(2.0 * t) - 2.0 * cos(3.0 * t) - cos(4.0 * t)) / 16.0); // heart
    return a * vec2(c, s * c) / (1.0 + s * s) * 1.4;                                             // lemniscate
}

float patImplicit(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    float unit = algUnit(L, 5.0);
    vec2 q = P.w / unit;
    float pxq = P.pxw / unit;
    int eq = clamp(slotI(i, LB_IMP_EQUATION), 0, 4);
    int mode = clamp(slotI(i, LB_IMP_RENDER_MODE), 0, 4);
    float a = slotF(i, LB_IMP_PARAM_A), b = slotF(i, LB_IMP_PARAM_B);
    // the curve breathes: A and B swing a little
    a *= 1.0 + 0.05 * sin(t * 0.7);
    b *= 1.0 + 0.05 * sin(t * 0.53 + 1.3);
    float deg;
    vec3 f = implicitF(eq, q, a, b, deg);
    float gl = length(f.yz);
    float d = f.x / max(gl, 1e-4 * (1.0 + abs(f.x)));     // distance to the curve (figure units)
    float ad = abs(d);
    float hw = max(slotF(i, LB_IMP_LINE_WIDTH), 1e-4) * 0.5;
    float aa = pxq;
    float line = 1.0 - smoothstep(max(hw - aa, 0.0), hw + aa, ad);
    float bands = max(slotF(i, LB_IMP_BANDS), 0.1);
    float glow = max(slotF(i, LB_IMP_GLOW), 0.0);
    float inside = L.fill != 0 ? (0.2 + 0.2 * exp(-ad * 3.0)) * (1.0 - smoothstep(-aa, aa, f.x)) : 0.0;
    // the halo's reach grows with the root of GLOW, so the top of its range
    // still shows the curve instead of flooding the plane
    float halo = glow > 0.0 ? 1.0 - exp(-sqrt(glow) * 0.035 / (ad + 0.01)) : 0.0;
    float v = 0.0;
    g_span = d * 4.0;
    if (mode == 1) { // bands of F, evenly spaced by its degree
        float lv = sign(f.x) * pow(abs(f.x), 1.0 / deg) * bands * 0.5 - t * 0.2;
        float fw = fwidth(lv);
        float wave = 0.5 + 0.5 * cos(TAU * lv);
        wave = mix(wave, 0.5, smoothstep(0.25, 0.5, fw));
        v = max(0.25 + 0.75 * wave * (L.fill != 0 ? 1.0 : 0.0), line);
        if (L.fill == 0) v = max(outlineOf(fract(lv), L, 1.0), line);
        g_span = lv;
    } else if (mode == 2) { // ripples running out from the curve
        float ph = ad * bands * 2.0 - t * 0.8;
        float fw = fwidth(ph);
        float wave = (0.5 + 0.5 * cos(TAU * ph)) * exp(-ad * 1.2);
        wave = mix(wave, 0.5 * exp(-ad * 1.2), smoothstep(0.25, 0.5, fw));
        v = max(wave, line);
        g_span = ph;
    } else if (mode == 3) { // glow only: a bright core and its 1/distance halo
        v = max(1.0 - exp(-sqrt(glow + 1.0) * 0.04 / (ad + 0.005)), line * 0.5);
        halo = 0.0;
    } else if (mode == 4) { // curvature of the level curves, strongest on the curve
        vec2 e = vec2(max(pxq, 1e-4) * 2.0, 0.0);
        float dg;
        vec3 fx1 = implicitF(eq, q + e.xy, a, b, dg), fx0 = implicitF(eq, q - e.xy, a, b, dg);
        vec3 fy1 = implicitF(eq, q + e.yx, a, b, dg), fy0 = implicitF(eq, q - e.yx, a, b, dg);
        vec2 n1 = fx1.yz / max(length(fx1.yz), 1e-6), n0 = fx0.yz / max(length(fx0.yz), 1e-6);
        vec2 m1 = fy1.yz / max(length(fy1.yz), 1e-6), m0 = fy0.yz / max(length(fy0.yz), 1e-6);
        float kappa = ((n1.x - n0.x) + (m1.y - m0.y)) / (2.0 * e.x);
        float k = tanh(abs(kappa) * 0.25);
        float wide = 1.0 - smoothstep(hw * 3.0, hw * 3.0 + aa * 2.0, ad);
        // the curve itself, and the curvature of the level curves over the plane
        v = max(wide * (0.35 + 0.65 * k), 0.5 * k * (1.0 - exp(-ad * 6.0)) + 0.06 * exp(-ad * 1.5));
        g_span = kappa * 0.2;
    } else {
        v = line;
    }
    v = max(v, max(inside, halo));
    return clamp(v, 0.0, 1.0) * clamp(L.amp, 0.0, 2.0);
}

// 61: wavefront in aperture units (rho <= 1 inside a round aperture)
float wavefront(int i, vec2 p, float t) {
    float r2 = dot(p, p), r = sqrt(r2), th = atan(p.y, p.x);
    float w = slotF(i, LB_OPT_DEFOCUS) * (2.0 * r2 - 1.0)
            + slotF(i, LB_OPT_ASTIG) * r2 * cos(2.0 * th + 0.2 * sin(t * 0.3))
            + slotF(i, LB_OPT_COMA) * (3.0 * r2 - 2.0) * r * cos(th - 0.15 * t)
            + slotF(i, LB_OPT_TREFOIL) * r2 * r * cos(3.0 * th)
            + slotF(i, LB_OPT_SPHERICAL) * (6.0 * r2 * r2 - 6.0 * r2 + 1.0);
    float n = float(clamp(slotFI(i, LB_OPT_PETALS_N), 1, 12));
    w += slotF(i, LB_OPT_PETALS) * 0.1 * pow(r, n) * cos(n * th);
    w += 0.01 * (slotF(i, LB_OPT_GRID_X) * cos(PI * 4.0 * p.x) + slotF(i, LB_OPT_GRID_Y) * cos(PI * 4.0 * p.y));
    return w * (1.0 + 0.04 * sin(t * 0.4));
}

float patOptics(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    float unit = algUnit(L, 1.62) * 1.25;
    vec2 p = P.w / unit;
    float pxq = P.pxw / unit;
    // aperture: a circle, turning into a polygon of 3..7 sides as SHAPE rises
    float shp = slotF(i, LB_OPT_SHAPE);
    float rr = length(p);
    float edgeR = 1.0;
    if (shp >= 0.01) {
        float n = floor(clamp(shp, 0.0, 5.0) + 2.5);
        float seg = TAU / n;
        float a = mod(atan(p.y, p.x) + PI * 0.5 + seg * 0.5, seg) - seg * 0.5;
        edgeR = mix(1.0, cos(seg * 0.5) / cos(a), clamp(shp, 0.0, 1.0));
    }
    float ap = 1.0 - smoothstep(edgeR - pxq, edgeR + pxq, rr);
    float fr = max(slotF(i, LB_OPT_FRINGES), 0.1);
    float w = wavefront(i, p, t);
    int mode = clamp(slotI(i, LB_OPT_RENDER_MODE), 0, 2);
    float v;
    float ph = 0.5 * fr * w - t * 0.15;          // FRINGES across the aperture for a unit term
    if (mode == 1) { // the wavefront as a smooth height map
        v = 0.5 + 0.5 * tanh(w * 1.2);
        g_span = w;
    } else if (mode == 2) { // phase contrast: the fringes embossed by their slope
        float e = max(pxq, 1e-3);
        float ix = cos(TAU * (0.5 * fr * wavefront(i, p + vec2(e, 0.0), t) - t * 0.15));
        float iy = cos(TAU * (0.5 * fr * wavefront(i, p + vec2(0.0, e), t) - t * 0.15));
        float i0 = cos(TAU * ph);
        vec2 gi = vec2(ix - i0, iy - i0);
        float relief = dot(gi, vec2(0.7071, 0.7071)) / max(length(gi), 1e-4) * smoothstep(0.0, 0.3, length(gi));
        v = 0.5 + 0.3 * relief + 0.2 * i0;
        v = mix(v, 0.5, smoothstep(0.3, 0.5, fwidth(ph)));
        g_span = ph;
    } else { // interferogram: cos^2 fringes, thin lines with fill off
        float fw = fwidth(ph);
        float c = 0.5 + 0.5 * cos(TAU * ph);
        if (L.fill == 0) c = outlineOf(fract(ph), L, 1.0);
        v = mix(c, 0.5, smoothstep(0.3, 0.5, fw));
        g_span = ph;
    }
    g_mask = ap;
    return v * clamp(L.amp, 0.0, 2.0);
}

float patTonal(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    float unit = algUnit(L, 1.62);
    vec2 q = P.w / unit;
    int eq = clamp(slotI(i, LB_IMP_EQUATION), 0, 4);
    int omap = clamp(slotI(i, LB_IMP_RENDER_MODE), 0, 3);
    float a = slotF(i, LB_IMP_PARAM_A), b = slotF(i, LB_IMP_PARAM_B);
    int n = clamp(int(floor(slotF(i, LB_IMP_BANDS) + 0.5)), 1, 8);
    float freq = max(slotF(i, LB_OPT_FRINGES), 0.1);
    float drive = max(slotF(i, LB_IMP_LINE_WIDTH), 0.0);
    float spread = slotF(i, LB_IMP_GLOW);
    float s = 0.0, norm = 0.0;
    for (int k = 0; k < OPAQUE(n); ++k) {
        float fk = float(k);
        // the resonators ride slowly along the shape
        vec2 c = shapePoint(eq, (fk + 0.5) / float(n) + t * 0.01, a, b);
        float dist = length(q - c);
        float ph = spread * fk / float(max(n - 1, 1));
        float amp = 1.0 / (1.0 + dist * 0.6);
        s += amp * cos(TAU * freq * dist * 0.35 - t * 1.5 + ph);
        norm += amp;
    }
    s /= max(sqrt(norm * float(n)) * 0.5, 1e-3);
    // DRIVE pushes the field into the map: the soft maps (tanh, root) keep
    // their full swing and only bend harder, the linear and clamped maps
    // take it as a gain (clamp clipping at the top)
    float g = 0.35 + drive;
    float x = s * g;
    float h;
    if (omap == 1) h = sign(x) * sqrt(abs(x)) / sqrt(g) * 0.5;
    else if (omap == 2) h = x * 0.25;
    else if (omap == 3) h = clamp(x * 0.5, -1.0, 1.0);
    else h = tanh(x * 0.5) / tanh(g * 0.5);
    h = 0.5 + 0.5 * clamp(h, -1.0, 1.0);
    g_span = h * 4.0;
    float levels = 5.0;
    // contour lines half a level off the ends, so the flat tops a saturated
    // map leaves at 0 and 1 are not drawn as filled patches
    if (L.fill == 0) return outlineOf(h + 0.5 / levels, L, levels) * clamp(L.amp, 0.0, 2.0);
    // tone bands: terraces with a soft step
    float lv = h * levels;
    float fw = max(fwidth(lv), 1e-4);
    float terr = (floor(lv) + smoothstep(1.0 - fw, 1.0, fract(lv))) / levels;
    return clamp(mix(terr, h, 0.25), 0.0, 1.0) * clamp(L.amp, 0.0, 2.0);
}

// 63 without a bake: the multigrid itself, each mesh a tile
float patDeBruijnGrid(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    int n = clamp(int(floor(L.size + 0.5)), 3, 13);
    float fn = float(n);
    float sc = max(abs(L.freq), 1e-3) * 0.9;
    vec2 p = P.w * sc;
    float pxg = P.pxw * sc;
    float phase = slotF(i, LB_IMP_BANDS), speed = slotF(i, LB_IMP_PARAM_A), weave = clamp(slotF(i, LB_IMP_PARAM_B), 0.0, 1.0);
    float bevel = clamp(slotF(i, LB_IMP_GLOW), 0.0, 1.0), lead = clamp(slotF(i, LB_IMP_LINE_WIDTH), 0.0, 1.0);
    float round_ = clamp(L.soft, 0.0, 1.0);
    bool odd = (n & 1) == 1;
    float d1 = 1e9, d2 = 1e9, idh = 0.0;
    vec2 nrm = vec2(0.0);
    for (int j = 0; j < OPAQUE(n); ++j) {
        float fj = float(j);
        float ang = (odd ? TAU : PI) * fj / fn;
        vec2 e = vec2(cos(ang), sin(ang));
        float g = phase * (0.2 + fj / fn) + speed * t * 0.1 * (1.0 + 0.3 * sin(fj * 1.7));
        float c = dot(p, e) + g;
        float k = floor(c);
        float f = c - k;
        float dl = min(f, 1.0 - f);
        idh += k * (1.0 + fj * 0.6180339);
        if (dl < d1) { d2 = d1; d1 = dl; nrm = e * (f < 0.5 ? 1.0 : -1.0); }
        else d2 = min(d2, dl);
    }
    float id = hash11(idh * 0.1371 + 3.1);
    // rounded corners: a smooth minimum of the two nearest lines
    float kr = round_ * 0.25 + 1e-4;
    float hh = clamp(0.5 + 0.5 * (d2 - d1) / kr, 0.0, 1.0);
    float d = mix(d2, d1, hh) - kr * hh * (1.0 - hh);
    float lw = lead * 0.4;      // at full LEAD the tiles still show a core
    float gut = smoothstep(lw - pxg, lw + pxg, d);
    float shade = 1.0;
    shade *= mix(1.0, 0.55 + 0.45 * smoothstep(0.0, 0.35, d), weave);                     // tunnel
    shade += bevel * 0.6 * (1.0 - smoothstep(lw, lw + 0.15, d)) * dot(nrm, vec2(-0.6, 0.8)); // bevel
    float body = (0.45 + 0.55 * id) * clamp(shade, 0.0, 1.5);
    float darken = clamp(L.phys2.y, 0.0, 1.0);                                              // FADE: gutter darkness
    g_span = id * 5.0;
    return clamp(body * gut + (1.0 - gut) * 0.12 * (1.0 - darken), 0.0, 1.0) * clamp(L.amp, 0.0, 2.0);
}

float familyValue(in Layer L, in Pat P) {
    int ty = L.type;
    float v = 0.0;
    if (ty == LT_DE_BRUIJN) {
        // The bake covers the view it was made for (centre, half-spans);
        // this pixel's world position finds its texel, so a view that moved
        // since the bake still lines up. Alpha marks the gutters: with fill
        // on, every rhombus pixel is covered, with fill off only the gutters.
        if (uDB63BakeSpan.y > 0.0) {
            vec2 world = uCenter + P.q;
            vec4 c = texture(uDB63Tex, (world - uDB63BakeCenter) / (2.0 * uDB63BakeSpan) + 0.5);
            float inside = step(1e-4, max(c.a, max(c.r, max(c.g, c.b))));
            float cov = L.fill != 0 ? inside : c.a;
            g_direct = vec4(c.rgb, cov);
            g_span = luma(c.rgb) * 4.0;
            return luma(c.rgb);
        }
        v = patDeBruijnGrid(L, P);
    }
    if (ty == LT_OPTICS) v = patOptics(L, P);
    if (ty == LT_TONAL_TOPOGRAPHY) v = patTonal(L, P);
    if (ty == LT_IMPLICIT) v = patImplicit(L, P);
    return v;
}
