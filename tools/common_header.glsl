// [INDEX]
// The sections of this file, in order: search for a section's title (the
// text after "// ----" or "// ====") to reach it. This index is left out
// when the tool files are read (toolFileWithoutIndex): no program sees it.
//
//   ---- layer record                    struct Layer and loadLayer: one layer's slots, read once
//   ---- layer coordinates               struct Pat; conformalMap, applyGeometry, applySymmetry,
//                                        applyCellWarps
//   ---- fractal tessellation            FtOrbit, ftPlace, ftShade; layerCoords: the whole chain
//                                        from the pixel to the layer's pattern coordinates
//   ---- wave shaping                    waveShape, layerWave, ampShape, traceValue, outlineOf
//   ---- colour pipeline                 skinColor, layerColour, shadeLayer, inverseGlow
//   ---- family entry points             familyValue, which each family file defines
//   ---- type 45 "vector field"          VfSources, vfField (the LIC program and the main one)
//   ---- base pattern types              patWaves, patNoise, patCellular, patBinary, patLinear,
//                                        sdShape, patShape (HAS_PATTERN_TYPES)
//   ---- media, code layers and the generic fallback
//                                        patMedia, textCoverage, patCodeLayer, patFallback,
//                                        patVectorFieldMain
//   ---- the geometric group b           patSpiral, patTruchet, patGyroid, patChecker, patEnergy,
//                                        patStarfield, patGeoB
//   ==== line engines                    patCurveLayer: the curve engine's targets
//   ==== type 44                         patCurveView: a polar curve as a stroke
//   ==== Penrose tiling 46               patPenrose; then basePatternValue, every base type
//   ---- Sierpinski subdivision          SierWalk, sierShade
//   ---- 80 "3d solid"                   sdSolid, sdRing, pat3D (HAS_EXTENDED_3D); then the
//                                        twelve Sierpinski shapes (SIER_CODE): sierBase,
//                                        sierChild, sierValue
//   ---- parametric fields               pfField, pfRender (HAS_PFIELD_TYPES, HAS_PFIELD2_TYPES)
// [END INDEX]
// KESTA pattern programs -- shared header.
// The per-layer record read from the block, the layer coordinate chain
// (perspective, tiles, symmetry, conformal map, per-cell warps), wave shaping,
// the colour pipeline, and the base pattern types shared by every program
// that carries HAS_PATTERN_TYPES.

// ---- layer record ------------------------------------------------------------
struct Layer {
    int   idx, type, blend, fill, inv, ghost, iter, pal, palMode, modMode, gate, skin;
    float freq, df, home, amp, size, rot, alpha, alpha2, gmix;
    float palSpan, palCycle, palRot, modStr, glow, audioDrive;
    vec3  c1, c2;
    vec2  off;
    float stroke, soft, spacing;
    vec4  phys;      // friction, threshold, refract, reflect
    vec2  phys2;     // dispersion, fade
    bool  useGrad, palDither, palSpiral, alphaSoft, palRotLock;
    float tiles, mirrors;
    float shapeInner, shapeSquish, shapeSkew;
    int   shapeVariant, shapeSides;
};

// whether layer i has a palette (a constant in specialised programs)
bool layerHasPalette(int i) { return ksOn(KF_PALETTE) && ksPalette(i) != 0; }

Layer loadLayer(int i) {
    Layer L;
    L.idx = i;
    L.type = ksType(i);
    L.blend = ksBlend(i);
    L.modMode = ksModMode(i);
    L.iter = slotI(i, LB_ITER);
    L.fill = ksFill(i);
    L.inv = ksInvert(i);
    L.ghost = ksGhost(i);
    L.pal = layerHasPalette(i) ? clamp(slotI(i, LB_FRACTAL_PALETTE), 0, 127) : 0;
    int b163 = slotI(i, LB_PALETTE_BITS);
    L.palMode = ksPaletteMode(i);
    L.palDither = ksOn(KF_DITHER) && (b163 & 4) != 0;
    L.palSpiral = (b163 & 8) != 0;
    L.alphaSoft = (b163 & 16) != 0;
    L.palRotLock = (b163 & 32) != 0;
    L.gate = slotFI(i, LB_GATE);
    L.skin = ksSkin(i);
    L.gmix = slotF(i, LB_GRADIENT_MIX);
    L.home = slotF(i, LB_HOME_FREQ);
    L.df = slotF(i, LB_FREQ_REL);
    L.freq = L.df + max(L.home, 0.01);
    L.amp = slotF(i, LB_AMP);
    L.size = slotF(i, LB_SIZE);
    L.tiles = slotF(i, LB_TILES);
    L.mirrors = slotF(i, LB_MIRRORS);
    L.rot = slotF(i, LB_ROTATION);
    L.modStr = slotF(i, LB_MOD_STRENGTH);
    L.phys = vec4(slotF(i, LB_FRICTION), slotF(i, LB_THRESHOLD), slotF(i, LB_REFRACT), slotF(i, LB_REFLECT));
    L.phys2 = vec2(slotF(i, LB_DISPERSION), slotF(i, LB_FADE));
    L.stroke = slotF(i, LB_STROKE);
    L.soft = slotF(i, LB_SOFTNESS);
    L.spacing = slotF(i, LB_SPACING);
    L.alpha = slotF(i, LB_ALPHA);
    L.alpha2 = slotF(i, LB_ALPHA2);
    L.shapeInner = slotF(i, LB_SHAPE_INNER);
    L.shapeSquish = slotF(i, LB_SHAPE_SQUISH);
    L.shapeSkew = slotF(i, LB_SHAPE_SKEW);
    L.c1 = vec3(slotF(i, LB_R), slotF(i, LB_G), slotF(i, LB_B));
    L.c2 = vec3(slotF(i, LB_R2), slotF(i, LB_G2), slotF(i, LB_B2));
    L.off = vec2(slotF(i, LB_OFF_X), slotF(i, LB_OFF_Y));
    L.palSpan = slotF(i, LB_PALETTE_SPAN);
    L.palCycle = slotF(i, LB_PALETTE_CYCLE);
    L.audioDrive = slotF(i, LB_AUDIO_DRIVE);
    L.palRot = slotF(i, LB_PALETTE_ROTATE);
    L.glow = slotF(i, LB_INVERSE_GLOW);
    L.useGrad = ksOn(KF_GRADIENT) && slotI(i, LB_USE_GRADIENT) != 0;
    L.shapeVariant = ksShapeVariant(i);
    L.shapeSides = slotI(i, LB_SHAPE_SIDES);
    return L;
}

// Auxiliary outputs of a pattern evaluation (reset before each evaluation):
// the direct colour of media and colour-mapped types (a < 0: none), the
// coordinate along which the palette "Span" mode spreads its colours, and a
// coverage mask that cuts the layer even where the palette fills all space
// (a plate or an aperture).
vec4  g_direct;
float g_span;
float g_mask;
// a Graft layer that draws its own remap of the layers below (the 3D solids):
// the colour and its cover, or a < 0 when the blend remaps by itself
vec4  g_graft;

// ---- layer coordinates --------------------------------------------------------
struct Pat {
    vec2  w;      // layer space in world units (offset removed, rotated, warped)
    vec2  p;      // pattern space in cycles: w * df
    vec2  q;      // world offset from the view centre
    vec2  uv;     // screen position 0..1
    float df;     // cycles per world unit (may be 0)
    float rad;    // radial phase |w| * df in cycles (precise at deep zoom)
    float phase;  // extra phase in cycles (modulation)
    float t;      // scene time
    float pxw;    // one pixel in world units
    float px;     // one pixel in pattern cycles
    bool  sky;    // perspective ray missed the ground (void sky)
    float fog;    // perspective distance fade 0..1
};

#ifdef HAS_DROSTE_COMPLEX
// conformal maps 1..12, written as three shared families so that each
// transcendental is evaluated once: a Moebius map (1, 3, 4, 8), a log-polar
// affine map (2, 5, 6, 7, 12) and the exponential/trigonometric maps (9, 10, 11)
vec2 conformalMap(int type, vec2 z, float s, float ph) {
    vec2 e = vec2(cos(ph), sin(ph));
    vec2 res = z;
    if (type == 1 || type == 3 || type == 4 || type == 8) {
        // Moebius (a z + b) / (c z + d) + h / z
        vec2 zz = z;
        vec2 ma = vec2(1, 0), mb = vec2(0), mc = vec2(0), md = vec2(1, 0), mh = vec2(0);
        if (type == 1) { ma = vec2(0); mb = e * (0.3 + abs(s) * 0.05); mc = vec2(1, 0); md = vec2(0); }
        else if (type == 3) { vec2 l = cexp(vec2(s * 0.05, ph)); ma = vec2(1, 0) + l; mb = vec2(1, 0) - l; mc = mb; md = ma; }
        else if (type == 4) { mc = s * 0.02 * e; }
        else { mh = s * 0.05 * e; }
        res = cdiv(cmul(ma, zz) + mb, cmul(mc, zz) + md) + cmul(mh, cinv(zz + vec2(1e-4, 0.0)));
    }
    if (type == 2 || (type >= 5 && type <= 7) || type == 9 || type == 12) {
        // log-polar affine: magnitude exp(A . (log r, angle)), angle B . (log r, angle)
        // + swirl; the exponential map (9) is the same with (log r, angle) -> k z
        vec2 zz = z;
        float r2 = dot(zz, zz);
        float lr = 0.5 * log(max(r2, 1e-30)), th = atan(zz.y, zz.x);
        if (type == 9) { vec2 x = cmul(zz, e) * (0.3 + abs(s) * 0.05); lr = x.x; th = x.y; }
        vec2 A = vec2(1.0, 0.0), Bv = vec2(0.0, 1.0);
        float swirl = 0.0, fish = 0.0;
        if (type == 2) Bv.x = s * 0.15;
        else if (type == 5) { A.y = -s * 0.02; Bv.x = s * 0.02; }
        else if (type == 6) swirl = s * 0.2;
        else if (type == 7) fish = s * 0.05;
        else if (type == 12) { float pw = max(1.0 + s * 0.1, 0.1); A.x = pw; Bv.y = pw; }
        float mag = exp(clamp(dot(A, vec2(lr, th)), -60.0, 60.0)) / max(1.0 + fish * r2, 0.05);
        float ang = dot(Bv, vec2(lr, th)) + swirl * exp(-r2) + (type == 9 ? 0.0 : ph);
        res = mag * vec2(cos(ang), sin(ang));
    }
    if (type == 10 || type == 11) {
        // sine and tangent of k z
        vec2 x = cmul(z, e) * (type == 10 ? 1.0 + s * 0.05 : 0.5 + s * 0.03);
        float yy = clamp(x.y, -40.0, 40.0);
        float ey = exp(yy), eyi = 1.0 / ey;
        float ch = 0.5 * (ey + eyi), sh = 0.5 * (ey - eyi);
        float sx = sin(x.x), cx = cos(x.x);
        res = vec2(sx * ch, cx * sh);
        if (type == 11) res = cdiv(res, vec2(cx * ch, -sx * sh));
    }
    return res;
}
#endif

// tiles, lattice and the alternative geometries
vec2 applyGeometry(int i, vec2 w, float tiles, float t) {
    int geo = ksGeometry(i);
    int lat = slotI(i, LB_LATTICE_TYPE);
    float param = slotF(i, LB_LATTICE_PARAM);
    vec2 res = w;
    bool special = false;
#ifdef HAS_DROSTE_COMPLEX
    special = geo >= 4 && geo <= 6;
    if (geo == 4) { // Droste: self-similar log spiral, tiles = zoom ratio per turn
        float s = log(clamp(tiles, 1.05, 20.0));
        vec2 l = clog(w);
        l = cmul(l, vec2(1.0, s / TAU * (1.0 + slotF(i, LB_PERTURBATION) * 0.1)));
        l.x = mod(l.x + param * s, s) - s;
        if (lat == 2) l.y += l.x * 0.5;
        res = cexp(l) * 2.5;
    }
    if (geo == 5 || geo == 6) { // log-polar / exp-polar unwrapping
        vec2 ww = w;
        float asc = max(slotF(i, LB_LP_ANGULAR_SCALE), 0.1);
        vec2 lp = vec2(log(max(length(ww), 1e-6)) + param, atan(ww.y, ww.x) * asc / PI);
        if (geo == 6) lp = vec2(ww.x * asc * 0.4, ww.y * 0.8);
        float rep = max(tiles, 1.05);
        if (lat == 0 || lat == 1) lp.y = fract(lp.y * 0.5 * rep) * 2.0 - 1.0;
        if (lat == 0 || lat == 2) lp.x = fract(lp.x * 0.25 * rep) * 4.0 - 2.0;
        if (lat == 3) lp.x += lp.y * 0.5;
        res = geo == 6 ? exp(lp.x * 0.5) * vec2(cos(lp.y * PI), sin(lp.y * PI)) * 1.5 : lp * 1.25;
    }
#endif
    if (geo >= 1 && geo <= 3) {
        vec2 ww = w;
        if (geo == 1) { // hyperbolic: detail crowds toward the rim of a disk
            float r2 = dot(ww, ww) / 9.0;
            ww = ww / max(1.0 - r2, 0.02) * (1.0 + param * 0.2);
        } else if (geo == 2) { // sphere: orthographic projection of a ball
            float r = length(ww) / 2.5;
            ww = r < 1.0 ? ww * asin(r) / max(r, 1e-4) * (1.0 + param * 0.3) : ww * 2.0;
        } else { // aperiodic: five-fold rotational folding
            float a = atan(ww.y, ww.x), seg = TAU / 5.0;
            a = mod(a + seg * 0.5, seg) - seg * 0.5;
            ww = length(ww) * vec2(cos(a), abs(sin(a))) * (1.0 + 0.5 * param);
        }
        res = ww;
    }
    if (ksOn(KF_TILES) && !special && tiles > 1.001) {
        float cell = 5.0 / tiles;
        vec2 u = (res) / cell;
        if (lat == 1) { // hex lattice
            vec2 r = vec2(1.0, 1.7320508);
            vec2 a = mod(u, r) - r * 0.5, b = mod(u - r * 0.5, r) - r * 0.5;
            u = dot(a, a) < dot(b, b) ? a : b;
        } else if (lat == 2) { // triangle: mirrored cells
            u = abs(fract(u * 0.5) * 2.0 - 1.0) - 0.5;
        } else if (lat == 3) { // diamond
            u = rot2(0.785398) * u * 1.41421;
            u = fract(u + 0.5) - 0.5;
        } else {
            u = fract(u + 0.5) - 0.5;
        }
        // PARAM scales the picture inside a tile; a record that never set it
        // (a factory row: 0, below the slider's range) draws at 1
        res = u * 5.0 * (param > 0.0 ? clamp(param, 0.1, 3.0) : 1.0);
    }
    return res;
}

// p with its concentric circles bent into regular polygons of `sides`
// corners, one corner on the +x axis: a circle becomes the polygon around it
vec2 polygonFrame(vec2 p, float sides) {
    float s = TAU / sides;
    return p * cos(mod(atan(p.y, p.x), s) - 0.5 * s);
}

// Mandala (9) and Architect (13): the plane folded onto satellites. c is the
// layer point, (r, a) its polar form, segs the MIRR count. Level 0 sets segs
// satellites on a ring of radius 2 ORBIT around the centre, each SAT.R
// across; each further level (DEPTH; its fraction fades the last level in)
// rings every satellite with children 0.7 of its size, as the first ring sits
// around the centre. SIDES of 3 or more bends every satellite's round frame into a
// polygon. The Architect grows its levels by its mode:
//   0 Dendritic   mirrored children around each parent (the Mandala's levels)
//   1 Burst       turned (not mirrored) copies drawn out along their rays,
//                 each level flung further out
//   2 Fibonacci   satellites on a golden-angle spiral, growing outward
//   3 Alternating every other level turned half a wedge, and the children of
//                 odd levels on the parent's inner side
//   4 Cascade     turned copies that shrink and close in, wedge by wedge
//   5 Mirror      the ring reflects the plane outside it back inside, and the
//                 satellites face inward
// and BLEED leaks the parent's coordinates into each child, COUPLE turns each
// satellite by its place on the ring (1: the ring's satellites all face one
// way), VARY turns and sizes the satellites one by one, and BRANCH lets that
// share of the limbs grow one level beyond DEPTH.
vec2 satelliteLevels(int i, bool arch, vec2 c, float r, float a, float segs) {
    float orbit = slotF(i, LB_MANDALA_ORBIT), satR = max(slotF(i, LB_MANDALA_SAT_R), 0.1);
    float depth = clamp(slotF(i, LB_MANDALA_DEPTH), 1.0, 4.0); // a record that never set it (0) draws one level
    float sides = floor(slotF(i, LB_MANDALA_SIDES) + 0.5);
    int mode = 0;
    float bleed = 0.0, couple = 0.0, vary = 0.0, branch = 0.0;
    if (arch) {
        bleed = slotF(i, LB_ARCH_BLEED);
        couple = slotF(i, LB_ARCH_COUPLE);
        vary = slotF(i, LB_ARCH_VARY);
        branch = slotF(i, LB_ARCH_BRANCH);
        mode = clamp(slotFI(i, LB_ARCH_MODE), 0, 5);
    }
    bool mirrored = mode == 0 || mode == 2 || mode == 3 || mode == 5;
    float seg = TAU / segs;
    float reach = depth; // the levels this point's limb grows
    float id = 0.0;      // which satellite, level after level
    vec2 res = c;
    for (int lv = 0; lv < 5; ++lv) {
        float k = clamp(reach - float(lv), 0.0, 1.0);
        if (k <= 0.0) break;
        float fl = float(lv);
        float dist = lv == 0 ? orbit * 2.0 : orbit * 1.4;
        float size = lv == 0 ? satR : 0.7;
        if (lv > 0) { r = length(res); a = atan(res.y, res.x); }
        if (mode == 3 && (lv & 1) == 0) a += seg * 0.5;
        if (mode == 3 && (lv & 1) == 1) dist = -dist;
        if (mode == 1) dist *= 1.0 + 0.6 * fl;
        if (mode == 5 && r > dist) r = dist * dist / max(r, 1e-5);
        float sector = mod(floor(a / seg), segs);
        vec2 p;
        if (mode == 2) {
            // the nearest of n points of a golden-angle spiral out to 1.3 x the orbit
            float n = clamp(segs * 3.0, 5.0, 24.0);
            vec2 q = r * vec2(cos(a), sin(a));
            float best = 1e30, bk = 0.0;
            vec2 bp = vec2(dist, 0.0);
            for (int j = 0; j < 24; ++j) {
                float fj = float(j);
                if (fj >= n) break;
                float ang = fj * 2.39996323;
                vec2 s = dist * 1.3 * sqrt((fj + 0.5) / n) * vec2(cos(ang), sin(ang));
                float d2 = dot(q - s, q - s);
                if (d2 < best) { best = d2; bp = s; bk = fj; }
            }
            p = rot2(-atan(bp.y, bp.x)) * (q - bp);
            p.y = abs(p.y);
            p /= size * (0.6 + 0.4 * sqrt((bk + 0.5) / n));
            sector = bk;
        } else {
            float la = mod(a, seg) - seg * 0.5;
            if (mirrored) la = abs(la);
            p = r * vec2(cos(la), sin(la));
            if (mode == 4) { // the ring closes in and shrinks, wedge by wedge
                float f = pow(0.82, sector);
                p.x -= dist * f;
                p /= size * f;
            } else {
                p.x -= dist;
                p /= size;
            }
            if (mode == 1) p.x *= 0.55;
            if (mode == 5) p.x = -p.x;
        }
        if (arch) {
            id = id * 31.0 + sector + 1.0;
            if (couple != 0.0) p = rot2(couple * (sector + 0.5) * seg) * p;
            if (vary != 0.0) {
                vec2 h = hash22(vec2(id * 0.618, fl * 1.37 + 0.5));
                p = rot2((h.x - 0.5) * PI * vary) * p * (1.0 + (h.y - 0.5) * vary);
            }
            if (bleed != 0.0) p += bleed * 0.1 * res / size;
            if (lv == 0) reach += clamp((branch * 1.1 - hash11(id * 7.31 + 0.5)) * 10.0, 0.0, 1.0);
        }
        if (sides >= 2.5) p = polygonFrame(p, sides);
        res = lv == 0 ? p : mix(res, p, k);
    }
    return res;
}

// mirror symmetries (MIRR count, symmetry type, spin, perturbation, flip).
// The angular ones (kaleidoscope, log-polar, z power, mandala) share one polar
// decomposition and one conversion back.
vec2 applySymmetry(int i, vec2 w, float mirrors, float t) {
    int sym = ksSymmetry(i);
    float spin = slotF(i, LB_MIRROR_SPIN);
    float pert = slotF(i, LB_PERTURBATION);
    int flip = ksFlip(i);
    if (flip == 1) w.x = -abs(w.x);
    else if (flip == 2) w.x = abs(w.x);
    else if (flip == 3) w.y = abs(w.y);
    else if (flip == 4) w.y = -abs(w.y);
    float n = floor(mirrors + 0.5);
    vec2 res = w;
    if (sym != 0 || (ksOn(KF_MIRRORS) && n >= 1.5)) {
        vec2 ww = rot2(spin * t * TAU) * (w);
        ww += pert * 0.3 * vec2(sin(ww.y * 1.7 + t * 0.3), sin(ww.x * 1.3 - t * 0.25));
        res = ww;
        // cartesian folds
        if (sym == 2) res = abs(ww);                                              // corner
        else if (sym == 3) res = vec2(abs(ww.x), ww.y);                           // edge
        else if (sym == 4) { float k = floor(ww.y * 0.5); res = vec2(mod(k, 2.0) > 0.5 ? -ww.x : ww.x, mod(ww.y, 2.0) - 1.0); } // glide
        else if (sym == 12) { float r2 = dot(ww, ww); res = r2 > 2.25 ? ww * 2.25 / r2 : ww; } // circle fold
        if (sym == 6) { // box fold
            vec2 c = ww;
            for (int k = 0; k < OPAQUE(3); ++k) { c = clamp(c, -1.0, 1.0) * 2.0 - c; c *= 1.3; }
            res = c * 0.5;
        }
        if (sym == 10) { // shatter: each fragment turned on its own
            vec2 c = ww;
            vec2 cell = floor(c * max(n, 2.0) * 0.3);
            res = rot2((hash12(cell) - 0.5) * 1.2) * c;
        }
        // angular folds: kaleidoscope, log-polar, orbit trap, mandala, z power, architect
        if (sym == 0 || sym == 7 || sym == 8 || sym == 9 || sym == 11 || sym == 13) {
            vec2 c = ww;
            float r = length(c), a = atan(c.y, c.x);
            float segs = max(n, 1.0);
            if (sym == 9 || sym == 13) res = satelliteLevels(i, sym == 13, c, r, a, segs);
            else {
                if (sym == 11) { segs = max(n, 2.0); r = pow(r / 2.5, segs) * 2.5; a *= segs; }
                else {
                    float seg = TAU / segs;
                    a = abs(mod(a, seg) - seg * 0.5);
                    if (sym == 7) r = exp(mod(log(max(r, 1e-5)), 1.0));
                }
                res = r * vec2(cos(a), sin(a));
            }
        }
    }
    return res;
}

// per-cell warps, on coordinates scaled so that 1 is half the view
vec2 applyCellWarps(int i, vec2 u, float t) {
    float sph = slotF(i, LB_LFX_SPHERE), bar = slotF(i, LB_LFX_BARREL), pin = slotF(i, LB_LFX_PINCH), twi = slotF(i, LB_LFX_TWIST);
    float cur = slotF(i, LB_LFX_CURL), gla = slotF(i, LB_LFX_GLASS), rip = slotF(i, LB_LFX_RIPPLE);
    if ((ksOn(KF_SPHERE) && sph != 0.0) || (ksOn(KF_BARREL) && bar != 0.0) || (ksOn(KF_PINCH) && pin != 0.0)) {
        // sphere, barrel and pinch are radial scalings: one combined factor
        vec2 v = u;
        float r2 = dot(v, v);
        float d = max(slotF(i, LB_LFX_SPHERE_DEPTH), 1.0);
        float ks = sph > 0.0 ? pow(max(1.0 - min(r2, 0.999), 1e-3), -sph * d * 0.15) : pow(1.0 + r2, sph * d * 0.15);
        float kb = 1.0 + bar * 0.1 * pow(max(r2, 1e-8), 0.5 * max(slotF(i, LB_LFX_BARREL_EXPO), 0.5));
        float kp = 1.0 - 0.5 * pin * exp(-r2 * 2.0);
        v *= ks * kb * kp;
        u = v + pin * 0.1 * slotF(i, LB_LFX_PINCH_WARP) * sin(v.yx * 6.0);
    }
    if (ksOn(KF_TWIST) && twi != 0.0) { // whirlpool, tighter toward the centre
        vec2 v = u;
        float ang = twi * exp(-length(v) * (1.0 + slotF(i, LB_LFX_TWIST_TIGHT) * 2.0)) * 1.5;
        u = rot2(ang) * v;
    }
    if (ksOn(KF_CURL) && cur != 0.0) { // curl of the stream function sin(a) sin(b) (+ a turbulent octave): no sources
        vec2 v = u;
        float sc = max(slotF(i, LB_LFX_CURL_SCALE), 0.5) * 0.6, ch = slotF(i, LB_LFX_CURL_CHAOS);
        vec2 q = v * sc;
        vec2 ab = vec2(q.x + t * 0.3, q.y * 1.3 - t * 0.2);
        vec2 sa = sin(ab), ca = cos(ab);
        vec2 curl = vec2(1.3 * sa.x * ca.y, -ca.x * sa.y);
        vec2 q2 = mat2(1.7, -1.1, 1.1, 1.7) * q * 1.6 + vec2(t * 0.5, -t * 0.3);
        curl += ch * 1.5 * vec2(sin(q2.x) * cos(q2.y), -cos(q2.x) * sin(q2.y));
        u = v + cur * 0.25 * curl;
    }
    if (ksOn(KF_GLASS) && gla != 0.0) { // rippled glass
        vec2 v = u;
        float gs = max(slotF(i, LB_LFX_GLASS_SCALE), 0.5) * 0.7, gc = slotF(i, LB_LFX_GLASS_CHAOS);
        vec2 g = sin(v.yx * gs * vec2(1.7, 1.9) + sin(v * gs * vec2(1.3, 1.1) + vec2(t * 0.2, -t * 0.15)) * 1.5);
        g += gc * sin(v.yx * gs * vec2(5.3, 4.7) + v * gs * vec2(2.1, -1.9));
        u = v + gla * 0.08 * g;
    }
    if (ksOn(KF_RIPPLE) && rip != 0.0) { // concentric rings from the centre, wobbling with chaos
        vec2 v = u;
        float rr = length(v);
        float rings = max(slotF(i, LB_LFX_RIPPLE_RINGS), 1.0), rc = slotF(i, LB_LFX_RIPPLE_CHAOS);
        float wob = rc * 0.08 * sin(v.x * 5.0 + v.y * 3.0 + t * 0.7);
        u = v + (v / max(rr, 1e-4)) * rip * 0.04 * sin((rr + wob) * rings * TAU - t * 3.0);
    }
    return u;
}

// ---- fractal tessellation ------------------------------------------------------
// The layer laid out on an escape-time fractal. Each point, in units of
// 1.25 SCALE world units, is iterated by the transform chain the fractal lab
// draws (z <- post(rot(pre(z))^POWER) + c, c the point or, in Julia mode, C),
// and its orbit decides, by the object type, how the layer is drawn there:
//   Field  the pattern's value shaded by the orbit's view
//   Warp   the point pushed along the direction its orbit leaves in
//   Tile   the plane cut into cells by that direction and the escape bands,
//          each cell showing the pattern turned and moved on its own
//   Fuse   the layer kept to filigree and objects, MIX blending the two:
//          the filigree is WIDTH thick, along the escape bands (which crowd
//          toward the set's edge; CENTER shifts them) and where the orbits
//          pass the line x = CENTER; the objects are where the orbits come
//          within OBJ SZ / 2 of the point (CENTER, 0)
// The views: Location (escape bands, dark inside the set), Direction (the
// orbit's last step), Size (its smallest modulus), Shape (its closest pass
// by the axes), Composite (the bands cut across by the direction, and the
// inside by shape and size). QUANT steps the view and the fuse
// into that many levels, the warp into that many directions, and sets the
// number of cells (8 below 0.5).
struct FtOrbit {
    float mu;     // smooth escape count (the step cap inside the set)
    bool  inside; // the orbit never escaped
    vec2  z;      // where it ended
    float minMod; // its smallest modulus
    float cross;  // its closest pass by the axes
    float line;   // its closest pass by the line x = CENTER
    float point;  // its closest pass by the point (CENTER, 0)
};

FtOrbit ftOrbit(int i, vec2 w) {
    float pw = clamp(slotF(i, LB_FL_POWER), 1.0, 8.0);
    mat2 R = rot2(slotF(i, LB_FL_ROTATION));
    int flags = slotI(i, LB_FL_FOLD_BITS);
    bool julia = slotI(i, LB_FL_JULIA_MODE) != 0;
    float fc = slotF(i, LB_FUSE_CENTER);
    vec2 c = w / (1.25 * clamp(slotF(i, LB_FT_SCALE), 0.1, 10.0));
    if (!julia) c.x -= 0.5 / max(pw - 1.0, 0.5);
    vec2 z = julia ? c : vec2(0.0);
    vec2 k = julia ? vec2(slotF(i, LB_FL_JULIA_REAL), slotF(i, LB_FL_JULIA_IMAG)) : c;
    FtOrbit O;
    O.inside = true;
    O.minMod = 1e9;
    O.cross = 1e9;
    O.line = 1e9;
    O.point = 1e9;
    float n = 0.0;
    for (int j = 0; j < 24; ++j) {
        if ((flags & 1) != 0) z.x = abs(z.x);
        if ((flags & 2) != 0) z.y = abs(z.y);
        if ((flags & 4) != 0) z.y = -z.y;
        if ((flags & 8) != 0) z = z.yx;
        z = R * z;
        z = pw == 2.0 ? cmul(z, z) : cpow(z, pw);
        if ((flags & 16) != 0) z.x = abs(z.x);
        if ((flags & 32) != 0) z.y = abs(z.y);
        if ((flags & 64) != 0) z.y = -z.y;
        if ((flags & 128) != 0) z = z.yx;
        z += k;
        n += 1.0;
        O.minMod = min(O.minMod, length(z));
        O.cross = min(O.cross, min(abs(z.x), abs(z.y)));
        O.line = min(O.line, abs(z.x - fc));
        O.point = min(O.point, length(z - vec2(fc, 0.0)));
        if (dot(z, z) > 256.0) { O.inside = false; break; }
    }
    O.z = z;
    O.mu = O.inside ? 24.0 : n + 1.0 - log(max(log(dot(z, z)) * 0.5, 1e-6)) / log(max(pw, 1.01));
    return O;
}

// f stepped into QUANT levels (smooth below 0.5)
float ftQuant(float f, float q) {
    if (q < 0.5) return f;
    float n = floor(q + 0.5);
    return floor(f * n + 0.5) / n;
}

// the orbit's view, 0..1
float ftView(int view, in FtOrbit O) {
    float ang = atan(O.z.y, O.z.x);
    float loc = O.inside ? 0.0 : 0.5 + 0.5 * cos(O.mu * 0.8);
    float dir = 0.5 + 0.5 * cos(ang);
    float size = exp(-O.minMod);
    float shape = exp(-6.0 * O.cross);
    if (view == 1) return loc;
    if (view == 2) return dir;
    if (view == 3) return size;
    if (view == 4) return shape;
    // the escape bands cut across by the direction (cells like tiles), the
    // set's inside by its orbits' shapes and sizes
    return O.inside ? 0.6 * shape + 0.4 * size : 0.5 + 0.5 * cos(O.mu * 0.8 + ang);
}

// Warp and Tile: where the layer's pattern is read for the point w
vec2 ftPlace(int i, int obj, vec2 w) {
    FtOrbit O = ftOrbit(i, w);
    float q = slotF(i, LB_FT_QUANTIZE);
    float ang = atan(O.z.y, O.z.x);
    if (obj == 1) {
        if (q >= 0.5) {
            float n = floor(q + 0.5);
            ang = floor(ang / TAU * n + 0.5) / n * TAU;
        }
        float amt = O.inside ? 0.15 : 0.3 + 0.15 * cos(O.mu * 0.8);
        return w + 1.25 * clamp(slotF(i, LB_FT_SCALE), 0.1, 10.0) * amt * vec2(cos(ang), sin(ang));
    }
    float cells = q < 0.5 ? 8.0 : floor(q + 0.5);
    float id = O.inside ? cells : mod(floor((ang / TAU + 0.5) * cells) + floor(O.mu), cells);
    vec3 h = hash32(vec2(id * 1.618 + 0.31, cells));
    return rot2(h.x * TAU) * w + (h.yz - 0.5) * 5.0;
}

// Field and Fuse: the pattern's value v at w shaded or cut by the orbit
// (a Fuse cuts through the coverage mask; a direct colour is shaded too)
float ftShade(int i, int ft, vec2 w, float v) {
    FtOrbit O = ftOrbit(i, w);
    float q = slotF(i, LB_FT_QUANTIZE);
    float f = ftView((ft >> 4) & 7, O);
    if (((ft >> 1) & 7) == 3) {
        float wd = max(slotF(i, LB_FUSE_WIDTH), 0.05);
        float band = O.inside ? 1.0 : abs(fract(O.mu * 0.5 + slotF(i, LB_FUSE_CENTER)) - 0.5) * 2.0;
        float fil = max(1.0 - smoothstep(wd * 0.15, wd * 0.15 + 0.1, band), exp(-O.line / (0.1 * wd)));
        float objR = max(slotF(i, LB_FUSE_OBJ_SIZE), 0.0) * 0.5;
        float obj = objR > 0.0 ? 1.0 - smoothstep(objR * 0.8, objR, O.point) : 0.0;
        g_mask *= ftQuant(mix(fil, obj, clamp(slotF(i, LB_FUSE_MIX), 0.0, 1.0)), q);
        f = mix(0.3, 1.0, f);
    } else {
        f = ftQuant(f, q);
    }
    if (g_direct.a >= 0.0) g_direct.rgb *= f;
    return v * f;
}

// true when any coordinate transform beyond offset and rotation is active
bool layerHasWarps(int i, float tiles, float mirrors) {
    if ((ksOn(KF_TILES) && tiles > 1.001) || (ksOn(KF_MIRRORS) && mirrors > 1.5)) return true;
    if (ksGeometry(i) != 0 || ksSymmetry(i) != 0 || ksMobius(i) != 0 || ksFlip(i) != 0) return true;
    if (ksPersp(i) != 0) return true;
    float lfx = (ksOn(KF_SPHERE) ? abs(slotF(i, LB_LFX_SPHERE)) : 0.0) + (ksOn(KF_BARREL) ? abs(slotF(i, LB_LFX_BARREL)) : 0.0)
              + (ksOn(KF_PINCH) ? abs(slotF(i, LB_LFX_PINCH)) : 0.0) + (ksOn(KF_TWIST) ? abs(slotF(i, LB_LFX_TWIST)) : 0.0)
              + (ksOn(KF_CURL) ? abs(slotF(i, LB_LFX_CURL)) : 0.0) + (ksOn(KF_GLASS) ? abs(slotF(i, LB_LFX_GLASS)) : 0.0)
              + (ksOn(KF_RIPPLE) ? abs(slotF(i, LB_LFX_RIPPLE)) : 0.0);
    return lfx > 0.0;
}

// True when the layer's view is the same affine map of the pixel all over
// the screen (no perspective) and the view is not far out in the pattern
// (KF_FAR off): then the CPU has made its parts for this frame (the view
// slots 357..361, patchLayerView) and the pixel needs only a few of them.
// False in the generic programs, which make everything from the uniforms.
bool layerFlat(int i) { return !ksOn(KF_FAR) && ksPersp(i) == 0; }

// Screen pixel -> layer coordinates. phase adds cycles, domRot turns the
// layer (modulation); R is layerTurn(L, domRot), made once for all the
// samples of a layer: the identity for a layer that is not turned (KF_TURN
// off, no Domain modulation), so its coordinates need no turn at all.
mat2 layerTurn(in Layer L, float domRot) {
    if (!ksOn(KF_TURN) && ksModMode(L.idx) != 10) return mat2(1.0);
    return rot2(-(L.rot + domRot));
}
Pat layerCoords(in Layer L, vec2 frag, float phase, float domRot, mat2 R) {
    Pat P;
    int i = L.idx;
    vec2 res = max(uRes, vec2(1.0));
    P.uv = frag / res;
    vec2 ndc = P.uv * 2.0 - 1.0;
    float span = max(uSpan, 1e-30);
    P.q = ndc * vec2(span * uAspect, span);
    P.pxw = 2.0 * span / res.y;
    P.t = uTime;
    P.phase = phase;
    P.sky = false;
    P.fog = 1.0;
    P.df = L.df;
    bool warps = layerHasWarps(i, L.tiles, L.mirrors);
    vec2 world = uCenter + P.q;

    int persp = ksPersp(i);
    if (persp != 0) {
        // ground plane seen from a camera at altitude depth/zoom
        vec2 cam = vec2(slotF(i, LB_CAM_X), slotF(i, LB_CAM_Y));
        vec3 f = vec3(slotF(i, LB_CAM_FWD_X), slotF(i, LB_CAM_FWD_Y), slotF(i, LB_CAM_FWD_Z));
        vec3 r = vec3(slotF(i, LB_CAM_RIGHT_X), slotF(i, LB_CAM_RIGHT_Y), slotF(i, LB_CAM_RIGHT_Z));
        vec3 u = vec3(slotF(i, LB_CAM_UP_X), slotF(i, LB_CAM_UP_Y), slotF(i, LB_CAM_UP_Z));
        float h = max(slotF(i, LB_PERSP_DEPTH), 0.05) / max(uZoom, 1e-6);
        vec2 nd = ndc;
        vec3 dir = normalize(f + nd.x * uAspect * 0.6 * r + nd.y * 0.6 * u);
        int skyMode = slotFI(i, LB_PERSP_SKY);
        float dz = dir.z;
        float tHit;
        if (dz < -1e-4) tHit = h / -dz;
        else if (skyMode == 2) tHit = (h + h + slotF(i, LB_PERSP_GAP)) / max(dz, 1e-4);
        else if (skyMode == 3) tHit = h / 1e-3;
        else if (skyMode == 4) tHit = h / max(abs(dz), 1e-4);
        else { tHit = h / 1e-3; P.sky = true; }
        if (skyMode == 1 && dz >= -1e-4) P.fog = 0.0;
        vec2 hit = cam + tHit * dir.xy;
        P.fog *= exp(-tHit / (h * 60.0));
        world = uCenter + hit;
        P.pxw = 2.0 * span / res.y * max(tHit / h, 1.0);
    }

    float rotA = L.rot + domRot;
    vec2 w = R * (world - L.off);
    P.rad = length(w) * L.df;
    // precise path: keep the large part of the phase apart from the small
    // on-screen offset, using the double-precision reference phases when far out
    vec2 big = R * (uCenter - L.off) * L.df;
    vec2 small = R * P.q * L.df;
    if (ksOn(KF_FAR) && uUseDS == 1 && abs(rotA) < 1e-6 && dot(L.off, L.off) < 1e-12 && max(abs(big.x), abs(big.y)) > 4096.0) {
        big = vec2(uRefPhaseX[i], uRefPhaseY[i]) / TAU;
        float rr = uCenterRadius;
        if (rr > 64.0 * span) {
            float along = dot(uCenterDir, P.q);
            float across2 = max(dot(P.q, P.q) - along * along, 0.0);
            P.rad = uRefPhaseRadial[i] / TAU + (along + across2 / (2.0 * rr)) * L.df;
        }
    } else if (ksOn(KF_FAR) && max(abs(big.x), abs(big.y)) > 65536.0) {
        big = fract(big);
    }
    P.p = big + small;
    P.w = w;
    // the radius from the view slots: world - offset is scale * frag + origin
    // (a turn keeps the length), without the uniforms' divisions
    if (layerFlat(i)) P.rad = length(vec2(slotF(i, LB_VIEW_SCALE_X), slotF(i, LB_VIEW_SCALE_Y)) * frag + vec2(slotF(i, LB_VIEW_ORIGIN_X), slotF(i, LB_VIEW_ORIGIN_Y))) * L.df;

    if (warps) {
        vec2 ww = w;
        ww = applyGeometry(i, ww, L.tiles, P.t);
        ww = applySymmetry(i, ww, L.mirrors, P.t);
#ifdef HAS_DROSTE_COMPLEX
        int mob = ksMobius(i);
        if (mob != 0) {
            vec2 mc = vec2(slotF(i, LB_MOBIUS_CENTER_X), slotF(i, LB_MOBIUS_CENTER_Y));
            vec2 z = ww - mc;
            float ph = slotF(i, LB_MOBIUS_PHASE) + slotF(i, LB_MOBIUS_SPEED) * P.t;
            vec2 zm = conformalMap(mob, z, slotF(i, LB_MOBIUS_STRENGTH), ph);
            float rad = slotF(i, LB_MOBIUS_RADIUS);
            if (rad > 0.0) zm = mix(z, zm, exp(-pow(length(z) / rad, 2.0 / max(slotF(i, LB_MOBIUS_FALLOFF), 0.1))));
            ww = zm + mc;
        }
#endif
        ww = applyCellWarps(i, ww / 2.5, P.t) * 2.5;
        P.w = ww;
        P.p = ww * L.df;
        P.rad = length(ww) * L.df;
    }
    int ft = ksFt(i);
    if ((ft & 1) != 0 && (((ft >> 1) & 7) == 1 || ((ft >> 1) & 7) == 2)) { // fractal tessellation: Warp, Tile
        P.w = ftPlace(i, (ft >> 1) & 7, P.w);
        P.p = P.w * L.df;
        P.rad = length(P.w) * L.df;
    }
    P.px = P.pxw * abs(L.df);
    return P;
}

// ---- wave shaping -------------------------------------------------------------
// base waveform of a phase in cycles, in -1..1: trace shape 0 sine, 2 triangle,
// 3 square, 4 saw, 5 pulse, 99 custom
float waveShape(int shape, float ph) {
    float f = fract(ph);
    if (shape == 2) return 1.0 - 4.0 * abs(f - 0.5);
    if (shape == 3) return f < 0.5 ? 1.0 : -1.0;
    if (shape == 4) return 2.0 * f - 1.0;
    if (shape == 5) return f < 0.15 ? 1.0 : -1.0;
    float c = cos(ph * TAU);
    if (shape == 99) c = customWave(f);
    return c;
}

// the layer's wave: its trace shape, or the overtone chain when it is on
float layerWave(in Layer L, float ph, float t) {
    int i = L.idx;
    int shape = ksWaveShape(i);
    int ot = slotI(i, LB_OVERTONE_BITS);
    float res = waveShape(shape, ph);
    if (ksOn(KF_OVERTONES) && (ot & 1) != 0) {
        float phz = ph;
        int nh = max((ot >> 1) & 15, 1);
        int otShape = ot >> 5;
        float spread = max(slotF(i, LB_OT_SPREAD), 0.1), decay = slotF(i, LB_OT_DECAY), purity = slotF(i, LB_OT_PURITY);
        float speed = slotF(i, LB_OT_SPEED), softn = slotF(i, LB_OT_SOFTNESS);
        float s = 0.0, norm = 0.0;
        for (int k = 1; k <= nh; ++k) {
            float fk = float(k);
            float harm = 1.0 + (fk - 1.0) * spread;
            float a = exp(-decay * (fk - 1.0)) * (1.0 - softn * (fk - 1.0) / 16.0);
            // spectral: the bands drive the harmonics, bass the low ones, highs the top
            if (otShape == 1) a *= 0.2 + 2.0 * mix(mix(iAudioEnvs.x, iAudioEnvs.y, saturate(fk / 6.0)), iAudioEnvs.z, saturate((fk - 6.0) / 10.0));
            s += a * cos(TAU * phz * harm + t * speed * (fk - 1.0) * 0.7);
            norm += abs(a);
        }
        float o = tanh(1.5 * s / max(norm, 1e-3)) / tanh(1.5);
        res = mix(o, cos(phz * TAU), purity);
    }
    return res;
}

// amplitude: below 1 it fades the wave, above 1 it drives it into saturation
float ampShape(float w, float amp) {
    amp = max(amp, 0.0);
    if (amp <= 1.0) return (0.5 + 0.5 * w) * amp;
    return clamp(0.5 + 0.5 * w * amp, 0.0, 1.0);
}

// trace row: draw the wave as a field, a trace line or contour lines
// (s = signed coordinate across the trace in cycles, w = wave value -1..1)
float traceValue(in Layer L, in Pat P, float w, float across) {
    int mode = ksTraceMode(L.idx);
    float res = ampShape(w, L.amp);
    int tfill = slotI(L.idx, LB_TRACE_FILL);
    float stroke = max(L.stroke, 0.001), soft = max(L.soft, 0.001);
    float space = max(L.spacing, 0.001);
    if (mode == 1) { // trace: the wave drawn as a line y = amp * w
        float y = across;
        if (slotI(L.idx, LB_TRACE_REPEAT) != 0) y = (fract(y / (space * 5.0) + 0.5) - 0.5) * space * 5.0;
        float d = y - 0.5 * L.amp * w;
        float aa = max(P.px, 1e-4);
        float line = lineMask(d, stroke * 0.5, soft * 0.1 + aa);
        float f = 0.0;
        if (tfill == 1) f = step(0.0, d);
        else if (tfill == 2) f = step(d, 0.0);
        else if (tfill == 3) f = step(0.5, fract(d / (space * 2.0)));
        res = max(line, 0.35 * f);
    }
    if (mode == 2) { // contour: iso-lines of the wave every SPACE
        float ww = w;
        float lv = (0.5 + 0.5 * ww) / space;
        float d = (fract(lv + 0.5) - 0.5) * space;
        float gw = max(fwidth(ww) * 0.5, 1e-4);
        float half_ = stroke * gw * 20.0;
        float line = 1.0 - smoothstep(half_, half_ + soft * gw * 10.0 + gw, abs(d));
        // lines closer together than the pixels can show fade to their average cover
        float resolve = clamp(space / (gw * 6.0) - 0.5, 0.0, 1.0);
        line = mix(clamp((2.0 * half_ + gw) / space, 0.0, 1.0), line, resolve);
        float f = 0.0;
        if (tfill == 3) f = 0.3 * step(0.5, fract(lv * 0.5));
        else if (tfill == 1) f = 0.3 * (0.5 + 0.5 * ww);
        else if (tfill == 2) f = 0.3 * (0.5 - 0.5 * ww);
        res = max(line, f);
    }
    return res;
}

// fill off: draw iso-lines of a 0..1 field instead of the field itself
float outlineOf(float v, in Layer L, float levels) {
    float g = max(fwidth(v), 1e-4);
    float d = abs(fract(v * levels + 0.5) - 0.5) / levels;
    float wdt = g * (1.0 + L.stroke * 20.0);
    float line = 1.0 - smoothstep(wdt, wdt + g * 1.5, d);
    // lines closer together than the pixels can show fade to their average cover
    float resolve = clamp(1.0 / (levels * g * 6.0) - 0.5, 0.0, 1.0);
    return mix(clamp(2.0 * wdt * levels, 0.0, 1.0) * 0.5, line, resolve);
}

// ---- colour pipeline ---------------------------------------------------------------
vec3 skinColor(in Layer L, in Pat P, out float skinA) {
    int i = L.idx;
    float sc = max(slotF(i, LB_SKIN_SCALE), 0.01);
    vec2 uv = rot2(-slotF(i, LB_SKIN_ROTATION)) * (P.w / (5.0 * sc)) + 0.5 - vec2(slotF(i, LB_SKIN_OFF_X), slotF(i, LB_SKIN_OFF_Y)) * 0.2;
    int wrap = slotFI(i, LB_SKIN_WRAP);
    if (wrap == 1) uv = clamp(uv, 0.0, 1.0);
    else if (wrap == 2) uv = 1.0 - abs(1.0 - mod(uv, 2.0));
    else uv = fract(uv);
    vec4 c;
    int k = clamp(L.skin, 0, 3);
    if (slotFI(i, LB_SKIN_FILTER) == 1) {
        vec2 ts = vec2(textureSize(uSkinTextures[0], 0));
        if (k == 1) ts = vec2(textureSize(uSkinTextures[1], 0));
        else if (k == 2) ts = vec2(textureSize(uSkinTextures[2], 0));
        else if (k == 3) ts = vec2(textureSize(uSkinTextures[3], 0));
        uv = (floor(uv * ts) + 0.5) / ts;
    }
    if (k == 0) c = texture(uSkinTextures[0], uv);
    else if (k == 1) c = texture(uSkinTextures[1], uv);
    else if (k == 2) c = texture(uSkinTextures[2], uv);
    else c = texture(uSkinTextures[3], uv);
    skinA = c.a;
    return c.rgb;
}

// The layer's plain colour, mix(c1, c2, gradient mix), times the frame's
// gain: a specialised program reads it as the CPU makes it once a frame
// (slots 363, 370, 371, patchLayerView), 3 values in place of 8; the family
// programs make it from the block and the uniform.
vec3 layerColour(in Layer L) {
#ifdef KS_SPEC
    return vec3(slotF(L.idx, LB_COLOUR_R), slotF(L.idx, LB_COLOUR_G), slotF(L.idx, LB_COLOUR_B));
#else
    return mix(L.c1, L.c2, L.gmix) * max(uGain, 0.0);
#endif
}

// The layer's colour, times the frame's gain, and coverage for pattern value v.
void shadeLayer(in Layer L, in Pat P, float v, vec2 frag, out vec3 col, out float cov) {
    float alpha = L.alpha;
    bool hasPal = layerHasPalette(L.idx);
    bool hasSkin = L.skin >= 0;
    float pos = v;
    float cyc = ksOn(KF_CYCLE) ? L.palCycle * P.t * 0.2 : 0.0;
    if (L.palMode == 2) {
        float s = g_span;
        if (L.palSpiral) {
            float ang = atan(P.p.y, P.p.x) / TAU;
            s = ang + length(P.p) * L.palRot * 2.0;
        } else if (L.palRot != 0.0 || L.palRotLock) {
            float a = L.palRot * TAU + (L.palRotLock ? 0.0 : -L.rot);
            s = dot(P.p, vec2(cos(a), sin(a)));
        }
        float sp = s / max(L.palSpan, 1e-4);
        pos = sp + v * 0.35;
        float ramp = fract(sp);
        if (L.alphaSoft) ramp = smoothstep(0.0, 1.0, ramp);
        alpha = mix(L.alpha, L.alpha2, ramp);
    }
    pos += cyc;
    if (L.palDither) pos += (hash12(frag + fract(P.t) * 61.0) - 0.5) * (3.0 / 255.0);
    float skinA = 1.0;
    float gain = max(uGain, 0.0);
    col = layerColour(L);
    if (L.useGrad) col = mix(L.c1, L.c2, mix(clamp(L.palMode == 2 ? palFold(pos) : palFold(v + cyc), 0.0, 1.0), 1.0, L.gmix)) * gain;
    if (hasPal && !hasSkin) col = paletteAt(L.pal, palFold(pos)) * gain;
    if (hasSkin) {
        Pat Pk = P;
        col = skinColor(L, Pk, skinA) * gain;
    }
    bool fillAll = L.palMode == 1 || (L.fill != 0 && (hasPal || hasSkin));
    if (fillAll) {
        cov = alpha;
        if (!hasPal && !hasSkin) col *= v;
    } else {
        cov = v * alpha;
    }
    cov *= skinA;
}

// inverse-luminance glow: lifts dim parts of the layer toward its colour
vec3 inverseGlow(vec3 c, float g) {
    if (g < 0.001) return c;
    float l = max(max(c.r, c.g), c.b);
    if (l <= 1e-5) return c;
    float nl = pow(min(l, 1.0), 1.0 / (1.0 + g));
    return c * (nl / l);
}

// ---- family entry points (each family file defines these) ------------------------------
// familyValue: the pattern value 0..1 of the layer at P; may set g_direct and g_span.
float familyValue(in Layer L, in Pat P);

// ---- type 45 "vector field": the field itself, shared by the LIC program
// (styles Flow, Silk, Fur, and the field pass) and the main program (styles
// Radial, Hair, Advect). Layer space, world units; FREQ 5 is 1:1. ----
// kinds: 0 dipole, 1 quadrupole, 2 vortex, 3 curl noise, 4 sink/source, and
// slices of the Lorenz, Roessler and Thomas flows; CLOSE spaces the sources,
// CHAOS (softness, except in the Hair style) stirs the field, WIND blows
// along the layer's direction.
// What the field's kind and time fix for every point (the streamline loops
// of the LIC styles take it once per pixel): the sources' places (point
// charges; the counter-vortex in c[0]), the slow drifts of the flows, and
// the settings.
struct VfSources {
    vec2 c[4];
    int kind;
    float close, sep, chaos, wind;
};

VfSources vfSources(int i, float t) {
    VfSources S;
    S.kind = clamp(ksFieldKind(i), 0, 7);
    float close = slotF(i, LB_SHAPE_SKEW);
    S.close = close < 0.01 ? 1.0 : close;
    S.sep = 0.35 * S.close;
    float style = slotF(i, LB_SHAPE_INNER);
    S.chaos = style > 2.5 && style <= 3.5 ? 0.0 : slotF(i, LB_SOFTNESS);
    S.wind = slotF(i, LB_SHAPE_SQUISH);
    int kind = S.kind;
    for (int k = 0; k < 4; ++k) S.c[k] = vec2(0.0);
    if (kind == 0 || kind == 1 || kind == 4) { // point charges, turning slowly
        int nq = kind == 0 ? 2 : (kind == 1 ? 4 : 3);
        for (int k = 0; k < 4; ++k) {
            if (k >= nq) break;
            float fk = float(k);
            float a = TAU * fk / float(nq) + t * 0.05;
            S.c[k] = S.sep * (kind == 4 ? 1.2 : 1.0) * vec2(cos(a), sin(a));
        }
    } else if (kind == 2) {
        S.c[0] = S.sep * 2.2 * vec2(cos(t * 0.07), sin(t * 0.07));
    } else if (kind == 6) {
        S.c[0].x = 0.3 * (1.0 + 0.3 * sin(t * 0.2));
    } else if (kind == 7) {
        S.c[0].x = 0.3 * sin(t * 0.1);
    }
    return S;
}

vec2 vfFieldOf(in VfSources S, vec2 p, float t) {
    int kind = S.kind;
    float close = S.close, sep = S.sep;
    vec2 v = vec2(0.0);
    if (kind == 0 || kind == 1 || kind == 4) { // point charges
        int nq = kind == 0 ? 2 : (kind == 1 ? 4 : 3);
        for (int k = 0; k < 4; ++k) {
            if (k >= nq) break;
            vec2 d = p - S.c[k];
            float q = kind == 4 ? (k == 0 ? -2.0 : 1.0) : ((k & 1) == 0 ? 1.0 : -1.0);
            v += q * d / (dot(d, d) + 0.004 * close);
        }
        if (kind == 4) v += 0.6 * vec2(-p.y, p.x) / (dot(p, p) + sep * sep); // the sink swirls
    } else if (kind == 2) { // vortex with a core of radius CLOSE, and a weak counter-vortex
        vec2 d2 = p - S.c[0];
        v = vec2(-p.y, p.x) / (dot(p, p) + sep * sep * 0.3) - 0.35 * vec2(-d2.y, d2.x) / (dot(d2, d2) + sep * sep * 0.3);
    } else if (kind == 3) { // curl noise at the scale CLOSE
        v = curlNoise(p / max(sep * 1.5, 0.05) + vec2(t * 0.04, -t * 0.03)) * 0.6;
    } else if (kind == 5) { // Lorenz, in the plane through both of its foci
        // (u along x = y, w = z): du = u (rho - 1 - w) / 2, dw = u^2 / 2 - beta w
        vec2 x = p / max(sep, 0.05) * 6.0 + vec2(0.0, 25.0);
        v = vec2(x.x * (27.0 - x.y) * 0.5, 0.5 * x.x * x.x - 2.6667 * x.y) * 0.02;
    } else if (kind == 6) { // Roessler, near its spiral plane
        vec2 x = p / max(sep, 0.05) * 3.0;
        v = vec2(-x.y - S.c[0].x, x.x + 0.2 * x.y) * 0.15;
    } else { // Thomas, the slice z = x
        vec2 x = p / max(sep, 0.05) * 2.5;
        float b = 0.208;
        v = vec2(sin(x.y) - b * x.x, sin(x.x + S.c[0].x) - b * x.y) * 0.5;
    }
    float sp = length(v);
    if (ksOn(KF_CHAOS) && S.chaos > 0.0) v += S.chaos * 0.25 * (sp + 0.3) * curlNoise(p * 1.3 + vec2(t * 0.15, t * 0.11));
    v += S.wind * 0.15 * vec2(1.0, 0.0);          // wind, along the layer's direction
    return v;
}

vec2 vfField(int i, vec2 p, float t) { return vfFieldOf(vfSources(i, t), p, t); }

// world units of one field unit
float vfUnit(in Layer L) { return 5.0 / max(abs(L.freq), 1e-4); }

#ifdef HAS_PATTERN_TYPES
// ---- base pattern types (0, 10..14, 32) -------------------------------------------------

float radialMetric(int metric, vec2 p) {
    vec2 a = abs(p);
    if (metric == 1) return max(a.x, a.y);
    if (metric == 2) return (a.x + a.y) * 0.7071;
    if (metric == 3) { float r = length(p); float n = 2.0 + r / 30.0 * 8.0; return pow(pow(a.x, n) + pow(a.y, n), 1.0 / n); }
    return length(p);
}

// Fill off for the rings: one line along every crest (d = distance to it in
// cycles, q = cycles per pixel), a little wider with STROKE, at least about a
// pixel across but never wider than a quarter of the ring spacing, box-filtered
// over the pixel; rings closer than the pixels can show settle to the lines'
// mean cover, so dense rings give an even tone instead of moire.
float ringLines(float d, float q, float stroke) {
    float hw = min(max(0.04 + 0.6 * max(stroke, 0.0), 0.6 * q), 0.12);
    float dd = abs(d);
    float cover = clamp((min(dd + 0.5 * q, hw) - max(dd - 0.5 * q, -hw)) / q, 0.0, 1.0);
    return mix(cover, 2.0 * hw, smoothstep(0.35, 0.7, q));
}

// types 10 "sine" and 11 "radial", evaluated by one wave kernel:
// 10: plane waves along the layer's direction, scrolling slowly; SIZE below 0.5
//     narrows the crests;
// 11: concentric rings travelling outward with a kernel (sine, Gauss, Mitchell,
//     cubic, square, saw), a metric (circle, square, diamond, squircle), angular
//     cuts (SEGS) and a per-band spin (SPIN)
float patWaves(in Layer L, in Pat P) {
    int i = L.idx;
    bool radial = L.type == LT_RADIAL;
    int metric = ksMetric(i);
    float r = metric == 0 ? P.rad : radialMetric(metric, P.p);
    float coord = radial ? r : P.p.x;
    float ph = coord + P.phase - P.t * (radial ? 0.25 : 0.15);
    g_span = coord;
    int kernel = radial ? L.shapeVariant : 0;
    float d = fract(ph + 0.5) - 0.5; // distance to the nearest crest in cycles
    float w;
    if (kernel == 1) w = 2.0 * exp(-d * d * 40.0) - 1.0;
    else if (kernel == 2) {
        float x = abs(d) * 5.0;
        float k = x < 1.0 ? (7.0 * x * x * x - 12.0 * x * x + 5.33) / 6.0 : (x < 2.0 ? (-2.33 * x * x * x + 12.0 * x * x - 20.0 * x + 10.67) / 6.0 : 0.0);
        w = clamp(k * 1.6 - 0.25, -1.0, 1.0);
    } else if (kernel == 3) { float x = clamp(abs(d) * 2.0, 0.0, 1.0); w = 2.0 * (1.0 - x * x * (3.0 - 2.0 * x)) - 1.0; }
    else if (kernel == 4) w = abs(d) < 0.25 ? 1.0 : -1.0;
    else if (kernel == 5) w = 2.0 * fract(ph) - 1.0;
    else w = layerWave(L, ph, P.t);
    // filled crests closer than the pixels can show fade to their mean (a box
    // filter of the pixel's footprint), so fine waves never beat into moire;
    // outlines fade by their own rule
    float q = max(P.px, 1e-4);
    // (with a flat view every pixel has the same footprint: the CPU makes the
    // gain once a frame, slot 361)
    if (L.fill != 0) w *= layerFlat(i) ? slotF(i, LB_VIEW_WAVE_GAIN) : (q < 1.0 ? clamp(sin(PI * q) / (PI * q), 0.0, 1.0) : 0.0);
    // SIZE below 0.49 narrows the sine's crests: the exponent is in slot 362
    // (0 otherwise, KF_NARROW)
    float narrow = slotF(i, LB_WAVE_NARROW);
    if (ksOn(KF_NARROW) && !radial && narrow != 0.0) w = 1.0 - 2.0 * pow(0.5 - 0.5 * w, narrow);
    float v = traceValue(L, P, w, radial ? r : P.p.y);
    if (L.fill == 0 && ksTraceMode(i) == 0) v = ampShape(1.0, L.amp) * (radial ? ringLines(d, q, L.stroke) : outlineOf(0.5 + 0.5 * w, L, 1.0));
    float segs = radial ? L.shapeSkew : 0.0;
    float spin = L.shapeSquish;
    // angular cuts of constant width (none below 0.005); each ring band may
    // spin at its own rate
    if (!(ksOn(KF_SKEW) && segs >= 0.005)) return v;
    float band = floor(ph);
    float ang = atan(P.p.y, P.p.x);
    if (spin > 0.0) ang += P.t * spin * (hash11(band * 1.37 + 0.5) * 0.8 + 0.2) * (mod(band, 2.0) < 0.5 ? 1.0 : -1.0);
    float n = max(floor(segs), 1.0);
    float dd = abs(fract(ang * n / TAU) - 0.5) * TAU / n * max(r, 1e-3);
    float cut = smoothstep(0.03, 0.06 + P.px, dd);
    float strength = segs < 0.005 ? 0.0 : min(segs, 1.0);
    return v * mix(1.0, cut, strength);
}

// type 12: drifting gradient-noise field (fill off: its contour lines);
// each octave drifts its own way, so the field keeps evolving

// one octave of the field, then the next octave's cell, drift and weight:
// octave k drifts along the angle 2.3 k at the speed 1 + 0.6 k (the
// direction is turned by 2.3 radians an octave instead of evaluating cos
// and sin of it in every pixel)
void noiseOctave(inout float n, inout float a, inout float norm, inout float cellPx, inout vec2 q,
                 inout vec2 drift, inout float speed) {
    float keep = 1.0 - smoothstep(0.25, 0.5, cellPx);
    n += a * keep * gnoise(q + drift * speed);
    norm += a; a *= 0.5; cellPx *= 2.0; q = mat2(1.6, 1.2, -1.2, 1.6) * q + 3.1;
    drift = mat2(-0.66627602, 0.74570521, -0.74570521, -0.66627602) * drift; speed += 0.6;
}

float patNoise(in Layer L, in Pat P) {
    // Band-limited: the broadest cell never gets smaller than about four
    // pixels (32 for contour lines, six to a cell), so a finer frequency
    // becomes a fine texture, not per-pixel grain; each finer octave fades
    // out before its cells reach two pixels.
    // A frequency at (or near) home would freeze the field into one flat
    // tone; it keeps at least 0.3 cycles per world unit, a broad swell.
    const float NOISE_MIN_DF = 0.3;
    bool broad = abs(P.df) < NOISE_MIN_DF;
    vec2 pp = broad ? P.w * (P.df < 0.0 ? -NOISE_MIN_DF : NOISE_MIN_DF) : P.p;
    float cellPx = max((broad ? P.pxw * NOISE_MIN_DF : P.px) * 0.5, 1e-9); // noise cells per pixel
    float shrink = min(1.0, (L.fill == 0 ? 1.0 / 32.0 : 0.25) / cellPx);
    cellPx *= shrink;
    vec2 p = (pp * 0.5 + vec2(P.phase, 0.0)) * shrink;
    float t = P.t * 0.12;
    // 3 to 7 octaves by the size, 2 for contour lines (they keep the broad
    // structure clean): the CPU counts them into slot 354
    int oct = clamp(ksLevels(L.idx), 2, 7);
    p += 0.35 * sinPoly(vec2(p.y * 0.9 + t * 1.3, p.x * 0.8 - t * 1.1));
    float n = 0.0, a = 0.5, norm = 0.0;
    vec2 q = p;
    vec2 drift = vec2(t, 0.0);
    float speed = 1.0;
#ifdef LEVELS_FIXED
    // a constant count: the octaves written out, so that their weights,
    // drifts and matrices fold (a loop with this body is too big for the
    // compiler to unroll, and a loop costs the renderer more than its body)
    noiseOctave(n, a, norm, cellPx, q, drift, speed);
    noiseOctave(n, a, norm, cellPx, q, drift, speed);
    if (oct > 2) noiseOctave(n, a, norm, cellPx, q, drift, speed);
    if (oct > 3) noiseOctave(n, a, norm, cellPx, q, drift, speed);
    if (oct > 4) noiseOctave(n, a, norm, cellPx, q, drift, speed);
    if (oct > 5) noiseOctave(n, a, norm, cellPx, q, drift, speed);
    if (oct > 6) noiseOctave(n, a, norm, cellPx, q, drift, speed);
#else
    for (int k = 0; k < oct; ++k) noiseOctave(n, a, norm, cellPx, q, drift, speed);
#endif
    n /= norm;
    g_span = n * 4.0 + p.x * 0.1;
    float w = clamp(n * 1.7, -1.0, 1.0);
    if (L.fill == 0) return ampShape(1.0, L.amp) * outlineOf(0.5 + 0.5 * w, L, 6.0);
    return ampShape(w, L.amp);
}

// type 13: Voronoi cells with wandering seeds
// A seed's place in its cell depends only on the cell and the time, so the
// samples a gradient blend (Fusion) takes a pixel or so apart share the 3x3
// block of seeds the first sample found: a later sample with the same time
// keeps the seeds of that block that lie in its own block and computes only
// the 0, 3 or 5 it adds (all 9 when it lies further away). Nearest and second
// nearest come out bit for bit as with all 9 computed afresh.
vec2  g_cellSeed[9];        // the seeds' offsets inside their cells, block of g_cellBase
vec2  g_cellBase = vec2(0.0);
float g_cellT = 0.0;
bool  g_cellHave = false;   // the block above holds the seeds at time g_cellT

// one neighbour of a block, updating nearest (f1, best) and second nearest (f2)
void cellsVisit(vec2 ip, vec2 g, vec2 o, vec2 fp, bool use, inout float f1, inout float f2, inout vec2 best) {
    vec2 d = g + o - fp;
    float dd = use ? dot(d, d) : 8.0;
    // written as selects (an if costs a masked store of every variable it assigns)
    bool nearer = dd < f1;
    f2 = nearer ? f1 : min(f2, dd);
    best = nearer ? ip + g : best;
    f1 = min(f1, dd);
}

float patCellular(in Layer L, in Pat P) {
    vec2 p = P.p * 0.35 + vec2(P.phase, 0.0);
    vec2 ip = floor(p), fp = fract(p);
    float f1 = 8.0, f2 = 8.0;
    vec2 best = vec2(0.0);
    // the shared block, seen from this block (exact: small integers)
    vec2 s = g_cellBase - ip;
    bool reuse = g_cellHave && P.t == g_cellT && all(lessThanEqual(abs(s), vec2(1.0)));
    // the shared seeds that lie in this block (no hash, no sin: cheap enough
    // to run without an if around it; the constant bound unrolls it)
    for (int k = 0; k < 9; ++k) {
        vec2 g = vec2(float(k % 3) - 1.0, float(k / 3) - 1.0) + s;
        cellsVisit(ip, g, g_cellSeed[k], fp, reuse && all(lessThanEqual(abs(g), vec2(1.0))), f1, f2, best);
    }
    // the seeds still missing: the new column (dx) and row (dy), or all 9
    float dx = reuse ? -s.x : 0.0, dy = reuse ? -s.y : 0.0;
    float nCol = dx != 0.0 ? 3.0 : 0.0;
    int n = reuse ? int(nCol) + (dy != 0.0 ? (dx != 0.0 ? 2 : 3) : 0) : 9;
    // a specialised program bounds the loop by a constant: unrolled, its
    // steps need no run-time test each (llvmpipe masks every variable a
    // tested step assigns); the family program keeps one compiled loop
#ifdef KS_SPEC
    for (int j = 0; j < min(n, 9); ++j) {
#else
    for (int j = 0; j < min(n, NEIGHBOURS9); ++j) {
#endif
        // neighbour j (k % 3 - 1, k / 3 - 1 of a whole block), in float
        // arithmetic (exact for these small integers, and cheaper than
        // integer division)
        float fj = float(j), row = floor((fj + 0.5) * (1.0 / 3.0));
        vec2 g = vec2(fj - 3.0 * row - 1.0, row - 1.0);
        if (reuse) {
            float jj = fj - nCol;
            g = fj < nCol ? vec2(dx, fj - 1.0) : vec2(jj - 1.0 + (dx < 0.0 ? 1.0 : 0.0), dy);
        }
        vec2 h = hash22(ip + g);
        vec2 o = 0.5 + 0.4 * sinPoly(P.t * (0.3 + 0.4 * h) + TAU * h);
        if (!reuse) g_cellSeed[j] = o;
        cellsVisit(ip, g, o, fp, true, f1, f2, best);
    }
    if (!reuse) { g_cellBase = ip; g_cellT = P.t; g_cellHave = true; }
    f1 = sqrt(f1); f2 = sqrt(f2);
    float id = hash12(best);
    g_span = id * 5.0 + best.x * 0.3;
    float edge = f2 - f1;
    if (L.fill == 0) {
        float wdt = 0.03 + L.stroke * 0.5 + P.px * 0.35;
        return ampShape(1.0, L.amp) * (1.0 - smoothstep(wdt, wdt + 0.02 + P.px * 0.35, edge));
    }
    float body = (1.0 - 0.85 * f1) * (0.55 + 0.45 * id) * smoothstep(0.0, 0.08 + P.px * 0.35, edge);
    return ampShape(body * 2.0 - 1.0, L.amp);
}

// type 14: stacked bit planes of the cell coordinates, flipping over time
// one bit plane k, then the next plane's weight and scale
void binaryLevel(int k, in Pat P, vec2 p, float morph, float phase, inout float v, inout float norm, inout float a,
                 inout float scale) {
    vec2 q = p * scale;
    vec2 c = floor(q);
    ivec2 ic = ivec2(c);
    float flip = floor(P.t * 0.35 * (1.0 + float(k) * 0.3) + phase * 8.0 + 0.07 * (c.x + c.y));
    int b = ((ic.x ^ ic.y) + int(flip)) & 1;
    vec2 f = fract(q) - 0.5;
    float rr = morph * 0.5;
    vec2 dq = max(abs(f) - (0.5 - rr) * 0.92, 0.0);
    float inside = 1.0 - smoothstep(rr * 0.92 - 0.02, rr * 0.92 + 0.02 + P.px * scale, length(dq));
    v += a * float(b) * inside;
    norm += a;
    a *= 0.6;
    scale *= 2.0;
}

float patBinary(in Layer L, in Pat P) {
    // 1 to 8 planes (the iterations): the CPU clamps them into slot 354
    int depth = clamp(ksLevels(L.idx), 1, 8);
    float morph = clamp(L.shapeSquish, 0.0, 1.0);
    float phase = L.shapeSkew;
    vec2 p = P.p * 0.25 + vec2(P.phase, 0.0);
    float v = 0.0, norm = 0.0, a = 1.0;
    float scale = 1.0;
#ifdef LEVELS_FIXED
    // a constant count: the planes written out (as the noise's octaves)
    binaryLevel(0, P, p, morph, phase, v, norm, a, scale);
    if (depth > 1) binaryLevel(1, P, p, morph, phase, v, norm, a, scale);
    if (depth > 2) binaryLevel(2, P, p, morph, phase, v, norm, a, scale);
    if (depth > 3) binaryLevel(3, P, p, morph, phase, v, norm, a, scale);
    if (depth > 4) binaryLevel(4, P, p, morph, phase, v, norm, a, scale);
    if (depth > 5) binaryLevel(5, P, p, morph, phase, v, norm, a, scale);
    if (depth > 6) binaryLevel(6, P, p, morph, phase, v, norm, a, scale);
    if (depth > 7) binaryLevel(7, P, p, morph, phase, v, norm, a, scale);
#else
    for (int k = 0; k < depth; ++k) binaryLevel(k, P, p, morph, phase, v, norm, a, scale);
#endif
    v /= max(norm, 1e-4);
    g_span = v * 3.0 + p.x;
    if (L.fill == 0) return ampShape(1.0, L.amp) * outlineOf(v, L, 3.0);
    return ampShape(v * 2.0 - 1.0, L.amp);
}

// type 32: a linear ramp along the layer direction, repeating at freq
float patLinear(in Layer L, in Pat P) {
    float x = P.p.x + P.phase - P.t * 0.1;
    g_span = P.p.x;
    float sz = clamp(L.size, 0.01, 5.0);
    // the ramp averaged over the pixel's footprint (the integral of fract is
    // floor(x) / 2 + fract(x)^2 / 2), so its drop is antialiased and bands
    // finer than the pixels settle to their mean instead of beating
    float fw = clamp(P.px * 1.2, 1e-4, 1.0);
    vec2 e = vec2(x - 0.5 * fw, x + 0.5 * fw);
    vec2 F = floor(e) * 0.5 + fract(e) * fract(e) * 0.5;
    float ramp = clamp((F.y - F.x) / fw, 0.0, 1.0);
    ramp = pow(ramp, 2.0 * sz);
    if (L.fill == 0) return ampShape(1.0, L.amp) * outlineOf(fract(x), L, 1.0);
    return ampShape(ramp * 2.0 - 1.0, L.amp);
}

// type 0: one signed-distance shape. The radial shapes (circle, polygon, star,
// spokes, superellipse, superformula) share one polar evaluation.
float sdShape(int variant, vec2 p, float R, int sides, float inner, float t) {
    float n = float(clamp(sides, 1, 24));
    float a = atan(p.y, p.x), r = length(p);
    float nn = max(n, variant == 4 ? 1.0 : 3.0);
    float seg = TAU / nn;
    float fa = mod(a + seg * 0.5, seg) - seg * 0.5;  // angle within the sector, -seg/2..seg/2
    float ca = cos(fa);
    float rr = R;                                       // radius of the boundary at this angle
    if (variant == 1) rr = R * cos(seg * 0.5) / ca;     // polygon
    else if (variant == 2) { float u = abs(fa) / (seg * 0.5); rr = mix(R, R * clamp(inner, 0.05, 1.0), 1.0 - u * u * (3.0 - 2.0 * u)); } // star
    else if (variant == 6) { float e = 1.0 + n * 0.5; vec2 q = abs(p) / max(r, 1e-6); rr = R * pow(pow(q.x, e) + pow(q.y, e), -1.0 / e); } // superellipse
    else if (variant == 11) { float q = abs(fa) / seg * PI; rr = min(R * 0.8 * pow(pow(cos(q), 2.0) + 0.3 * (0.3 + inner * 3.0), -0.5), R * 2.0); } // superformula
    float radial = (r - rr) * (variant == 2 || variant == 11 ? 0.7 : 1.0);
    if (variant == 1) radial = r * ca - R * cos(seg * 0.5);
    if (variant == 0 || variant == 1 || variant == 2 || variant == 6 || variant == 11) return radial;
    if (variant == 4) { // spokes
        vec2 q = r * vec2(ca, sin(fa));
        return sdSegment(q, vec2(0.0), vec2(R, 0.0)) - R * 0.06 * (0.3 + inner * 2.0);
    }
    if (variant == 3) return sdSegment(p, vec2(-R, 0.0), vec2(R, 0.0)) - R * 0.12 * (0.3 + inner); // bar
    if (variant == 5) { // heart
        vec2 q = p / R; q.y += 0.55; q.x = abs(q.x);
        float upper = length(q - vec2(0.25, 0.75)) - 0.35355;
        vec2 h = q - 0.5 * max(q.x + q.y, 0.0);
        float lower = sqrt(min(dot(q - vec2(0.0, 1.0), q - vec2(0.0, 1.0)), dot(h, h))) * sign(q.x - q.y);
        return (q.y + q.x > 1.0 ? upper : lower) * R;
    }
    if (variant == 7) { // spiral arm
        float turns = max(n * 0.5, 1.0);
        float k = R / (turns * TAU);
        float sp = (r / k - a) / TAU;
        return max(abs(fract(sp + 0.5) - 0.5) * TAU * k - k * (0.4 + inner), r - R);
    }
    if (variant == 8) return max(r - R, R * 0.9 - length(p - vec2(R * (0.3 + inner * 0.6), R * 0.15))); // moon
    if (variant == 9) { float off = R * (0.3 + inner * 0.6); return max(length(p - vec2(off, 0.0)), length(p + vec2(off, 0.0))) - R; } // vesica
    vec2 q = p / R; q.y *= q.y > 0.0 ? 0.8 : 1.0; // egg
    return (length(q * vec2(1.0 + q.y * 0.15, 1.0)) - 0.9) * R;
}

float patShape(in Layer L, in Pat P) {
    float R = max(L.size, 0.01) * 0.3 * (1.0 + 0.04 * sin(P.t * 1.3));
    vec2 p = P.w;
    float d = sdShape(L.shapeVariant, p * vec2(1.0, max(L.shapeSquish, 0.1)), R, L.shapeSides, L.shapeInner, P.t);
    float aa = P.pxw * 1.2 + L.soft * 0.02;
    float v;
    if (L.fill != 0) v = 1.0 - smoothstep(-aa, aa, d);
    else v = lineMask(d, max(L.stroke, 0.004) * 0.5 * R + P.pxw * 0.5, aa);
    // echoes: concentric bands of the distance field when freq moves away from home
    float df = abs(P.df);
    if (df > 1e-3) {
        float bands = 0.5 + 0.5 * cos(TAU * (d * df * 2.0 - P.t * 0.3 + P.phase));
        v = max(v, bands * 0.6 * exp(-max(d, 0.0) / max(R * 3.0, 1e-3)) * step(0.0, d));
    }
    g_span = d / max(R, 1e-4) * 2.0;
    return ampShape(v * 2.0 - 1.0, max(L.amp, 0.0));
}

// ---- media, code layers and the generic fallback ---------------------------------------
uniform sampler2D uTextures[4];
uniform sampler2D uShadertoyPreRender[3];
uniform sampler2D uAdvectTexture;

vec4 mediaSample(int k, vec2 uv) {
    if (k == 0) return texture(uTextures[0], uv);
    if (k == 1) return texture(uTextures[1], uv);
    if (k == 2) return texture(uTextures[2], uv);
    return texture(uTextures[3], uv);
}

// Text (type 31). An MSDF text texture holds one signed distance per pixel
// (0.5 on the outline, above inside, 0.25 per atlas pixel) inside its glyph
// quads with alpha 1, and (0, 0, 0, 0) elsewhere; a TrueType text holds white
// with its coverage in alpha, so its colour equals its alpha. The fill takes
// the layer colour, then up to two rings of their own colours grow outward
// (BORDER and BRD2 widths 0..2 over the field's reach, the first feathered by
// its softness); with fill off only a thin outline is drawn.
vec4 textCoverage(in Layer L, vec4 c) {
    int i = L.idx;
    bool field = c.a > 0.01 && abs(c.r - c.a) > 0.002;
    float sd = field ? c.r : c.a;
    float aa = max(fwidth(sd) * 0.7, 1e-4);
    float fillA;
    if (L.fill != 0) fillA = smoothstep(0.5 - aa, 0.5 + aa, sd);
    else fillA = 1.0 - smoothstep(0.03, 0.03 + 2.0 * aa, abs(sd - 0.5));
    vec3 col = L.c1;
    float a = fillA;
    float w1 = clamp(slotF(i, LB_TEXT_BORDER_WIDTH), 0.0, 2.0) * 0.22;
    float w2 = clamp(slotF(i, LB_TEXT_BORDER2_WIDTH), 0.0, 2.0) * 0.22;
    if (field && w1 + w2 > 0.0) {
        float soft = clamp(slotF(i, LB_TEXT_BORDER_SOFTNESS), 0.0, 1.0);
        float e1 = 0.5 - w1, e2 = e1 - w2;
        float in1 = w1 > 0.0 ? smoothstep(e1 - aa - soft * w1, e1 + aa, sd) : 0.0;
        float in2 = w2 > 0.0 ? smoothstep(e2 - aa, e2 + aa, sd) : 0.0;
        vec3 ring1 = vec3(slotF(i, LB_TEXT_BORDER_R), slotF(i, LB_TEXT_BORDER_G), slotF(i, LB_TEXT_BORDER_B));
        vec3 ring2 = vec3(slotF(i, LB_TEXT_BORDER2_R), slotF(i, LB_TEXT_BORDER2_G), slotF(i, LB_TEXT_BORDER2_B));
        // outermost first: ring 2, ring 1 over it, the fill over both
        vec4 acc = vec4(ring2 * in2, in2);                      // premultiplied
        acc = vec4(ring1 * in1, in1) + acc * (1.0 - in1);
        acc = vec4(L.c1 * fillA, fillA) + acc * (1.0 - fillA);
        a = acc.a;
        col = a > 1e-4 ? acc.rgb / a : L.c1;
    }
    return vec4(col, a);
}

// types 30, 31, 33: the layer's picture placed aspect-correct in layer space
float patMedia(in Layer L, in Pat P) {
    int i = L.idx;
    int k = ksMedia(i);
    if (k < 0 || k > 3) { g_direct = vec4(0.0); return 0.0; }
    float aspect = max(slotF(i, LB_PICTURE_ASPECT), 1e-3);
    float h = max(L.size, 0.01) * 0.5 * (L.freq > 0.0 ? max(L.home, 0.01) / max(L.freq, 0.01) : 1.0);
    vec2 uv = P.w / vec2(h * aspect, h) * 0.5 + 0.5;
    int border = slotFI(i, LB_PR_BOUNDARY_MODE); // 0 Mirror, 1 Wrap, 2 Cutoff, 3 Clamp
    bool inside = all(greaterThanEqual(uv, vec2(0.0))) && all(lessThanEqual(uv, vec2(1.0)));
    if (!inside) {
        if (border == 0) uv = 1.0 - abs(1.0 - mod(uv, 2.0));
        else if (border == 1) uv = fract(uv);
        else if (border == 3) uv = clamp(uv, 0.0, 1.0);
        else { g_direct = vec4(0.0); return 0.0; }
    }
    vec4 c = mediaSample(k, vec2(uv.x, 1.0 - uv.y));
    if (L.type == LT_TEXT) c = textCoverage(L, c);
    float range = slotF(i, LB_VIDEO_CHROMA_RANGE);
    if (range >= 0.0) { // chroma key: clear within RANGE of the key colour, fading in over SOFT
        float dist = distance(c.rgb, vec3(slotF(i, LB_VIDEO_CHROMA_R), slotF(i, LB_VIDEO_CHROMA_G), slotF(i, LB_VIDEO_CHROMA_B)));
        float soft = max(slotF(i, LB_VIDEO_CHROMA_SOFT), 1e-4); // a video layer's Soft (0 keys a hard edge)
        c.a *= smoothstep(range, range + soft, dist);
    }
    g_direct = vec4(c.rgb, c.a);
    return luma(c.rgb);
}

// code layer pre-render (marker 50..52 in slot 0, index in slot 149). The
// picture lives in layer space, so the layer's rotation, offset and warps act
// on it. Zoom Lock (slot 112) keeps it filling the screen whatever the view's
// zoom and pan; unlocked it covers the zoom-1 view and the zoom magnifies it.
// Outside its frame the border mode (slot 111) mirrors, wraps, cuts or clamps.
float patCodeLayer(in Layer L, in Pat P) {
    int i = L.idx;
    int k = ksMedia(i);
    if (k < 0 || k > 2) { g_direct = vec4(0.0); return 0.0; }
    vec2 w = P.w;
    if (slotF(i, LB_PR_ZOOM_LOCK) > 0.5)
        w = rot2(-L.rot) * (P.q * (2.5 / max(uSpan, 1e-30)) - L.off);
    vec2 uv = w / vec2(2.5 * uAspect, 2.5) * 0.5 + 0.5;
    int border = slotFI(i, LB_PR_BOUNDARY_MODE);
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) {
        if (border == 0) uv = 1.0 - abs(1.0 - mod(uv, 2.0));
        else if (border == 1) uv = fract(uv);
        else if (border == 3) uv = clamp(uv, 0.0, 1.0);
        else { g_direct = vec4(0.0); return 0.0; }
    }
    vec4 c;
    if (k == 0) c = texture(uShadertoyPreRender[0], uv);
    else if (k == 1) c = texture(uShadertoyPreRender[1], uv);
    else c = texture(uShadertoyPreRender[2], uv);
    g_direct = vec4(c.rgb, max(c.a, max(c.r, max(c.g, c.b))));
    return luma(c.rgb);
}

// A recognisable rendition of any type whose own program is absent: the
// escape-time fractal types get a Mandelbrot/Julia/burning-ship iteration, and
// every other type a rosette of
// interfering waves whose symmetry and rhythm come from the type number, drawn
// as a curve for the curve and line engines and as a field for the rest.
float patFallback(in Layer L, in Pat P) {
    int ty = L.type;
    float t = P.t;
    float res = 0.0;
    bool fractal = ty >= LT_MANDELBROT && ty <= LT_IFS;
    if (fractal) {
        vec2 c = (P.w) * max(L.freq, 0.1) * 0.3 - vec2(0.5, 0.0);
        bool julia = ty == LT_JULIA || ty == LT_FRACTAL_LAB;
        vec2 z = julia ? c : vec2(0.0);
        vec2 k = julia ? 0.7885 * vec2(cos(t * 0.2), sin(t * 0.2)) : c;
        float n = 0.0;
        int it = clamp(L.iter, 8, 256);
        for (int j = 0; j < it; ++j) {
            if (dot(z, z) > 64.0) break;
            if (ty == LT_BURNING_SHIP) z = abs(z);
            z = cmul(z, z) + k;
            n += 1.0;
        }
        float mu = n - log2(max(log2(max(dot(z, z), 1.0001)) * 0.5, 1e-4));
        res = dot(z, z) <= 64.0 ? 0.0 : 0.5 + 0.5 * cos(mu * 0.3 - t * 0.5);
        g_span = mu * 0.1;
    }
    if (!fractal) {
        // rosette: m-fold interference with a slow turn, ring rhythm from the type
        float m = float(3 + ty % 7);
        vec2 q = (P.w) / max(L.size * 2.0, 0.2);
        float r = length(q), a = atan(q.y, q.x);
        bool curve = (ty >= LT_TURING && ty <= LT_CURVE_FIELD) || (ty >= LT_LISSAJOUS_4D && ty <= LT_ATTRACTOR_4D) || ty == LT_OSCILLOSCOPE || ty == LT_CURVE_LAYER || ty == LT_CURVE_LAYER_2 || ty == LT_CURVE_LAYER_3;
        float f = cos(m * a + t * 0.3) * cos(TAU * r * (1.0 + float(ty % 5)) - t * 0.6);
        res = curve ? exp(-abs(r - 0.6 - 0.25 * cos(m * a + t * 0.3)) / (0.02 + P.pxw * 2.0))
                    : 0.5 + 0.5 * f * exp(-r * 0.3);
        g_span = r * 3.0;
    }
    return res;
}

// 45 "vector field", the styles the main program draws: Radial (short
// strands laid along the field, centred on jittered roots, pulsing), Hair
// (longer one-sided strands from their roots, curled by CURL, swaying), and
// Advect (the advection simulation's texture, blurred by BLUR, or smeared
// along the field when BLUR is negative). STREAK sets how dense the strands
// grow. The strands take the field's direction at the pixel, so they bend
// with the streamlines.
float patVectorFieldMain(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    float style = L.shapeInner;
    float unit = vfUnit(L);
    vec2 p = P.w / unit;
    float pxf = max(P.pxw / unit, 1e-6);
    vec2 v0 = vfField(i, p, t);
    float sp = length(v0);
    float spn = sp / (sp + 0.6);
    vec2 dir = sp > 1e-6 ? v0 / sp : vec2(1.0, 0.0);
    g_span = log(1.0 + sp) * 2.0;
    if (style > 3.5) { // Advect
        float b = uAdvBlur;
        float a = screenTexel(uAdvectTexture, P.uv).r;
        if (abs(b) >= 1.0) {
            vec2 px = 1.0 / max(uRes, vec2(1.0));
            vec2 sd = b > 0.0 ? vec2(b, 0.0) * px : rot2(L.rot) * dir * (-b) * px;
            vec2 sd2 = b > 0.0 ? vec2(0.0, b) * px : sd * 0.5;
            a = (a + texture(uAdvectTexture, P.uv + sd).r + texture(uAdvectTexture, P.uv - sd).r
                   + texture(uAdvectTexture, P.uv + sd2).r + texture(uAdvectTexture, P.uv - sd2).r) / 5.0;
        }
        // The trails sit close around middle grey (each pixel blends many
        // injected cells); stretched, they read as smoke.
        float c = clamp(0.5 + (a - 0.5) * 3.0, 0.0, 1.0);
        g_span = c * 4.0;
        return clamp(smoothstep(0.05, 0.95, c) * max(L.amp, 0.0) * 1.2, 0.0, 1.0);
    }
    bool hair = style > 2.5;
    float curl = hair ? L.soft : 0.0;
    float cs = 3.2 / sqrt(float(clamp(L.iter, 8, 512)));   // root spacing, field units
    // the local frame of the field: x along it
    mat2 toF = mat2(dir.x, -dir.y, dir.y, dir.x);
    vec2 g = p / cs;
    vec2 gi = floor(g);
    float best = 0.0;
    float aa = pxf / cs;
    for (int k = 0; k < NEIGHBOURS9; ++k) {
        vec2 c = gi + vec2(float(k % 3 - 1), float(k / 3 - 1));
        vec3 h = hash32(c * 1.31 + 7.7);
        vec2 root = c + 0.5 + (h.xy - 0.5) * 0.8;
        vec2 d = toF * (g - root);                         // along, across the strand
        float sway = 0.18 * sin(t * 1.3 + h.z * 6.28);
        float len = (hair ? 1.6 : 0.55) * (0.6 + 0.4 * h.z) * (0.5 + 0.5 * spn);
        float u;
        if (hair) {
            u = clamp(d.x / len, 0.0, 1.0);
            d.y -= (curl * 0.6 + sway) * d.x * d.x / max(len, 1e-3);   // curls away as it grows
        } else u = clamp(abs(d.x) / len, 0.0, 1.0);
        float along = hair ? clamp(d.x, 0.0, len) : clamp(d.x, -len, len);
        float dist = length(vec2(d.x - along, d.y));
        float wdt = (hair ? 0.08 : 0.11) * (1.0 - 0.7 * u) + aa * 0.5;
        float line = 1.0 - smoothstep(wdt - aa, wdt + aa, dist);
        float glow = hair ? 0.6 + 0.4 * (1.0 - u) : 0.55 + 0.45 * cos(TAU * (u * 0.5 - t * 0.8 + h.x));
        best = max(best, line * glow * (0.7 + 0.3 * h.y));
    }
    float v = best * (0.6 + 0.4 * spn);
    if (L.fill != 0) v = max(v, 0.12 * spn);
    return clamp(v * max(L.amp, 0.0) * 1.2, 0.0, 1.0);
}

// ---- the geometric group b: 15 spiral, 16 truchet, 17 gyroid, 18 checker,
// 19 energy, 83 starfield (drawn by the patterns-b and extension programs) ----

// 15: a logarithmic spiral of 2 x WINGS arms turning with time. STEP WIDTH
// cuts the log-radius into gear rings that SMOOTH blends back into a fluid
// spiral (and past 1 dissolves); LAG makes the outer rings trail the inner
// ones like a dragon's tail, TENSION turns each ring by a fixed step; the
// metric makes the rings square or diamond (turned by TILT). UNROLL spreads
// the palette along the arms instead of across them.
float patSpiral(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    float step_ = clamp(L.size, 0.0, 1.0);
    float smooth_ = max(L.soft, 0.0);
    float lag = slotF(i, LB_SPIRAL_LAG);
    float arms = 2.0 * clamp(floor(slotF(i, LB_SPIRAL_WINGS) + 0.5), 1.0, 16.0);
    float tension = slotF(i, LB_SPIRAL_TENSION);
    float tilt = slotF(i, LB_SPIRAL_TILT);
    float tight = 1.0 + max(slotF(i, LB_SPIRAL_TIGHT), 0.0);
    int metric = ksMetric(i);
    vec2 w = P.w;
    if (metric != 0) w = rot2(tilt) * w;
    vec2 aw = abs(w);
    float r = metric == 1 ? max(aw.x, aw.y) : (metric == 2 ? (aw.x + aw.y) * 0.7071 : length(w));
    float rho = log(max(r, 1e-20));
    float phi = atan(w.y, w.x) / TAU;
    // gear rings: the log-radius held in steps, SMOOTH bringing back the flow
    float ringW = step_ > 0.0 ? step_ * 1.5 : 0.35;
    float rr = rho / ringW;
    float pxr = max(fwidth(rr), 1e-4);                     // one pixel in rings
    float ring = floor(rr) + smoothstep(1.0 - pxr, 1.0, fract(rr));   // ring index, its steps anti-aliased
    float rq = rho;
    if (step_ > 0.0) {
        float f = fract(rr);
        float k = clamp(smooth_, 0.0, 1.0);
        float e = max(mix(0.0, 0.5, k), pxr);
        float s = k > 0.0 ? smoothstep(0.5 - e, 0.5 + e, f) : smoothstep(1.0 - e, 1.0, f);
        rq = (floor(rr) + mix(s, f, k * k)) * ringW;
    }
    // the turn: inner rings lead, outer rings follow LAG seconds later per e-fold
    float rn = clamp((rho + 4.0) / 6.0, 0.0, 2.0);
    float tl = t - lag * rn;
    float turn = 0.12 * tl + 0.25 * sin(0.45 * tl);
    float k = abs(L.freq) * 0.5 * tight;
    float across = rq * k + tension * 0.13 * ring + P.phase - arms * turn;   // the part without the angle
    float s = arms * phi + across;
    // the angle jumps by a whole turn on its cut: its width is measured on
    // the cut-free half of two branches, so no line of faded pixels shows there
    float phi2 = fract(phi + 1.0) - 0.5;
    float fw = min(fwidth(s), fwidth(arms * phi2 + across));
    float wr = layerWave(L, s, t);
    float keep = 1.0 - smoothstep(0.35, 0.7, fw);                       // arms finer than pixels fade
    float wv = wr * keep / (1.0 + max(smooth_ - 1.0, 0.0) * 0.6);       // over-smooth dissolves
    // the palette runs across the rings (the arms show through the value), or
    // along the arms with UNROLL; neither jumps where the angle does
    g_span = (slotI(i, LB_SPIRAL_UNROLL) & 128) != 0 ? r * k * 0.4 : across;
    // outlines: the arms' edges (where the wave crosses its middle)
    if (L.fill == 0) return ampShape(1.0, L.amp) * mix(0.2, outlineOf(0.25 * wr, L, 1.0), keep);
    return ampShape(wv, L.amp);
}

// 16: quarter-arc Truchet tiles forming endless tubes. THICK is the tube
// width, RINGS lanes inside the tubes, SUBDIVIDE (with DEPTH) splits cells
// into smaller Truchet cells, DEPTH HUE and MOTTLE colour by level and tile.
// Tiles turn over now and then (PHASE speeds that up and sets the flow of
// the tubes' lanes).
float patTruchet(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    int depth = clamp(L.iter, 1, 15);
    float thick = clamp(L.shapeSquish, 0.0, 1.0);
    float phase = clamp(L.shapeSkew, 0.0, 1.0);
    float mottle = slotF(i, LB_TR_MOTTLE), dhue = slotF(i, LB_TR_DEPTH_HUE), rings = slotF(i, LB_TR_RINGS), subdiv = clamp(slotF(i, LB_TR_SUBDIVIDE), 0.0, 1.0);
    vec2 q = P.p * 0.5 + vec2(P.phase, 0.0);
    float cs = 1.0;         // cell size in q units
    float level = 0.0;
    vec2 cell = floor(q);
    for (int l = 1; l < OPAQUE(depth); ++l) {
        if (hash12(cell * 1.37 + float(l) * 17.1) >= subdiv * 0.85) break;
        if (cs < P.px * 8.0) break;                          // cells would go under 8 pixels: stay whole
        cs *= 0.5;
        cell = floor(q / cs);
        level += 1.0;
    }
    vec2 f = q / cs - cell;                                 // 0..1 in the cell
    float h = hash12(cell + level * 31.7);
    // turning over: each tile flips at its own moments to the other pair of
    // arcs, fading across quickly. Both pairs end at the middles of the
    // tile's edges, so the tubes stay joined to the neighbours' throughout
    // (a turning tile shows both pairs; it is never rotated in between).
    float rate = 0.05 + phase * 0.6;
    float clock = t * rate + h * 7.0;
    float flips = floor(clock);
    float turnT = smoothstep(0.94, 1.0, fract(clock));
    float orient = mod(floor(h * 2.0) + flips, 2.0);
    float hw = 0.04 + thick * 0.22;
    float aa = max(P.px * 0.5 / cs, 1e-4) * 1.2;
    float tube = 0.0, along = 0.0, alongW = -1.0;
    for (int k = 0; k < 2; ++k) {
        float wk = k == 0 ? 1.0 - turnT : turnT;
        vec2 c = f - 0.5;
        if (mod(orient + float(k), 2.0) > 0.5) c.x = -c.x;
        float d1 = length(c - vec2(0.5)) - 0.5, d2 = length(c + vec2(0.5)) - 0.5;
        float dk = min(abs(d1), abs(d2));
        float tk = 1.0 - smoothstep(hw - aa, hw + aa, dk);
        // inside the tube: lanes across it, flowing along it
        float across = clamp(dk / hw, 0.0, 1.0);
        float alongK = (abs(d1) < abs(d2) ? atan(c.y - 0.5, c.x - 0.5) : atan(c.y + 0.5, c.x + 0.5)) / (PI * 0.5);
        float sk = 0.75 + 0.25 * sqrt(max(1.0 - across * across, 0.0));
        if (rings > 0.0) {
            float lanes = 0.5 + 0.5 * cos(PI * rings * across - t * phase * 4.0 + alongK * phase * 3.0);
            float fw = fwidth(across * rings);
            sk *= mix(0.35 + 0.65 * lanes, 0.67, smoothstep(0.4, 0.8, fw));
        }
        tube += wk * tk * sk;
        // the colour runs along the pair that shows more here
        if (wk * tk > alongW) {
            alongW = wk * tk;
            along = alongK;
        }
    }
    float shade = 1.0 - mottle * 0.6 * hash12(cell * 3.1 + 1.7);
    g_span = h * 4.0 * mottle + level * (1.0 + dhue * 3.0) * 0.5 + along * 0.25;
    float v = tube * shade;
    v *= 1.0 - dhue * 0.35 * level / max(float(depth - 1), 1.0);
    return ampShape(v * 2.0 - 1.0, max(L.amp, 0.0));
}

// 17: a slice through the gyroid, drifting in depth. DEPTH stacks octaves,
// MORPH blends toward the Schwarz surfaces and thickens the channels, PHASE
// sets the slice, RINGS draws contour bands of the field, ISO keeps only the
// zero walls, DEPTH HUE tints by octave.
float patGyroid(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    int oct = clamp(L.iter, 1, 15);
    float morph = clamp(L.shapeSquish, 0.0, 1.0);
    float phase = L.shapeSkew;
    float rings = slotF(i, LB_GY_RINGS), dhue = slotF(i, LB_GY_DEPTH_HUE);
    bool iso = slotF(i, LB_GY_ISO) > 0.5;
    vec2 pp2 = (P.p + vec2(P.phase, 0.0)) * 0.3 * TAU;
    // a slice through the (111) plane shows the labyrinth; PHASE and time move it in depth
    vec3 q = pp2.x * vec3(0.7071, -0.7071, 0.0) + pp2.y * vec3(0.4082, 0.4082, -0.8165)
           + (phase * TAU + t * 0.25) * vec3(0.5774);
    float f = 0.0, norm = 0.0, a = 1.0, fine = 0.0;
    float pxl = P.px * 0.3 * TAU;
    for (int k = 0; k < OPAQUE(oct); ++k) {
        vec3 s = sin(q), c = cos(q);
        float g = dot(s, c.yzx);
        float pp = c.x + c.y + c.z;
        float v = mix(g, pp * 0.75, morph * 0.6);
        float keep = 1.0 - smoothstep(0.3, 0.7, pxl * exp2(float(k)));  // octaves finer than pixels fade
        f += a * v * keep;
        if (k > 0) fine += a * v * keep;
        norm += a;
        a *= 0.5;
        q = vec3(q.yz, q.x) * 2.03 + vec3(1.7, 0.3, 2.9);
    }
    f /= norm;
    float thr = morph * 0.3;
    float x = f - thr;
    float fw = max(fwidth(x), 1e-4);
    g_span = f * 2.0 + dhue * fine * 6.0;
    float v;
    if (iso) v = 1.0 - smoothstep(fw * 0.5, fw * 1.8 + 0.02, abs(x));
    else if (L.fill == 0) v = outlineOf(x * 0.25, L, 1.0);            // the walls as lines of the stroke width
    else v = smoothstep(-fw, fw, x) * (0.55 + 0.45 * clamp(x * 2.5, 0.0, 1.0));
    if (rings > 0.0) {
        float rv = 0.5 + 0.5 * cos(TAU * rings * f * 0.5 - t * 0.3);
        rv = mix(rv, 0.5, smoothstep(0.3, 0.6, fwidth(rings * f * 0.5)));
        v = iso ? max(v, rv * 0.5) : v * (0.45 + 0.55 * rv);
    }
    v *= 1.0 - dhue * 0.25 * clamp(abs(fine) * 2.0, 0.0, 1.0);
    return ampShape(v * 2.0 - 1.0, max(L.amp, 0.0));
}

// 18: checker, diamond, running-bond brick or halftone dot screen; RATIO
// stretches the cells, BORDER draws grout (dot radius for halftone), WARP
// bends the grid, RECURSE (topology + 4) stacks STEPS octaves into a domain
// colouring; PAL TILES gives every tile its own palette value (SMOOTH blends
// them). The board drifts and breathes slowly.
vec3 ckCell(int topo, vec2 q, float border) {
    // x: parity 0/1, y: distance inside the cell edge (or dot), z: tile id
    if (topo == 1) q = rot2(0.785398) * q * 1.41421;
    vec2 c = floor(q);
    if (topo == 2 || topo == 3) { q.x += 0.5 * mod(c.y, 2.0); c.x = floor(q.x); }
    vec2 f = fract(q) - 0.5;
    float par = mod(c.x + c.y, 2.0);
    float edge = 0.5 - max(abs(f.x), abs(f.y));
    if (topo == 3) { // halftone: a dot in every cell
        float rad = border > 0.0 ? border : 0.3;
        edge = rad - length(f);
        par = 1.0;
    }
    return vec3(par, edge, hash12(c + 0.31));
}

float patChecker(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    int sv = max(L.shapeVariant, 0);
    int topo = sv % 4;
    bool rec = sv > 3;
    // a record that never set RATIO (a factory row: 0) gets square cells
    float ratio = slotF(i, LB_CK_RATIO);
    ratio = ratio <= 0.0 ? 0.5 : clamp(ratio, 0.01, 1.0);
    float border = clamp(slotF(i, LB_CK_BORDER), 0.0, 0.49);
    float warp = slotF(i, LB_CK_WARP);
    bool palTiles = slotF(i, LB_CK_SOFT) > 0.5;
    bool smoothT = slotF(i, LB_CK_OCTAVES) > 0.5;
    float dhue = slotF(i, LB_CK_DEPTH_HUE);
    vec2 q = (P.p + vec2(P.phase, 0.0)) * 0.5 + vec2(t * 0.03, t * 0.017);
    // RATIO stretches the cells and keeps their area (0.5: square)
    float rs = sqrt(ratio * 2.0);
    q *= vec2(1.0 / rs, rs);
    q += (0.04 + warp * 0.35) * sin(q.yx * vec2(1.3, 1.1) + t * vec2(0.35, 0.27));
    float px = max(P.px * 0.5 / min(rs, 1.0 / rs), 1e-5);
    vec3 c = ckCell(topo, q, border);
    float v;
    float aa = px * 1.5;
    if (rec) {
        int steps = clamp(L.iter, 2, 32);
        float acc = 0.0, wsum = 0.0, wk = 1.0, sc = 1.0;
        for (int k = 0; k < OPAQUE(steps); ++k) {
            vec3 ck = ckCell(topo, q * sc, border);
            float keep = 1.0 - smoothstep(0.2, 0.45, px * sc);
            float pk = mix(0.5, ck.x, keep);
            acc += wk * pk;
            wsum += wk;
            wk *= 0.5;
            sc *= 2.0;
        }
        v = acc / max(wsum, 1e-4);
        g_span = v * 4.0 + dhue * v * 8.0;
    } else if (palTiles) {
        // every tile its own palette value (blended toward its neighbours'
        // with SMOOTH); the board stays readable as two shades
        float tv = c.z;
        if (smoothT && topo != 3) {
            vec2 g = q - 0.5;
            vec2 b = floor(g), f = fract(g);
            f = f * f * (3.0 - 2.0 * f);
            float sv = mix(mix(hash12(b + 0.31), hash12(b + vec2(1, 0) + 0.31), f.x),
                           mix(hash12(b + vec2(0, 1) + 0.31), hash12(b + vec2(1, 1) + 0.31), f.x), f.y);
            tv = mix(tv, sv, 0.7);
        }
        // the value carries the tile's own colour, the two parities in the
        // two halves of the palette (or two shades of the layer colour)
        float par = topo == 3 ? 0.5 : c.x;
        if (topo != 3 && border <= 0.0) par = mix(0.5, par, smoothstep(0.0, aa, c.y));
        v = topo == 3 ? 0.15 + 0.85 * tv : 0.12 + 0.43 * tv + 0.45 * par;
        g_span = tv * 5.0 + par * 2.5;
    } else {
        v = c.x;
        g_span = c.x + c.z * 0.5;
    }
    // grout lines and dots, anti-aliased
    if (topo == 3) v *= smoothstep(-aa, aa, c.y);
    else if (border > 0.0) v *= smoothstep(border * 0.5 - aa, border * 0.5 + aa, c.y);
    else if (!rec && !palTiles) v = mix(0.5, v, smoothstep(0.0, aa, c.y)); // soft parity edge
    // fill off: the grout drawn as lines about a pixel wide over the board at
    // a third of its level, so it still reads as a checker
    if (L.fill == 0) {
        float line = 1.0 - smoothstep(px * 0.5, px * 1.5, abs(c.y - border * 0.5));
        return ampShape(1.0, L.amp) * max(line, 0.35 * v);
    }
    return ampShape(v * 2.0 - 1.0, L.amp);
}

// 19: an energy field: four sources wander and interfere over a slowly
// boiling plasma, with bright filaments along the field's nodal lines. AMP
// is the intensity, SIZE the filaments' width; fill off keeps only the
// filaments as electric lines.
float patEnergy(in Layer L, in Pat P) {
    float t = P.t;
    vec2 p = P.p * 0.5 + vec2(P.phase, 0.0);
    float e = 0.0;
    for (int k = 0; k < OPAQUE(4); ++k) {
        float fk = float(k);
        vec2 c = 2.2 * vec2(cos(t * (0.21 + fk * 0.07) + fk * 1.9), sin(t * (0.17 + fk * 0.05) + fk * 2.7));
        e += cos(TAU * length(p - c) * 0.7 - t * (1.5 + fk * 0.3));
    }
    e *= 0.25;
    e += 0.35 * gnoise(p * 0.8 + vec2(t * 0.2, -t * 0.15));
    float wdt = 0.03 + clamp(L.size, 0.0, 5.0) * 0.08;
    float fw = max(fwidth(e), 1e-4);
    float fil = wdt / (abs(e) + wdt + fw * 0.5);               // 1 on the nodal lines, falling off as 1/distance
    fil = fil * fil;
    g_span = e * 2.0;
    float pl = 0.5 + 0.5 * e;
    float v = L.fill != 0 ? 0.12 + 0.55 * pl * pl + 0.7 * fil : fil;
    return clamp(v * max(L.amp, 0.0), 0.0, 1.0);
}

// 83: a star field of hash-placed stars in depth layers. TWINKLE and
// FLICKER make them sparkle (with TRAVEL, TWINKLE is the flight speed, the
// view zoom the velocity and SIZE the density), PARALLAX drifts the layers
// apart, NEAR SIZE grows the near stars, SHAPE turns dots into spiky
// sparkles, BRIGHT adds a glow; AUDIO BAND picks the band (bass .. high) that
// AUDIO DRV pulses them with. SEED re-rolls the sky.
float starShape(vec2 d, float rad, float spikes, float pxs) {
    // a core at least a pixel and a half wide (dimmed to keep its light), and
    // with SHAPE four diffraction spikes
    float rr = max(rad, pxs * 1.2);
    float core = exp(-dot(d, d) / (rr * rr)) * min(rad * rad / (rr * rr), 1.0);
    vec2 a = abs(d);
    float thin = max(pxs * 0.7, rad * 0.15), len = rad * (2.0 + spikes * 1.5);
    float sp = exp(-a.y / thin - a.x / len) + exp(-a.x / thin - a.y / len);
    return core + sp * min(spikes * 0.12, 1.0) * min(rad / rr, 1.0);
}

float patStarfield(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    float twinkle = clamp(L.phys.x, 0.0, 1.0), parallax = L.phys.y, nearSize = L.phys.z;
    float band = clamp(L.phys.w, 0.0, 1.0), shape = max(L.phys2.x, 0.0), bright = max(L.phys2.y, 0.0);
    float seed = slotF(i, LB_STAR_SEED) * 97.13, flick = slotF(i, LB_TWINK_AMP), pulse = slotF(i, LB_PULSE_STR), adrv = slotF(i, LB_AUDIO_SCALE);
    bool travel = (slotI(i, LB_STAR_TRAVEL) & 64) != 0;
    float density = clamp(L.size, 0.05, 5.0);
    float au = mix(mix(iAudioEnvs.x, iAudioEnvs.y, saturate(band * 2.0)), iAudioEnvs.z, saturate(band * 2.0 - 1.0));
    float boost = 1.0 + adrv * 0.25 * au + pulse * iBeatEnergy;
    float sc = max(abs(L.freq), 0.01) * 0.15;
    vec2 p = P.w * sc + vec2(P.phase, 0.0);
    float pxs = P.pxw * sc;
    float acc = 0.0, spanAcc = 0.0;
    const int NL = 5;
    float speed = travel ? twinkle * 0.6 * clamp(sqrt(max(uZoom, 0.01)), 0.3, 6.0) : 0.0;
    for (int k = 0; k < OPAQUE(NL); ++k) {
        float fk = float(k);
        float depth;                 // 0 far .. 1 near
        vec2 q;
        float fade = 1.0;
        if (travel) {
            // layers zoom toward the viewer, fading in far away and out close by
            float z = fract(fk / float(NL) + t * speed * 0.25);
            depth = z;
            float zoomK = mix(12.0, 0.6, z);
            q = p * zoomK / 6.0 + fk * 13.7;
            fade = smoothstep(0.0, 0.25, z) * (1.0 - smoothstep(0.85, 1.0, z));
            fk += floor(fk / float(NL) + t * speed * 0.25) * float(NL);   // a new sky each pass
        } else {
            depth = fk / float(NL - 1);
            float layerScale = mix(2.5, 0.8, depth);
            q = p * layerScale + vec2(t * 0.05, t * 0.012) * (1.0 + parallax * 6.0 * depth) + fk * 13.7;
        }
        vec2 cq = q * (1.0 + 0.6 * density);
        vec2 cid = floor(cq);
        vec2 cf = fract(cq) - 0.5;
        vec3 hh = hash32(cid + seed + fk * 7.77);
        float present = step(hh.z, 0.35 + 0.12 * density);
        vec2 at = (hh.xy - 0.5) * 0.7;
        float rad = mix(0.025, 0.06, hh.x) * (1.0 + depth * (0.6 + nearSize * 1.5)) * (0.7 + 0.3 * boost);
        float tw = 1.0 - flick * (0.5 + 0.5 * sin(t * (2.0 + twinkle * 9.0) * (0.5 + hh.y) + hh.x * 40.0));
        float cellScale = (1.0 + 0.6 * density) * (travel ? mix(12.0, 0.6, depth) / 6.0 : mix(2.5, 0.8, depth));
        float s = starShape(cf - at, rad, shape * (0.3 + depth), pxs * cellScale);
        float lum = (0.35 + 0.65 * hh.y) * (0.4 + 0.6 * depth) * tw * fade * boost;
        acc += present * s * lum;
        spanAcc += present * s * lum * (hh.x * 5.0 + fk);
    }
    acc += bright * 0.6 * acc * acc;
    g_span = spanAcc / max(acc, 1e-4);
    return clamp(acc * (1.0 + bright), 0.0, 1.0);
}

float patGeoB(in Layer L, in Pat P) {
    int ty = L.type;
    float res = 0.0;
    if (ty == LT_SPIRAL) res = patSpiral(L, P);
    if (ty == LT_TRUCHET) res = patTruchet(L, P);
    if (ty == LT_GYROID) res = patGyroid(L, P);
    if (ty == LT_CHECKER) res = patChecker(L, P);
    if (ty == LT_ENERGY) res = patEnergy(L, P);
    if (ty == LT_STARFIELD) res = patStarfield(L, P);
    return res;
}

// ==== line engines: curve layers 51, 70, 71 (sampling of the curve engine's targets) ====
// The engine draws the layer's stored roulette points into uSpiroTex (2048^2,
// premultiplied, the square of the layer's view radius) and bakes uJfaTex
// (1024^2: uv of the nearest solid stroke texel, or -999 without strokes).
// The drawing spans the layer's SIZE and turns slowly. 51 shows the strokes
// with a soft halo, 70 a neon glow whose pulses run outward from the lines,
// 71 bands of equal distance from the lines in the layer's palette. Lines
// stay at least a pixel wide at any zoom (their distance comes from the
// flood field). A layer with no points yet shows the fallback rosette.
uniform sampler2D uSpiroTex;
uniform sampler2D uJfaTex;
uniform int uCurvePointCount[16];

float patCurveLayer(in Layer L, in Pat P) {
    int ty = L.type;
    float t = P.t;
    float scale = max(L.size * 2.0, 0.05);
    vec2 tuv = (rot2(t * 0.05) * P.w / scale) * 0.5 + 0.5;
    float pxT = max(P.pxw / scale * 0.5, 1e-6);            // one screen pixel in target uv
    vec2 inUv = clamp(tuv, 0.0, 1.0);
    float outside = length(tuv - inUv);
    vec4 s = outside > 0.0 ? vec4(0.0) : texture(uSpiroTex, tuv);
    vec4 j = texture(uJfaTex, inUv);
    bool seeded = j.x > -100.0;
    float d = (seeded ? length(inUv - j.xy) : 1.0) + outside;
    vec4 nearS = seeded ? texture(uSpiroTex, j.xy) : vec4(0.0);
    vec3 nearC = nearS.a > 0.001 ? nearS.rgb / nearS.a : L.c1;
    vec3 ownC = s.a > 0.001 ? s.rgb / s.a : nearC;
    float line = max(s.a, seeded ? clamp(1.0 - d / pxT, 0.0, 1.0) : 0.0);
    float soft = max(slotF(L.idx, LB_SPIRO_SOFTNESS), 0.05);              // spiroSoftness
    g_span = d * 40.0;
    if (ty == LT_CURVE_LAYER) {
        float halo = 0.3 * exp(-d / (0.02 * soft)) * (0.8 + 0.2 * sin(t * 1.3));
        float a = line + halo * (1.0 - line);
        g_direct = vec4(mix(nearC, ownC, s.a), clamp(a, 0.0, 1.0));
        return a;
    }
    if (ty == LT_CURVE_LAYER_2) {
        float w = 0.006 + 0.03 * soft;
        float pulse = 0.55 + 0.45 * sin(d * 300.0 - t * 3.0);
        float glow = exp(-d / w) + 0.45 * exp(-d / (w * 5.0)) * pulse;
        vec3 c = mix(nearC, vec3(1.0), line * 0.6);
        float a = clamp(line + glow * (1.0 - line), 0.0, 1.0);
        g_direct = vec4(c * (1.0 + 0.5 * line), a);
        return a;
    }
    // 71: contour bands around the lines, moving outward
    float bands = 0.5 + 0.5 * cos(TAU * d * 1.5 * max(L.freq, 0.5) - t * 2.0);
    return max(line, bands * exp(-d * 4.0));
}
// ==== end of curve layers ====

// ==== type 44: a polar curve drawn as a stroke in the curve-view frame ====
// The renderer writes the view each frame (slot 204 its radius in curve
// units, 205/206 its centre in world units: the view centre plus the layer
// offset). The radius grows with freq + homeFreq and shrinks with SIZE and
// zoom, so the figure keeps its world size while the view zooms. `petals`
// (slot 27, 5 when unset) sets the fold, `curveType` (slot 158, low bits,
// taken modulo 6) the family: rose, cardioid, limacon, lemniscate, full
// rhodonea, butterfly. The stroke is a couple of pixels wide, antialiased
// from its distance, with a faint glow and a highlight circling the figure.
float curveViewRho(int ct, float th, float n) {
    if (ct == 1) return 0.5 * (1.0 + cos(n * th));
    if (ct == 2) return (0.6 + cos(n * th)) / 1.6;
    if (ct == 3) { float c = cos(n * th); return c > 0.0 ? sqrt(c) : 0.0; }
    if (ct == 4) return sqrt(abs(cos(n * th)));
    if (ct == 5) { float s = sin(th / 12.0); return (exp(cos(th)) - 2.0 * cos(n * th) + s * s * s * s * s) / 4.7; }
    return cos(n * th);
}

float patCurveView(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    float viewR = max(slotF(i, LB_CURVE_VIEW_RADIUS), 0.001);
    vec2 ctr = vec2(slotF(i, LB_CURVE_VIEW_CENTER_X), slotF(i, LB_CURVE_VIEW_CENTER_Y));
    // world units -> curve units: the neutral view (freq 5, homeFreq 1, SIZE
    // 0.5, zoom 1) puts the unit circle at 80 % of the half-height
    float k = viewR / (max(uSpan, 1e-30) * 28.8);
    vec2 q = rot2(t * 0.1) * (P.w + rot2(-L.rot) * (L.off + uCenter - ctr)) * k;
    float px = max(P.pxw * k, 1e-6);
    int ct = (slotI(i, LB_CURVE_TYPE) & 31) % 6;
    float pet = slotF(i, LB_PETALS);
    float n = pet < 0.5 ? 5.0 : floor(pet + 0.5);
    float r = length(q), th = atan(q.y, q.x);
    // each branch of the angle (the butterfly closes after 12 turns): distance
    // to the curve from the radial gap over the slope
    int branches = ct == 5 ? 24 : 2;
    float d = 1e9, e = 1e-3;
    for (int j = 0; j < 24; ++j) {
        if (j >= branches) break;
        float a = th + PI * float(j);
        float sg = (j & 1) == 1 ? -1.0 : 1.0;
        float rho = sg * curveViewRho(ct, a, n);
        if (rho < 0.0) continue;
        float dr = sg * (curveViewRho(ct, a + e, n) - curveViewRho(ct, a - e, n)) / (2.0 * e);
        // (the slope term is capped: where a square-root curve meets the
        // centre it grows without bound and would draw thin rays outward)
        float dd = abs(r - rho) / sqrt(1.0 + min(sq(dr / max(r, 0.05)), 16.0));
        d = min(d, dd);
    }
    float w = 0.6 + L.stroke * 40.0;                        // half-width in pixels
    float dp = d / px;
    float stroke = clamp(w + 0.5 - dp, 0.0, 1.0);
    float glow = 0.15 * exp(-dp / (4.0 + L.soft * 40.0));
    float pulse = 0.65 + 0.35 * cos(th - t * 1.5);          // a highlight circling the figure
    g_span = r * 2.0;
    return clamp((stroke * pulse + glow * (1.0 - stroke)) * max(L.amp, 0.0) * 1.2, 0.0, 1.0);
}
// ==== end of type 44 ====

// ==== Penrose tiling 46 (sampling of the engine's lookup) ====
// The engine grows one kite-and-dart tiling and bakes it into uPenroseLookup
// over world -uPenroseRange..uPenroseRange (R tile type 0 kite / 1 dart, -1
// outside; G tile id share; B distance to the tile's edge; A side of the
// long diagonal). Layer space maps onto the tiling by freq; kites and darts
// take two tones, each split along its diagonal, with a per-tile shimmer
// travelling out through the ids and dark grout along the edges (only the
// grout lines with fill off). Beyond the covered square the border mode
// (slot 111) mirrors, wraps, cuts or clamps.
uniform sampler2D uPenroseLookup;
uniform float uPenroseRange;

float patPenrose(in Layer L, in Pat P) {
    float range = max(uPenroseRange, 1.0);
    float k = max(L.freq, 0.05) * 0.4;
    vec2 t = P.w * k / range;                 // -1..1 over the covered square
    int border = slotFI(L.idx, LB_PR_BOUNDARY_MODE);
    if (any(greaterThan(abs(t), vec2(1.0)))) {
        if (border == 0) t = 1.0 - abs(mod(t + 1.0, 4.0) - 2.0);
        else if (border == 1) t = mod(t + 1.0, 2.0) - 1.0;
        else if (border == 3) t = clamp(t, -1.0, 1.0);
        else return 0.0;
    }
    vec4 c = texture(uPenroseLookup, t * 0.5 + 0.5);
    if (c.r < -0.5) { g_span = 0.0; return 0.0; }
    float px = max(P.pxw * k, 1e-4);          // one pixel in tiling units
    float grout = smoothstep(0.015, 0.015 + max(0.03, px * 1.5), c.b);
    float id = c.g;
    float shimmer = 0.5 + 0.5 * sin(P.t * 0.8 - id * 40.0);
    float tone = c.r > 0.5 ? 0.42 : 0.78;
    tone += (c.a > 0.5 ? 0.08 : -0.08) + 0.12 * (shimmer - 0.5);
    g_span = id * 6.0 + c.r * 0.5 + c.a * 0.25;
    if (L.fill == 0) return 1.0 - grout;
    return clamp(tone, 0.0, 1.0) * (0.15 + 0.85 * grout) * max(L.amp, 0.0);
}
// ==== end of Penrose tiling ====

// every base and main-program type, with the fallback for the rest
float basePatternValue(in Layer L, in Pat P) {
    int ty = L.type;
    int k149 = ksMedia(L.idx);
    bool codeLayer = ty >= LT_CODE_PRERENDER_FIRST && ty <= LT_CODE_PRERENDER_LAST && k149 >= 0 && k149 <= 2;
    bool known = ty == LT_2D_SHAPE || ty == LT_SINE || ty == LT_RADIAL || ty == LT_NOISE || ty == LT_CELLULAR || ty == LT_BINARY || ty == LT_LINEAR
              || ty == LT_IMAGE || ty == LT_TEXT || ty == LT_VIDEO || ty == LT_PENROSE || ty == LT_SHADERTOY || ty == LT_MILKDROP || codeLayer;
    bool curveLayer = (ty == LT_CURVE_LAYER || ty == LT_CURVE_LAYER_2 || ty == LT_CURVE_LAYER_3) && uCurvePointCount[L.idx] >= 2;
    bool field = ty == LT_VECTOR_FIELD;
    float v = 0.0;
    if (ty == LT_CURVE_FIELD) return patCurveView(L, P);
    if (ty == LT_2D_SHAPE) v = patShape(L, P);
    if (ty == LT_SINE || ty == LT_RADIAL) v = patWaves(L, P);
    if (ty == LT_NOISE) v = patNoise(L, P);
    if (ty == LT_CELLULAR) v = patCellular(L, P);
    if (ty == LT_BINARY) v = patBinary(L, P);
    if (ty == LT_LINEAR) v = patLinear(L, P);
    if (ty == LT_IMAGE || ty == LT_TEXT || ty == LT_VIDEO) v = patMedia(L, P);
    if (ty == LT_PENROSE) v = patPenrose(L, P);
    if (codeLayer) v = patCodeLayer(L, P);
    if (field) v = patVectorFieldMain(L, P);
    if (curveLayer) v = patCurveLayer(L, P);
    if ((ty == LT_SHADERTOY || ty == LT_MILKDROP) && !codeLayer) g_direct = vec4(0.0); // nothing rendered this frame
    if (!known && !curveLayer && !field) v = patFallback(L, P);
    return v;
}
#endif

#ifdef HAS_PATTERN_TYPES
// ---- Sierpinski subdivision (type 97, the four "sier" programs) ---------------------
// Each program folds the point level by level into the child cell of its
// shapes that holds it (sierChild, in the program's file). A point that lands
// in an inverted child (or a gap) stops there; the rest reach TESS levels.
// The cell is then coloured by where the walk stopped.
struct SierWalk {
    float gen;    // levels walked before stopping (TESS when never inverted)
    bool  inv;    // stopped in an inverted child or a gap
    float val;    // the children's value offsets, decayed level by level
    float edge;   // distance to the nearest cell border met, world units
    float scale;  // world units per unit of the current cell
};

// The value offset of child c (0 = A, 1 = B, 2 = C, 3 and later = D).
float sierAsym(int i, int c) {
    return slotF(i, LB_SIERP_ASYM_A + min(c, 3)) - 1.0;
}

float sierShade(in Layer L, in Pat P, in SierWalk W, int tess) {
    int i = L.idx;
    float t = P.t;
    float drift = slotF(i, LB_SIERP_DRIFT);
    float topL = slotF(i, LB_SIERP_TOP_L), botL = slotF(i, LB_SIERP_BOT_L);
    float hue = slotF(i, LB_SIERP_BASE_HUE);
    float dark = max(slotF(i, LB_SIERP_DEPTH), 0.0);
    float chord = slotF(i, LB_SIERP_COLOR_CHORD);
    float invOff = float(slotI(i, LB_SIERP_INV_OFFSET));
    bool hsl = slotI(i, LB_SIERP_HSL) != 0;
    float g01 = W.gen / float(max(tess, 1));
    // lightness walks from the apex value to the base value with depth
    float light = mix(topL, botL, g01) + W.val * 12.0 + (W.inv ? invOff : 0.0);
    light *= 1.0 - clamp(dark * g01, 0.0, 0.95);
    float h = hue + drift * 360.0 * W.gen + (W.inv ? chord : 0.0) + W.val * 40.0 + t * 4.0;
    // cell borders: a fine dark seam about a pixel wide keeps them crisp and smooth
    float seam = smoothstep(0.0, P.pxw * 1.25, W.edge);
    float l01 = clamp(light / 100.0, 0.0, 1.0) * mix(0.6, 1.0, seam);
    g_span = W.gen * max(abs(drift), 0.02) * 4.0 + (W.inv ? chord / 360.0 : 0.0) + W.val * 0.3 + t * 0.02;
    if (hsl) g_direct = vec4(hsl2rgb(vec3(fract(h / 360.0), 0.7, l01)), 1.0);
    return l01;
}
#endif

#ifdef HAS_EXTENDED_3D
#define SOLID3D_CODE
#endif
#ifdef HAS_PAT_EXT_ONLY
#define SOLID3D_CODE
#endif
#ifdef SOLID3D_CODE
// ---- 80 "3d solid", 81 and 82 "3d ring" (the "spiro" and "pat-bext" programs) -------------
// Object space: the solid fits the unit ball. Distances of the eleven solids.
float sdSolid(int shape, vec3 p, float expo, float squash) {
    p.y /= max(squash, 0.05);
    float k = min(1.0, max(squash, 0.05));
    if (shape == 0) return (length(p) - 0.9) * k;
    if (shape == 1) { vec3 q = abs(p) - 0.62; return (length(max(q, 0.0)) + min(max(q.x, max(q.y, q.z)), 0.0) - 0.06) * k; }
    if (shape == 2) return (max(max(-p.x - p.y - p.z, p.x + p.y - p.z), max(-p.x + p.y + p.z, p.x - p.y + p.z)) / 1.732 - 0.36) * k;
    if (shape == 3) return ((abs(p.x) + abs(p.y) + abs(p.z) - 1.0) * 0.577) * k;
    if (shape == 4 || shape == 5) {
        // dodecahedron / icosahedron as the intersection of face planes
        float g = 1.618034;
        vec3 n1 = normalize(vec3(g, 1.0, 0.0)), n2 = normalize(vec3(0.0, g, 1.0)), n3 = normalize(vec3(1.0, 0.0, g));
        vec3 a = abs(p);
        float d = max(max(dot(a, n1), dot(a, n2)), dot(a, n3));
        if (shape == 5) d = max(d, dot(a, normalize(vec3(1.0))));
        return (d - 0.72) * k;
    }
    if (shape == 6) {
        float e = clamp(expo, 0.3, 8.0);
        vec3 a = abs(p) / 0.85;
        float n = pow(pow(a.x, e) + pow(a.y, e) + pow(a.z, e), 1.0 / e);
        return (n - 1.0) * 0.85 * min(1.0, 0.6 + 0.2 / e) * k;
    }
    if (shape == 7) { // square pyramid
        vec3 q = p + vec3(0.0, 0.55, 0.0);
        float side = max(abs(q.x), abs(q.z)) * 0.894 + q.y * 0.447 - 0.6;
        return max(side, -q.y) * k;
    }
    if (shape == 8) { // cone
        vec3 q = p + vec3(0.0, 0.6, 0.0);
        float side = length(q.xz) * 0.857 + q.y * 0.514 - 0.6;
        return max(side, max(-q.y, q.y - 1.3)) * k;
    }
    if (shape == 9) { vec3 q = p; q.y -= clamp(q.y, -0.45, 0.45); return (length(q) - 0.42) * k; }
    vec2 dc = abs(vec2(length(p.xz), p.y)) - vec2(0.6, 0.7); // cylinder
    return (min(max(dc.x, dc.y), 0.0) + length(max(dc, 0.0))) * k;
}

// The ring: a torus whose tube section runs from round to polygonal (SIDES).
float sdRing(vec3 p, float thick, float sides) {
    float R = 0.72;
    vec2 q = vec2(length(p.xz) - R, p.y);
    float r = clamp(thick, 0.05, 0.95) * 0.5;
    float n = max(sides, 0.5);
    float round = length(q) - r;
    float a = atan(q.y, q.x);
    float seg = TAU / max(n, 2.0);
    float poly = length(q) * cos(mod(a + seg * 0.5, seg) - seg * 0.5) - r * cos(seg * 0.5);
    return mix(round, poly * 0.9, clamp(n - 2.0, 0.0, 1.0));
}

float sdShape3(bool ring, int shape, vec3 p, float p1, float p2) {
    return ring ? sdRing(p, p1, p2) : sdSolid(shape, p, p1, p2);
}

// Graft remap drawn by the layer itself: rgb = the colour, a = cover (-1 none)
float pat3D(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    bool ring = L.type == LT_3D_RING || L.type == LT_3D_RING_2;
    float p1 = slotF(i, LB_SHAPE_PARAM1), p2 = slotF(i, LB_SHAPE_PARAM2);
    int shape = clamp(ksSolidShape(i), 0, 10);
    float tilt = slotF(i, LB_SHAPE_ROT_X) + slotF(i, LB_SHAPE_SPIN_X) * t;
    float spin = slotF(i, LB_SHAPE_ROT_Y) + slotF(i, LB_SHAPE_SPIN_Y) * t;
    float light = clamp(slotF(i, LB_SHAPE_LIGHTING), 0.0, 1.0);
    float fres = max(slotF(i, LB_SHAPE_FRESNEL), 0.0);
    float depthTint = max(slotF(i, LB_SHAPE_DEPTH_TINT), 0.0);
    float laz = slotF(i, LB_SHAPE_LIGHT_X), lel = slotF(i, LB_SHAPE_LIGHT_Y);
    vec2 scroll = vec2(slotF(i, LB_SHAPE_SCROLL_U), slotF(i, LB_SHAPE_SCROLL_V));
    int oob = slotFI(i, LB_GRAFT_OOB_MODE);

    vec2 s = P.w / max(L.size * 0.75, 0.05);
    vec3 ro = vec3(0.0, 0.0, 3.5);
    vec3 rd = normalize(vec3(s * 0.42, -1.0));
    // object rotation: tilt about x, then spin about the object's own axis
    mat2 rt = rot2(tilt), rs = rot2(spin);
    vec3 o = ro, dir = rd;
    o.yz = rt * o.yz; dir.yz = rt * dir.yz;
    o.xz = rs * o.xz; dir.xz = rs * dir.xz;
    float dist = 0.0, hit = -1.0;
    // the pixel's footprint per unit of ray length, for the silhouette's edge
    float pxRay = P.pxw / max(L.size * 0.75, 0.05) * 0.42;
    float minD = 1e9, minT = 0.0;
    // start at the bounding sphere
    float bq = dot(o, dir), cq = dot(o, o) - 1.8 * 1.8, hb = bq * bq - cq;
    if (hb > 0.0) {
        dist = max(-bq - sqrt(hb), 0.0);
        float far = -bq + sqrt(hb);
        for (int k = 0; k < OPAQUE(72); ++k) {
            float d = sdShape3(ring, shape, o + dir * dist, p1, p2);
            if (d < 0.0015 * dist) { hit = dist; break; }
            if (d / dist < minD) { minD = d / dist; minT = dist; }
            dist += d * 0.9;
            if (dist > far) break;
        }
    }
    // anti-aliased silhouette: a ray that passed within a pixel of the surface
    // is shaded there and covers part of the pixel
    float edge = 1.0;
    if (hit < 0.0 && minD < pxRay * 1.5) { edge = 1.0 - smoothstep(0.0, pxRay * 1.5, minD); hit = minT; }
    if (hit < 0.0) {
        if (L.blend == 14) {
            vec3 below = vec3(0.0);
            float cover = 1.0;
            if (oob == 1) cover = 0.0;
            else if (oob >= 2 && ksBelow()) {
                vec2 u = P.uv;
                if (oob == 3) u = fract(s * 0.25 + 0.5);
                else if (oob == 4) u = 1.0 - abs(1.0 - mod(s * 0.25 + 0.5, 2.0));
                below = texture(uPrevAcc, u).rgb;
            }
            g_graft = vec4(below, cover);
        }
        return 0.0;
    }
    vec3 p = o + dir * hit;
    // the normal from four taps in a loop (one copy of the shapes in the program)
    vec3 n = vec3(0.0);
    for (int j = 0; j < OPAQUE(4); ++j) {
        vec3 e = vec3((j == 0 || j == 3) ? 1.0 : -1.0, (j == 0 || j == 2) ? -1.0 : 1.0, (j == 0 || j == 1) ? -1.0 : 1.0);
        n += e * sdShape3(ring, shape, p + e * 0.0015, p1, p2);
    }
    n = normalize(n + 1e-7);
    // surface coordinates: around the axis, and over the body (or around the tube)
    vec2 st;
    if (ring) {
        float R = 0.72;
        vec2 q = vec2(length(p.xz) - R, p.y);
        st = vec2(atan(p.z, p.x) / TAU, atan(q.y, q.x) / TAU);
    } else if (shape == 0 || shape == 6 || shape >= 8) {
        st = vec2(atan(p.z, p.x) / TAU, acos(clamp(p.y / max(length(p), 1e-4), -1.0, 1.0)) / PI);
    } else {
        // faceted solids: each face takes the picture flat, from its main axis
        vec3 an = abs(n);
        st = an.x > an.y && an.x > an.z ? p.zy : (an.y > an.z ? p.xz : p.xy);
        st = st * 0.6 + 0.5;
    }
    st += scroll * t * 0.1 + scroll * 0.25;
    // light from azimuth L.AZ and elevation L.EL (in view space)
    vec3 ld = normalize(vec3(cos(lel) * sin(laz + 0.6), sin(lel) + 0.45, cos(lel) * cos(laz + 0.6)));
    vec3 nv = n;
    nv.xz = transpose(rs) * nv.xz; nv.yz = transpose(rt) * nv.yz;
    vec3 vv = -rd;
    float dif = max(dot(nv, ld), 0.0);
    float spec = pow(max(dot(reflect(-ld, nv), vv), 0.0), 32.0);
    float shade = mix(1.0, 0.25 + 0.85 * dif, light) + spec * light * 0.6;
    float rim = pow(1.0 - max(dot(nv, vv), 0.0), 3.0) * fres;
    float depth = clamp((hit - 2.4) / 2.0, 0.0, 1.0);
    shade *= 1.0 - depthTint * 0.4 * depth;
    g_span = st.x * 4.0 + st.y * 2.0;
    if (L.blend == 14) {
        vec3 tex;
        if (ksBelow()) tex = texture(uPrevAcc, fract(st * vec2(2.0, 1.0))).rgb;
        else tex = mix(L.c1, L.c2, 0.5 + 0.5 * cos(TAU * (st.x * 4.0 + st.y * 2.0)));
        vec3 c = tex * shade + rim * mix(vec3(1.0), L.c2, 0.3);
        c = mix(c, c * vec3(0.6, 0.75, 1.1), depthTint * 0.3 * depth);
        if (edge < 1.0 && oob != 0) {
            // the rim blends into what a miss shows there
            vec3 miss = oob >= 2 && ksBelow() ? texture(uPrevAcc, P.uv).rgb : vec3(0.0);
            if (oob == 1) { g_graft = vec4(c, edge); return edge; }
            c = mix(miss, c, edge);
        } else c *= edge;
        g_graft = vec4(c, 1.0);
        return edge;
    }
    float pattern = 0.62 + 0.38 * cos(TAU * st.x * 8.0) * cos(TAU * st.y * 4.0);
    return clamp(shade * pattern + rim, 0.0, 1.0) * edge;
}
#endif

#ifdef HAS_PATTERN_TYPES
#ifndef HAS_PAT_BASE_ONLY
#ifndef HAS_RAIN_BLEND
#ifndef HAS_SYMMETRY_TYPES
#define SIER_CODE
#endif
#endif
#endif
#endif
#ifdef SIER_CODE
// The twelve shapes in four groups, one group to each "sier" program (the
// "pat-bext" program draws them all on the extended blends):
// 0 shapes 0 Triangle (the gasket: three corner children and an inverted
//   middle), 1 Square (the carpet: eight children around an inverted middle),
//   2 Hexaflake (six hexagons around a middle one, the gaps inverted);
// 1 shapes 3 Pentagasket (five pentagons around an inverted middle, golden
//   ratio), 4 Right Tri (a right triangle's corner children, the middle
//   inverted: a chiral gasket), 5 Star (a hexagram of twelve star children and
//   a middle one, the gaps inverted);
// 2 shapes 6 Robinson (golden triangles and gnomons split by the golden ratio,
//   Penrose's family; gnomons shown as the inverted cells), 7 Vicsek Cross
//   (the middle and edge cells of a 3 x 3 grid, the corners inverted),
//   8 Ammann-Beenker (eight octagons around an inverted middle, the square and
//   rhombus gaps inverted);
// 3 shapes 9 Gosper (seven hexagons of 1/sqrt 7 turned about 19 degrees: the
//   flowsnake's island), 10 Crystal Grid (two children over three, each with a
//   gap around it), 11 Hex Ring (a hexaflake without its middle, which is
//   inverted), and any later shape.
// TESS levels; each level turns by ROT, its split points moved by SPLIT and
// its point pulled by FOLD; cells coloured by sierShade.
int sierGroup(int shape) { return shape > 8 ? 3 : (shape >= 6 ? 2 : (shape >= 3 ? 1 : 0)); }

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

// Distance to the first shape's border (negative inside), cell units.
float sierBase(int group, int shape, vec2 q) {
    if (group == 0) {
        if (shape == 1) return max(abs(q.x), abs(q.y)) - 1.0;
        if (shape == 2) return sierHexN(q) - 0.866025;
        return max(max(-q.y - 0.5, dot(q, vec2(0.866025, 0.5)) - 0.5), dot(q, vec2(-0.866025, 0.5)) - 0.5);
    }
    if (group == 1) {
        if (shape == 4) return max(max(-q.y - 1.0, -q.x - 1.0), (q.x + q.y) * 0.7071);
        if (shape == 5) return (sierStarN(q) - 1.0) * 0.5;
        return (sierNgon(q, 5.0) - 1.0) * 0.809;
    }
    if (group == 2) {
        if (shape == 7) return max(abs(q.x), abs(q.y)) - 1.0;
        if (shape == 8) return (sierNgon(q, 8.0) - 1.0) * 0.924;
        vec3 l = sierBary(q, vec2(0.0, 1.0), vec2(-0.5, -0.54), vec2(0.5, -0.54));
        return -min(l.x, min(l.y, l.z)) * 0.8;
    }
    if (shape == 10) return max(abs(q.x), abs(q.y)) - 1.0;
    return sierHexN(q) - 0.866025;
}

bool sierChild(int group, int shape, inout vec2 q, out int c, out float e, out float s, inout int kind, float split, float fold) {
    if (group == 0) {
        if (shape == 1) return sierGrid(false, q, c, e, s, split, fold);
        if (shape == 2) return sierHexKids(7, 1.0 / 3.0, 2.0 / 3.0, 0.0, q, c, e, s, split, fold, false);
        return sierTriangle(vec2(0.0, 1.0), vec2(-0.866025, -0.5), vec2(0.866025, -0.5), 1.5, q, c, e, s, split, fold);
    }
    if (group == 1) {
        if (shape == 4) return sierTriangle(vec2(-1.0, 1.0), vec2(-1.0, -1.0), vec2(1.0, -1.0), 1.414, q, c, e, s, split, fold);
        if (shape == 5) return sierStar(q, c, e, s, split, fold);
        return sierRingKids(5.0, 0.381966, q, c, e, s, split, fold);
    }
    if (group == 2) {
        if (shape == 7) return sierGrid(true, q, c, e, s, split, fold);
        if (shape == 8) return sierRingKids(8.0, 0.292893, q, c, e, s, split, fold);
        return sierRobinson(q, c, e, s, kind, split, fold);
    }
    if (shape == 10) return sierCrystal(q, c, e, s, split, fold);
    if (shape == 9) return sierHexKids(7, 0.377964, 0.654654, 0.333473 + 0.5236, q, c, e, s, split, fold, false);
    return sierHexKids(7, 1.0 / 3.0, 2.0 / 3.0, 0.0, q, c, e, s, split, fold, true);
}

// The layer's Sierpinski picture, walking the shapes of `group` (a constant
// in each "sier" program, so only that group's code is built there).
float sierValue(in Layer L, in Pat P, int group) {
    int i = L.idx;
    int shape = ksSierShape(i);
    int tess = clamp(slotI(i, LB_SIERP_TESS), 0, group >= 2 ? 20 : 25);
    float rotL = radians(slotF(i, LB_SIERP_ROT));
    float decay = slotF(i, LB_SIERP_DECAY);
    float split = clamp(slotF(i, LB_SIERP_SPLIT), -0.4, 0.4);
    float fold = clamp(slotF(i, LB_SIERP_FOLD), 0.0, 0.9);
    float sc = 0.32 * max(L.freq, 0.01) / max(L.size, 0.05);
    vec2 q = rot2(P.t * 0.03) * P.w * sc;
    SierWalk W;
    W.gen = shape == 6 ? 0.0 : float(tess); W.inv = false; W.val = 0.0; W.scale = 1.0 / sc;
    float dBase = sierBase(group, shape, q);
    W.edge = abs(dBase) * W.scale;
    float wgt = 1.0;
    int kind = 0;
    for (int k = 0; k < OPAQUE(25); ++k) {
        if (k >= tess) break;
        int c;
        float e, s;
        bool keep = sierChild(group, shape, q, c, e, s, kind, split, fold);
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
#endif

#ifdef HAS_PFIELD_TYPES
#define PFIELD_CODE
#endif
#ifdef HAS_PFIELD2_TYPES
#define PFIELD_CODE
#endif
#ifdef PFIELD_CODE
// ---- parametric fields (types 65, 66; the "pfield" and "pfield2" programs) -------------
// A level set built from two 1-D operators F and G. An operator is sine-like
// and sharpens toward tangent spikes with its SHAPE; its argument is a
// coordinate raised to POWER (0.5 astroid .. 2 circle .. 3 squircle) and
// pre-warped by WARP (0: t^p, 1: t^p sin t^p).
float pfOp(float u, float shape) {
    float sh = clamp(shape, 0.0, 0.95);
    return sin(u) / (1.0 - sh + sh * abs(cos(u)) + 0.02 * sh);
}
float pfPow(float x, float p, float warp) {
    float a = pow(abs(x), clamp(p, 0.1, 8.0));
    return mix(a, a * sin(a) * 1.5 + a * 0.25, clamp(warp, 0.0, 1.0));
}

// The field of family fam at q (zero on the curve).
float pfField(int fam, vec2 q, in Layer L, float ph) {
    int i = L.idx;
    float shL = slotF(i, LB_PFLD_SHAPE), shR = slotF(i, LB_PFLD_SHAPE_R);
    float warp = slotF(i, LB_PFLD_WARP);
    float pl = slotF(i, LB_PFLD_POWER_L), pr = slotF(i, LB_PFLD_POWER_R);
    float cross = slotF(i, LB_PFLD_CROSS), ring = clamp(slotF(i, LB_PFLD_OUTER_FOLD), 0.0, 1.0);
    float scale = slotF(i, LB_PFLD_SCALE);
    float off = slotF(i, LB_PFLD_OFFSET);
    float k = PI * 2.0;
    float xy = q.x * q.y;
    if (fam == 0) return pfOp(k * pfPow(q.x, pl, warp) + ph, shL) - pfOp(k * pfPow(q.y, pl, warp) - ph, shL);
    if (fam == 1) return pfOp(k * pfPow(q.x, pl, warp) + ph, shL) + pfOp(k * pfPow(q.y, pr, warp) - ph, shR) - off;
    if (fam == 2) {
        float poolL = pfPow(q.x, pl, warp) + pfPow(q.y, pl, warp) + cross * xy;
        float poolR = pfPow(q.x, pr, warp) + pfPow(q.y, pr, warp) - cross * xy;
        return pfOp(k * poolL + ph, shL) - pfOp(k * poolR * 1.3 - ph, shR);
    }
    if (fam == 5) {
        // log-linear: exponentially denser toward the edges, SCALE = ln(base)
        float S = scale;
        float ex = exp(clamp(S * abs(q.x) * 2.0, -20.0, 20.0)), ey = exp(clamp(S * abs(q.y) * 2.0, -20.0, 20.0));
        return S * (pfOp(k * ex * 0.5 + ph, shL) + pfOp(k * ey * 0.5 - ph, shR)) - off;
    }
    float F = pfOp(k * (pfPow(q.x, pl, 0.0) + cross * xy * 0.5) + ph, shL);
    float G = pfOp(k * (pfPow(q.y, pr, 0.0) + cross * xy * 0.5) - ph, shR);
    float m = mix(F + G, F * G * 2.0, ring);
    if (fam == 4) m = pfOp(m * PI * 0.75, scale) * 1.5; // the outer fold
    return m - off;
}

float pfRender(in Layer L, in Pat P, int fam) {
    int i = L.idx;
    int mode = clamp(slotI(i, LB_PFLD_RENDER_MODE), 0, 2);
    if (mode == 2 && fam > 2) mode = 1;
    float width = max(slotF(i, LB_PFLD_WIDTH), 0.0);
    float glow = max(slotF(i, LB_PFLD_GLOW), 0.0);
    float sc = 0.05 * max(L.freq, 0.01) / max(L.size, 0.05);
    vec2 q = P.w * sc;
    float ph = P.t * 0.35;
    // the field and its slope per pixel from the neighbours (the curves bend
    // fast); one loop, so the program holds one copy of the families
    float h = max(P.pxw * sc, 1e-6);
    float f = 0.0, gx = 0.0, gy = 0.0;
    for (int j = 0; j < OPAQUE(3); ++j) {
        float v = pfField(fam, q + (j == 1 ? vec2(h, 0.0) : (j == 2 ? vec2(0.0, h) : vec2(0.0))), L, ph);
        if (j == 0) f = v; else if (j == 1) gx = v - f; else gy = v - f;
    }
    float g = max(length(vec2(gx, gy)), 1e-6);
    g_span = f * 0.5 + length(q);
    if (mode == 2) {
        // edges: the gradient's magnitude, a cymatic relief
        float e = g / h;
        return 1.0 - exp(-e * 0.08 * (1.0 + glow));
    }
    float d;
    if (mode == 1) {
        // contours: a line at every half unit of the field
        float c = f * 2.0;
        d = abs(fract(c + 0.5) - 0.5) / max(g * 2.0, 1e-6);
        // lines closer than the pixels resolve fade to their average cover
        float resolve = clamp(0.3 / max(g * 2.0, 1e-6) - 0.5, 0.0, 1.0);
        float wpx = 0.6 + width * 12.0;
        float line = 1.0 - smoothstep(wpx, wpx + 1.2, d);
        return mix(0.3, line + glow * 0.4 * exp(-d / (2.0 + glow * 6.0)), resolve);
    }
    d = abs(f) / g;
    float wpx = 0.6 + width * 12.0;
    float line = 1.0 - smoothstep(wpx, wpx + 1.2, d);
    float resolveL = clamp(0.2 / g - 0.3, 0.0, 1.0);
    return mix(0.3, clamp(line + glow * exp(-d / (2.0 + glow * 8.0)) * 0.6, 0.0, 1.0), resolveL);
}
#endif
