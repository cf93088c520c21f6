// [INDEX]
// The sections of this file, in order: search for a section's title (the
// text after "// ----") to reach it. This index is left out when the tool
// files are read (toolFileWithoutIndex): no program sees it.
//
//   (the opening)                        struct Frame, the pixel's running state; struct BlendIn;
//                                        pxScale, bendBelow, shoalShift
//   ---- tap plans                       blendTapMode, tapCount, blendCell, blendTapOffset
//   ---- helpers                         iridescence, asciiGlyph, rainHeight
//   ---- the blends                      blendLayer: every blend mode
// [END INDEX]
// KESTA pattern programs -- blend modes.
// 0 Add, 1 Multiply, 2 Replace, 3 Shoal, 4 Fusion, 5 Adjoint, 6 Caustics,
// 7 Raymarch, 8 Terrain, 9 Particle, 10 Smoke, 11 Glass, 12 Diffract,
// 13 Subtract, 14 Graft, 15 LED, 16 ASCII, 17 Rain.
// The accumulator carries colour in rgb and the terrain height of the layers
// drawn so far in alpha; the physics blends read its slope.
// The six physics parameters of a layer are L.phys (friction, threshold,
// refract, reflect) and L.phys2 (dispersion, fade); their meaning per blend
// follows the card labels.

// running state of one pixel while a batch is composited
struct Frame {
    vec2  warp;      // displacement in pixels left by Fusion lenses for the layers above
    float warpDisp;  // chroma spread of that displacement
    vec3  stencil;   // stencils S1..S3
    float lastV;     // value of the previous layer
};

void frameInit(inout Frame F, vec4 acc) {
    F.warp = vec2(0.0);
    F.warpDisp = 0.0;
    F.stencil = vec3(0.0);
    F.lastV = luma(acc.rgb);
}
// the part of the frame state that crosses passes: the warp and its chroma
// spread (stencils live inside one pass)
void frameLoad(inout Frame F, vec4 s) {
    F.warp = s.xy;
    F.warpDisp = s.z;
}
vec4 frameState(in Frame F) { return vec4(F.warp, F.warpDisp, 0.0); }

// everything a blend may look at besides the accumulator
struct BlendIn {
    vec3  col;      // layer colour (per channel)
    vec3  cov;      // layer coverage (per channel)
    float v;        // pattern value 0..1
    vec2  grad;     // gradient of v, per pixel (gradient taps)
    float lap;      // laplacian of v, per pixel^2 (laplacian taps)
    vec2  slope;    // terrain slope of the layers below, per pixel
    float hBelow;   // terrain height of the layers below
    vec2  frag;     // pixel
    vec2  uv;       // 0..1
    float t;
    vec4  cell;     // cell blends: centre (pixels) xy, cell size, edge distance
    float cellV;    // cell blends: layer value at the cell centre
    float trail;    // smoke: density along the trail
    vec2  lensUV;   // graft: the layer's remapped screen position
};

float pxScale() { return max(uRes.y, 1.0) / 720.0; }
// step of the laplacian taps in pixels: about 2 pixels at 720 lines
float lapStep() { return max(2.0 * pxScale(), 1.0); }
// per-pixel derivatives of the layer value to changes per screen height, so
// a blend looks the same at every render size
float perScreen() { return max(uRes.y, 1.0); }

// The picture of the earlier batches seen at other points: acc with the
// below-batches' part moved per channel (the layers of this batch stay put).
vec3 bendBelow(vec3 acc, vec2 uv, vec2 dr, vec2 dg, vec2 db) {
    if (!ksBelow()) return acc;
    vec3 here = texture(uPrevAcc, uv).rgb;
    vec3 moved = vec3(texture(uPrevAcc, uv + dr).r, texture(uPrevAcc, uv + dg).g, texture(uPrevAcc, uv + db).b);
    return max(acc + moved - here, vec3(0.0));
}

// Shoal's refraction of a pixel, in pixels: the terrain slope below, as a
// change per screen height, bent by REFRACT and GRIP
vec2 shoalShift(vec2 slope, float grip, float refr) {
    vec2 d = -slope * perScreen() * perScreen() * refr * (0.5 + grip) * 0.0012;
    float lim = 0.12 * perScreen();
    float l = length(d);
    return l > lim ? d * (lim / l) : d;
}

// ---- tap plans: which extra samples of the layer a blend needs ------------------------
// 0 one sample, 1 chroma (3 displaced samples), 2 gradient (3), 3 laplacian (5),
// 4 smoke trail (4), 5 cell centre (2)
int blendTapMode(int blend, float warpDisp) {
#ifndef HAS_PAT_EXT_ONLY
    if (blend == 3) return 1;
    if (blend == 6) return 3;
    if (blend == 4 || blend == 5 || blend == 7 || blend == 8 || blend == 9) return 2;
#endif
#ifndef HAS_PAT_BASE_ONLY
    if (blend == 10) return 4;
    if (blend == 11 || blend == 15 || blend == 16) return 5;
#endif
    // a Fusion lens's chroma spread (its dispersion) splits the layers above
    // it; with no dispersing lens in this pass and none carried from below,
    // the spread stays 0
    if ((ksOn(KF_DISPERSION) || ksOn(KF_CARRY)) && warpDisp > 0.001) return 1;
    return 0;
}
int tapCount(int mode) {
    if (mode == 1 || mode == 2) return 3;
    if (mode == 3) return 5;
    if (mode == 4) return 4;
    if (mode == 5) return 2;
    return 1;
}

// Voronoi / grid cell of the cell-based blends, in pixels: xy centre, z size, w edge distance
vec4 blendCell(int blend, vec4 phys, vec2 phys2, vec2 frag) {
    float s = pxScale();
    if (blend == 11) { // stained glass: Voronoi panes
        float size = mix(18.0, 140.0, clamp(phys.x, 0.0, 1.0)) * s;
        vec2 p = frag / size;
        vec2 ip = floor(p);
        float f1 = 9.0, f2 = 9.0;
        vec2 c1 = vec2(0.0);
        for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            vec2 g = ip + vec2(float(x), float(y));
            vec2 c = g + 0.15 + 0.7 * hash22(g);
            float d = distance(p, c);
            if (d < f1) { f2 = f1; f1 = d; c1 = c; } else if (d < f2) f2 = d;
        }
        return vec4(c1 * size, size, (f2 - f1) * size);
    }
    // LED and ASCII: square grid
    float pitch = mix(5.0, 48.0, clamp(phys.x, 0.0, 1.0)) * s;
    vec2 c = (floor(frag / pitch) + 0.5) * pitch;
    return vec4(c, pitch, 0.0);
}

vec2 blendTapOffset(int mode, int k, vec2 slopeDisp, float disp, vec4 cell, vec2 frag, float t) {
    if (k == 0) return vec2(0.0);
    if (mode == 1) { // chroma: red and blue pushed further / less along the displacement
        vec2 d = slopeDisp * disp;
        return k == 1 ? d : -d;
    }
    if (mode == 2 || mode == 3) {
        float h = mode == 3 ? lapStep() : 1.0;
        if (k == 1) return vec2(h, 0.0);
        if (k == 2) return vec2(0.0, h);
        if (k == 3) return vec2(-h, 0.0);
        return vec2(0.0, -h);
    }
    if (mode == 4) { // smoke: samples trailing below the pixel, torn sideways by turbulence
        float fk = float(k);
        float s = perScreen() * 0.035 * fk;
        vec2 q = frag * 2.5 / perScreen();
        return vec2(gnoise(q + vec2(fk * 1.7, -t * 0.5)) * s * 1.2 + sin(frag.y * 12.0 / perScreen() - t) * s * 0.35, -s);
    }
    if (mode == 5) return cell.xy - frag;
    return vec2(0.0);
}

// ---- helpers ---------------------------------------------------------------------------
vec3 iridescence(float x) { return 0.5 + 0.5 * cos(TAU * (x + vec3(0.0, 0.33, 0.67))); }

// 5x7 glyphs for the ASCII blend, darkest to brightest: " .:-=+*#%@"
float asciiGlyph(int idx, vec2 p) {
    // p in 0..1 inside the cell; rows packed 5 bits each, top row first
    int rows[7];
    if (idx <= 0) return 0.0;
    if (idx == 1) { rows = int[7](0, 0, 0, 0, 0, 12, 12); }
    else if (idx == 2) { rows = int[7](0, 12, 12, 0, 12, 12, 0); }
    else if (idx == 3) { rows = int[7](0, 0, 0, 31, 0, 0, 0); }
    else if (idx == 4) { rows = int[7](0, 0, 31, 0, 31, 0, 0); }
    else if (idx == 5) { rows = int[7](0, 4, 4, 31, 4, 4, 0); }
    else if (idx == 6) { rows = int[7](0, 21, 14, 31, 14, 21, 0); }
    else if (idx == 7) { rows = int[7](10, 10, 31, 10, 31, 10, 10); }
    else if (idx == 8) { rows = int[7](25, 26, 2, 4, 8, 11, 19); }
    else { rows = int[7](14, 17, 23, 21, 23, 16, 15); }
    vec2 g = p * vec2(7.0, 9.0) - vec2(1.0, 1.0);
    if (g.x < 0.0 || g.y < 0.0 || g.x >= 5.0 || g.y >= 7.0) return 0.0;
    int row = rows[6 - int(g.y)];
    return float((row >> (4 - int(g.x))) & 1);
}

#ifdef HAS_RAIN_BLEND
// rain drops on glass: height field of beads and running drops, in screen space
float rainHeight(vec2 uv, float scale, float agitate, float gravity, float octaves, float t) {
    vec2 p = uv * vec2(uAspect, 1.0) * mix(3.0, 12.0, 1.0 - clamp(scale, 0.0, 1.0));
    float h = 0.0;
    int nOct = 1 + int(clamp(octaves, 0.0, 1.0) * 2.0 + 0.01);
    for (int o = 0; o < nOct; ++o) {
        float fo = float(o);
        vec2 q = p * (1.0 + fo * 0.9) + fo * 7.3;
        vec2 id = floor(vec2(q.x, q.y));
        vec2 hsh = hash22(id + fo * 13.1);
        // running drop: slides down its column, wobbling sideways
        float fall = fract(hsh.x - t * 0.08 * gravity * (0.5 + hsh.y));
        vec2 f = fract(q) - 0.5;
        vec2 dp = vec2(sin(t * agitate * 0.7 + hsh.y * 20.0) * 0.15, 0.5 - fall * 1.0);
        vec2 d = (f - dp) * vec2(1.0, 0.75);
        float r = 0.26 * (0.6 + 0.4 * hsh.y);
        h += smoothstep(r, 0.0, length(d)) * (1.0 - 0.4 * fo);
        // small static beads
        vec2 g = fract(q * 3.0) - 0.5;
        vec2 bh = hash22(floor(q * 3.0) + 3.7);
        float br = 0.16 * bh.x * step(0.7, bh.y);
        h += smoothstep(br, 0.0, length(g - (bh - 0.5) * 0.5)) * 0.5;
        // trail left above the running drop
        float tr = smoothstep(0.06, 0.0, abs(f.x - dp.x)) * smoothstep(dp.y, dp.y + 0.5, f.y) * 0.3;
        h += tr * step(0.3, hsh.y);
    }
    return h;
}
#endif

// ---- the blends ---------------------------------------------------------------------------
vec3 blendLayer(int blend, vec3 acc, in Layer L, in BlendIn B, inout Frame F) {
    vec3 add = B.col * B.cov;
    // Add, and the fallback for a blend this program does not carry
    vec3 res = acc + add;
    if (blend == 1) res = acc * mix(vec3(1.0), B.col, B.cov);
    if (blend == 2) res = mix(acc, B.col, B.cov);
    if (blend == 13) res = max(acc - add, 0.0);
#ifndef HAS_PAT_EXT_ONLY
#ifndef HAS_RAIN_BLEND
    float p0 = L.phys.x, p1 = L.phys.y, p2 = L.phys.z, p3 = L.phys.w, p4 = L.phys2.x, p5 = L.phys2.y;
    if (blend == 3) { // Shoal: this layer's light refracted through the terrain below onto the bed
        BlendIn b = B;
        vec3 a = acc, ad = add;
        // the bed of the earlier batches seen through the water, split per channel
        vec2 d = shoalShift(b.slope, p0, p2) / max(uRes, vec2(1.0));
        float k = clamp(p4 * 0.06, 0.0, 0.9);
        vec3 bed = bendBelow(a, b.uv, d * (1.0 + k), d, d * (1.0 - k));
        // the light that reaches the bed (PERM), dimmed with depth (FADE); it
        // lights the bed and a little of it scatters in the water
        vec3 light = ad * (0.3 + 0.9 * p1) * exp(-max(p5, 0.0) * 1.5 * max(b.hBelow, 0.0));
        vec3 lit = bed * (0.5 + 1.3 * light) + light * 0.3;
        res = lit;
        if (ksOn(KF_REFLECT)) { // the sheen (REFLECT)
            vec3 n = normalize(vec3(-b.slope * perScreen() * 0.08 * (0.3 + p0), 1.0));
            float sheen = pow(max(dot(reflect(vec3(0.0, 0.0, -1.0), n), normalize(vec3(0.4, 0.5, 0.75))), 0.0), 24.0);
            res += sheen * p3 * 0.7 * mix(vec3(1.0), b.col, 0.3);
        }
    }
    if (blend == 4) { // Fusion: thick glass that bends every layer above it
        BlendIn b = B;
        vec3 a = acc, ad = add;
        vec2 gs = b.grad * perScreen();
        // the glass surface: its normal from the layer's slope, a hard
        // highlight, a coloured rim where it bends most, the glass
        // darkening what lies under it
        vec3 n = normalize(vec3(-gs * 0.04 * (0.3 + p0), 1.0));
        // (the highlight is 0 without REFLECT, the rim's fringe without DISPERSION)
        float spec = 0.0;
        if (ksOn(KF_REFLECT)) spec = pow(max(dot(n, normalize(vec3(-0.35, 0.45, 0.82))), 0.0), 48.0);
        float rim = clamp(1.0 - n.z, 0.0, 1.0);
        vec3 fringe = vec3(0.0);
        if (ksOn(KF_DISPERSION)) fringe = iridescence(b.v * 1.5 + rim * 2.0) * rim * clamp(p4 * 0.15, 0.0, 1.5);
        vec3 glass = a * (1.0 - 0.3 * b.cov) + ad * (0.7 - 0.4 * p1);
        res = glass + (spec * p3 * 1.6 + fringe * 0.6) * clamp(b.cov.g * 2.0, 0.0, 1.0);
    }
    if (blend == 5) { // Adjoint: the picture sheared along the layer's contours, cracking open
        BlendIn b = B;
        vec3 a = acc, ad = add;
        float gl = max(length(b.grad), 1e-5);
        vec2 dir = b.grad / gl;
        // tension: how steep the layer is, per screen height (TENSION)
        float tension = clamp(gl * perScreen() * 0.04, 0.0, 1.0) * (0.3 + p0 * 1.4);
        // creases on the mid contour, thinner as SHARP rises; pixels away from it
        float dist = abs(b.v - 0.5) / gl;
        float w = min(mix(1.8, 0.6, clamp(p1, 0.0, 1.0)) * max(2.0 * pxScale(), 1.0), 0.08 / gl);
        float crease = (1.0 - smoothstep(0.3 * w, w, dist)) * clamp(tension * 1.5, 0.0, 1.0);
        float rim = (1.0 - smoothstep(w, 2.5 * w, dist)) * clamp(tension * 1.5, 0.0, 1.0) - crease;
        // the two sides of a contour slide against each other (WARP), less
        // far from the crease (FADE)
        float side = b.v > 0.5 ? 1.0 : -1.0;
        float reach = exp(-dist / (perScreen() * 0.05 * (0.2 + 2.0 * (1.0 - clamp(p5, 0.0, 1.0)))));
        vec2 shear = vec2(-dir.y, dir.x) * side * p2 * 0.012 * tension * reach;
        float k = p4 * 0.05;
        vec3 moved = bendBelow(a, b.uv, shear * (1.0 + k), shear, shear * (1.0 - k));
        vec3 glow = mix(b.col, iridescence(b.v + dir.x * 0.2), clamp(p4 * 0.08, 0.0, 0.8));
        // the layer itself: a faint echo (ECHO), dark cracks with a glowing rim
        res = moved * (1.0 - 0.7 * crease) + glow * rim * 1.1 * L.alpha + ad * (0.25 + 0.6 * p3) * (1.0 - crease);
    }
    if (blend == 6) { // Caustics: the layer is a water surface focusing light below
        BlendIn b = B;
        vec3 a = acc, ad = add;
        // the surface's curvature per screen height squared: the light
        // converges where it reaches -1 / focus, drawing the caustic lines
        float h = lapStep();
        float lapS = b.lap / (h * h) * perScreen() * perScreen();
        float focus = (0.3 + p1 * 2.0) * (0.5 + p0) * 0.0015;
        float shimmer = 1.0 + p3 * 0.6 * sin(b.t * 3.0 + b.v * 12.0);
        vec3 disp = 1.0 + vec3(-1.0, 0.0, 1.0) * p4 * 0.03;
        // (where the focus changes faster than a pixel, a pixel-wide line)
        vec3 x = 1.0 + focus * disp * lapS;
        vec3 aa = max(fwidth(x), vec3(0.3));
        vec3 c = max(clamp(1.0 / max(abs(x), vec3(0.15)) - 1.0, 0.0, 6.0), 2.5 * (1.0 - smoothstep(0.0, 1.0, abs(x) / aa)));
        c *= shimmer;
        float atten = exp(-max(p5, 0.0) * max(b.hBelow, 0.0));
        vec3 light = mix(vec3(1.0), b.col, 0.5) * c * (0.2 + p2 * 0.8) * atten * clamp(b.cov * 2.0, 0.0, 1.0) * L.alpha;
        vec3 water = mix(vec3(1.0), b.col, 0.3 * b.cov.g);
        res = a * water * (0.7 + 0.2 * b.v) + (a + 0.12) * light;
    }
    if (blend == 7) { // Raymarch: the layer as a transparent slab over the picture
        BlendIn b = B;
        vec3 a = acc, ad = add;
        vec3 n = normalize(vec3(-b.grad * (4.0 + p0 * 60.0) / pxScale(), 1.0));
        float fres = pow(1.0 - n.z, 3.0) * (0.3 + p3 * 2.0);
        float ior = 1.0 + p1;
        vec3 tint = mix(vec3(1.0), b.col, clamp(p5, 0.0, 1.0) * b.cov.g);
        float caust = max(-b.lap, 0.0) * p2 * 40.0 / pxScale();
        vec3 prism = vec3(0.0); // (0 without DISPERSION)
        if (ksOn(KF_DISPERSION)) prism = iridescence(atan(n.y, n.x) / TAU + b.t * 0.05) * length(n.xy) * p4 * 0.3;
        vec3 through = a * tint * (1.0 - 0.15 * (ior - 1.0) * length(n.xy));
        res = mix(a, through + caust * b.col + prism + fres * vec3(0.9), b.cov.g);
    }
    if (blend == 8) { // Terrain: the layer as a lit relief over the picture
        BlendIn b = B;
        vec3 a = acc, ad = add;
        // the layer as a height map (HEIGHT), its slope per screen height
        vec2 g = b.grad * perScreen() * (0.003 + p0 * 0.035);
        vec3 n = normalize(vec3(-g, 1.0));
        float elev = mix(0.25, 1.6, p1);
        vec3 ld = normalize(vec3(-0.75 + 0.2 * cos(b.t * 0.1), 0.65, elev));
        float flatL = ld.z;
        float dif = max(dot(n, ld), 0.0) / flatL;
        float spec = 0.0; // (0 without REFLECT)
        if (ksOn(KF_REFLECT)) spec = pow(max(dot(reflect(-ld, n), vec3(0.0, 0.0, 1.0)), 0.0), 12.0 + p3 * 30.0) * p3;
        // low ground loses light (AO); slopes turned from the light fall
        // into shadow (SHADOW)
        float valley = clamp(0.5 - b.v, 0.0, 0.5) * 2.0;
        float ao = 1.0 - clamp(p4, 0.0, 1.0) * 0.6 * valley;
        float shadow = mix(1.0, smoothstep(0.05, 0.6, dif * flatL), clamp(p5, 0.0, 1.0));
        vec3 base = a * 0.85 + ad * 0.45 + 0.03;
        vec3 lit = base * (0.2 + 0.9 * dif * (0.5 + p2)) * shadow * ao + spec * mix(vec3(1.0), b.col, 0.3) * 0.7;
        res = mix(a, lit, L.alpha);
    }
    if (blend == 9) { // Particle: streaks riding the layer's contour lines
        BlendIn b = B;
        vec3 a = acc, ad = add;
        vec2 gd = b.grad;
        float gl = max(length(gd), 1e-6);
        vec2 tang = vec2(-gd.y, gd.x) / gl;
        float lines = mix(4.0, 24.0, p1);
        float across = b.v * lines;
        float band = floor(across);
        float onLine = 1.0 - smoothstep(0.35 + p3, 0.6 + p3, abs(fract(across) - 0.5) * 2.0);
        int sweep = slotFI(L.idx, LB_PARTICLE_SWEEP);
        float dir = 1.0;
        if (sweep == 0) dir = mod(band, 2.0) < 0.5 ? 1.0 : -1.0;
        else if (sweep == 2) dir = -1.0;
        float cellPx = mix(40.0, 16.0, p1) * pxScale();
        float len = cellPx * (0.5 + p2 * 0.5);
        vec2 cellC = floor(b.frag / cellPx);
        float s = 0.0;
        for (int k = 0; k < NEIGHBOURS9; ++k) {
            vec2 c = cellC + vec2(float(k % 3 - 1), float(k / 3 - 1));
            vec3 h = hash32(c + band * 7.1);
            vec2 base = (c + h.xy) * cellPx;
            float ph = fract(b.t * (0.15 + p0 * 0.6) * (0.5 + h.z) + h.z);
            vec2 head = base + tang * dir * (ph - 0.5) * cellPx * 2.0 + (h.yx - 0.5) * p4 * 4.0 * pxScale();
            float d = sdSegment(b.frag, head - tang * dir * len, head);
            float life = sin(ph * PI);
            float w = 0.9 + p3 * 4.0 * pxScale();
            s += exp(-d * d / (w * w)) * life;
        }
        float pulse = sweep == 3 ? 0.5 + 0.5 * sin(b.t * 4.0 + band) : 1.0;
        s *= onLine * pulse * step(0.0005, gl);
        res = a + mix(b.col, vec3(1.0), 0.3) * min(s, 1.5) * (0.6 + 2.0 * p5) * L.alpha;
    }
#endif
#endif
#ifndef HAS_PAT_BASE_ONLY
#ifndef HAS_RAIN_BLEND
    float q0 = L.phys.x, q1 = L.phys.y, q2 = L.phys.z, q3 = L.phys.w, q4 = L.phys2.x, q5 = L.phys2.y;
    if (blend == 10) { // Smoke: wisps rising off the layer's shapes and dissolving
        BlendIn b = B;
        vec3 a = acc, ad = add;
        // turbulent noise rising over the pixel (FLOW, SCALE, DETAIL, TURB)
        vec2 sp = b.frag * 4.0 * (0.3 + q1) / perScreen();
        float rise = b.t * (0.15 + q0 * 0.6);
        vec2 warp = vec2(gnoise(sp * 0.7 + vec2(0.0, -rise)), gnoise(sp * 0.7 + vec2(5.2, -rise * 1.2))) * (0.4 + q4 * 0.25);
        float turb = 0.0, amp = 0.5;
        int oct = 1 + int(clamp(q2, 0.0, 5.0) * 0.6);
        for (int o = 0; o < OPAQUE(4); ++o) {
            if (o >= oct) break;
            turb += amp * gnoise(sp + warp + vec2(rise * 0.3, -rise));
            sp *= 2.1; amp *= 0.5;
        }
        // density of the smoke: the layer's shapes below the pixel, torn
        // into wisps (WISP thins them) that dissolve over what lies below
        float dens = max(b.trail, 0.0) * (0.55 + 0.9 * turb);
        float wisp = smoothstep(0.08 + q3 * 0.35, 0.6, dens);
        vec3 smoke = (mix(b.col, vec3(luma(b.col)), 0.35) + 0.08) * wisp * (0.3 + 1.2 * q5) * L.alpha;
        res = a * (1.0 - wisp * 0.45 * L.alpha) + smoke + ad * 0.35;
    }
    if (blend == 11) { // Glass: stained-glass panes over the picture
        BlendIn b = B;
        vec3 a = acc, ad = add;
        float lead = 1.0 - smoothstep(q1 * 6.0 * pxScale(), q1 * 6.0 * pxScale() + 1.5, b.cell.w);
        vec2 local = (b.frag - b.cell.xy) / max(b.cell.z, 1.0);
        float facet = 1.0 + q4 * 0.5 * dot(local, vec2(0.7, 0.7));
        vec3 pane = mix(vec3(1.0), b.col, clamp(b.cellV * 1.2, 0.0, 1.0) * q2 + 0.15);
        vec3 lightThrough = (a + 0.08) * pane * facet * (0.6 + 1.2 * q5) + b.col * b.cellV * 0.25 * q5;
        vec3 c = mix(lightThrough, a * (1.0 - q3), lead * (0.5 + 0.5 * q3));
        res = mix(a, c, L.alpha);
    }
    if (blend == 12) { // Diffract: thin-film interference over the picture
        BlendIn b = B;
        vec3 a = acc, ad = add;
        float film = b.v * (1.0 + q0 * 6.0) * (1.0 + q1 * 3.0) + q2 * (b.uv.x + b.uv.y) * 0.5 + q3 * 0.2 * sin(b.t * 0.5 + b.v * 6.0);
        vec3 irid = iridescence(film);
        irid = mix(vec3(luma(irid)), irid, clamp(q4, 0.0, 1.0) * 0.8 + 0.2);
        // the film tints what shows through it and reflects its own colours
        vec3 cov = clamp(b.cov * 1.5, 0.0, 1.0);
        vec3 through = a * mix(vec3(1.0), irid * 1.7, cov * (0.45 + 0.45 * clamp(q4, 0.0, 1.0)));
        res = through + irid * cov * (0.08 + 0.45 * q5) * L.alpha;
    }
    if (blend == 14) { // Graft: the picture below seen through this layer's coordinates
        BlendIn b = B;
        vec3 a = acc, ad = add;
        vec2 u = b.lensUV;
        int oob = slotFI(L.idx, LB_GRAFT_OOB_MODE);
        bool outside = any(lessThan(u, vec2(0.0))) || any(greaterThan(u, vec2(1.0)));
        vec3 src = vec3(0.0);
        bool haveBelow = ksBelow();
        if (outside) {
            if (oob == 3) u = fract(u);
            else if (oob == 4) u = 1.0 - abs(1.0 - mod(u, 2.0));
        }
        bool oobNow = outside && oob < 3;
        if (haveBelow && !oobNow) src = texture(uPrevAcc, u).rgb;
        if (oobNow && oob == 2) src = ad;
        if (!haveBelow && !oobNow) src = ad * 0.0;
        if (g_graft.a >= 0.0) { src = g_graft.rgb; oobNow = false; } // the layer drew its own remap
        if (slotF(L.idx, LB_GRAFT_PRESERVE_LUMA) > 0.5) src *= luma(a) / max(luma(src), 1e-3);
        float gm = clamp(slotF(L.idx, LB_GRAFT_MIX), 0.0, 1.0) * L.alpha;
        if (oobNow && oob == 1) gm = 0.0; // transparent outside
        if (g_graft.a >= 0.0) gm *= g_graft.a;
        res = mix(a, src, gm);
    }
    if (blend == 15) { // LED: emitters on a grid showing the picture
        BlendIn b = B;
        vec3 a = acc, ad = add;
        vec3 base = a + ad;
        vec3 cellCol = base;
        if (ksBelow()) cellCol = texture(uPrevAcc, b.cell.xy / max(uRes, vec2(1.0))).rgb + b.col * b.cellV * L.alpha;
        cellCol = mix(base, cellCol, 0.7);
        // each emitter a round dot (RADIUS, SOFT edge), off below GATE, bright
        // enough that the screen keeps the picture's brightness, blooming
        // into its neighbours (BLOOM)
        float d = length(b.frag - b.cell.xy) / (b.cell.z * 0.5);
        float radius = mix(0.7, 1.05, clamp(q3, 0.0, 1.0));
        float edge = 0.08 + clamp(q4, 0.0, 10.0) * 0.04;
        float dotm = 1.0 - smoothstep(radius - edge, radius + 0.02, d);
        float gate = q1 * 0.5;
        float on = smoothstep(gate - 0.05, gate + 0.05, luma(cellCol));
        float bloom = exp(-d * d * 1.5) * (0.2 + q5);
        res = cellCol * (dotm * on * (1.5 + q2 * 0.6) + bloom * on * 0.5) + vec3(0.015) * dotm;
    }
    if (blend == 16) { // ASCII: text-mode cells whose glyph density follows brightness
        BlendIn b = B;
        vec3 a = acc, ad = add;
        vec3 base = a + ad;
        vec3 cellCol = base;
        if (ksBelow()) cellCol = texture(uPrevAcc, b.cell.xy / max(uRes, vec2(1.0))).rgb;
        cellCol += b.col * b.cellV * L.alpha;
        float lum = clamp(luma(cellCol) * 1.2, 0.0, 1.0);
        int g = int(floor(lum * 9.99));
        vec2 local = (b.frag - (b.cell.xy - b.cell.z * 0.5)) / b.cell.z;
        float ink = asciiGlyph(g, local);
        vec3 mono = vec3(0.35, 1.0, 0.45);
        vec3 inkCol = mix(mono * max(lum, 0.35) * 1.4, cellCol / max(max(cellCol.r, max(cellCol.g, cellCol.b)), 1e-3), clamp(q5, 0.0, 1.0));
        // glyphs on a dim screen of the cell's colour
        res = ink * inkCol * (1.0 + q2 * 0.1) + (1.0 - ink) * cellCol * 0.14;
    }
#endif
#endif
#ifdef HAS_RAIN_BLEND
    if (blend == 17) { // Rain: drops on a pane refract the picture below
        BlendIn b = B;
        vec3 a = acc, ad = add;
        float scale = L.phys.x, agit = L.phys.y, eps = max(L.phys.z, 0.001), sharp = L.phys.w;
        float oct = L.phys2.x, grav = L.phys2.y;
        // REFRACT is the step of the normal estimate: small = crisp glassy drops,
        // large = soft ripples
        vec2 e = vec2(eps * 0.2, 0.0);
        float hs[3];
        for (int k = 0; k < OPAQUE(3); ++k) {
            vec2 o = k == 0 ? vec2(0.0) : (k == 1 ? e.xy : e.yx);
            hs[k] = rainHeight(b.uv + o, scale, agit, grav, oct, b.t);
        }
        float h0 = hs[0];
        vec2 n = vec2(hs[1] - h0, hs[2] - h0) / e.x;
        vec2 duv = -n * 0.0012 * (0.5 + sharp);
        vec3 below = ksBelow() ? texture(uPrevAcc, b.uv + duv).rgb : a;
        float drop = smoothstep(0.02, 0.25, h0);
        float rim = clamp(length(n) * 0.004, 0.0, 1.0) * sharp;
        float hi = pow(max(dot(normalize(vec3(-n * 0.003, 1.0)), normalize(vec3(-0.4, 0.6, 0.7))), 0.0), 30.0);
        vec3 c = mix(a, below * 1.12, drop) * (1.0 - 0.5 * rim) + hi * 0.9 * drop;
        res = mix(a, c, L.alpha);
    }
#endif
    return res;
}
