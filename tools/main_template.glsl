// KESTA pattern programs -- main.
// Composites the layers uLayerStart..uLayerEnd over the accumulation of the
// earlier batches. Each layer is evaluated once, or a few times at nearby
// points when its blend needs a gradient, chroma split or cell centre.

layout(location = 0) out vec4 fragColor;
// The frame state the layers above read (Fusion's warp): the accumulation
// targets carry it from pass to pass beside the colour.
layout(location = 1) out vec4 fragState;
uniform sampler2D uPrevState;  // unit 42: the state left by the previous batches

// the layer's coordinates remapped to the screen (Graft): its transforms, SIZE as
// zoom, and its pattern pushing the lookup sideways by AMP
vec2 lensScreenUV(in Layer L, in Pat P, float v) {
    vec2 w = P.w * max(L.size * 2.0, 0.01);
    w += (v - 0.5) * 0.15 * max(L.amp, 0.0) * vec2(1.0, 0.6);
    vec2 world = rot2(L.rot) * w + L.off;
    vec2 ndc = (world - uCenter) / vec2(max(uSpan, 1e-30) * uAspect, max(uSpan, 1e-30));
    return ndc * 0.5 + 0.5;
}

// A family names the types that always paint their own colour (set
// g_direct) with FAMILY_DIRECT(type): their code then leaves out the
// shading of the value.
#ifndef FAMILY_DIRECT
#define FAMILY_DIRECT(type) false
#endif

// ---- gradient samples shared across the pixel quad ----------------------------
// A gradient blend (Fusion, Adjoint, Raymarch, Terrain, Particle) samples the
// layer at the pixel, one pixel right and one up. Where the layer's value at a
// point depends on that point alone, those two are the first samples of the
// pixels beside it, which its 2x2 quad computes anyway: each pixel takes one
// extra sample instead of two and reads the others from the quad with fine
// derivatives. A difference read that way is the same float as the one taken
// directly (b - a is exactly -(a - b)), so the picture is the same.
// It holds in a specialised program of the main family when nothing moves the
// samples per pixel (no lens pushes: KF_REFRACT and KF_CARRY off; no
// modulation of the coordinates by the terrain below) and the pattern reads
// no derivatives (the base types, filled, without contour traces).
// Fine derivatives need GLSL 4.00 and GL_ARB_derivative_control: where the
// driver offers both, the renderer declares that version, enables the
// extension and defines FINE_DERIVATIVES; elsewhere the program stays 3.30
// and the gradient blends take their samples one by one. (A driver may
// define GL_ARB_derivative_control under 3.30 too, where the functions
// are not there.)
#ifdef FINE_DERIVATIVES
#define quadDx(x) dFdxFine(x)
#define quadDy(x) dFdyFine(x)
#define QUAD_FINE true
#else
#define quadDx(x) dFdx(x)
#define quadDy(x) dFdy(x)
#define QUAD_FINE false
#endif
bool quadTaps(int i) {
#ifdef HAS_PAT_BASE_ONLY
    int t = ksType(i), m = ksModMode(i);
    bool pointwise = (t == LT_2D_SHAPE || t == LT_SINE || t == LT_RADIAL || t == LT_NOISE || t == LT_CELLULAR || t == LT_BINARY || t == LT_LINEAR)
                  && ksFill(i) != 0 && ksTraceMode(i) != 2;
    return QUAD_FINE && !ksOn(KF_REFRACT) && !ksOn(KF_CARRY) && pointwise && m != 3 && m != 4 && m != 6 && m != 10;
#else
    return false;
#endif
}
// the pixel's extra sample (quads start at even pixels): the right column
// samples one pixel right; the left column one pixel above the quad's top,
// for the pixel above it or the one above and right of it
vec2 quadExtraOffset(vec2 frag) {
    ivec2 q = ivec2(frag) & 1;
    if (q.x == 1) return vec2(1.0, 0.0);
    return q.y == 0 ? vec2(0.0, 2.0) : vec2(1.0, 1.0);
}
// the gradient (right minus here, up minus here) from the pixel's first sample
// v0 and its extra sample e, as vec2(v(x+1) - v, v(y+1) - v) would give it
vec2 quadGradient(float v0, float e, vec2 frag) {
    ivec2 q = ivec2(frag) & 1;
    float sx = quadDx(frag.x), sy = quadDy(frag.y); // +-1: the direction of the derivatives
    float dx = quadDx(v0) * sx, dy = quadDy(v0) * sy;
    float upper = quadDy(q.y == 0 ? e : v0) * sy;   // top row: v0 minus the extra of the pixel below
    float right = quadDx(q.x == 0 ? e : v0) * sx;   // right column: v0 minus the extra of the pixel left
    vec2 g;
    g.x = q.x == 1 ? e - v0 : dx;
    g.y = q.y == 0 ? dy : (q.x == 0 ? -upper : -right);
    return g;
}

// one sample of the layer's value (the auxiliary outputs g_* reset first)
float tapValue(in Layer L, in Pat P) {
    g_direct = vec4(-1.0);
    g_graft = vec4(-1.0);
    g_span = P.p.x;
    g_mask = 1.0;
    float v = familyValue(L, P);
    int ft = ksFt(L.idx);
    if ((ft & 1) != 0 && (((ft >> 1) & 7) == 0 || ((ft >> 1) & 7) == 3)) v = ftShade(L.idx, ft, P.w, v); // fractal tessellation: Field, Fuse
    if (P.sky) v = 0.0;
    return clamp(v, 0.0, 4.0) * P.fog;
}

vec4 drawLayer(int i, vec4 acc, vec2 frag, inout Frame F) {
    Layer L = loadLayer(i);
    int blend = clamp(L.blend, 0, 17);
    vec2 uv = frag / max(uRes, vec2(1.0));
    float hBelow = acc.a;
    vec2 slope = vec2(dFdx(acc.a), dFdy(acc.a));

    // modulation by the terrain of the layers below
    float m = L.modStr * 0.01;
    float modPhase = 0.0, modRot = 0.0;
    vec2 modOff = vec2(0.0);
    if (L.modMode == 3) modPhase = L.modStr * 0.1 * hBelow;            // FM
    else if (L.modMode == 6) modPhase = L.modStr * 0.02 * hBelow;      // PM
    else if (L.modMode == 4) modOff = -slope * m * 400.0 * pxScale();   // Warp
    else if (L.modMode == 10) modRot = hBelow * m * TAU;               // Domain

    int mode = blendTapMode(blend, F.warpDisp);
    vec4 cell = vec4(0.0);
#ifndef HAS_PAT_BASE_ONLY
    if (mode == 5) cell = blendCell(blend, L.phys, L.phys2, frag);
#endif
    // Shoal: the layer's light bends with the slope of the terrain below
    vec2 shoalDisp = vec2(0.0);
    float chromaK = F.warpDisp * 0.08;
    if (blend == 3) {
        shoalDisp = shoalShift(slope, L.phys.x, L.phys.z);
        chromaK = L.phys2.x * 0.06;
    }
    vec2 chromaDir = blend == 3 ? shoalDisp : F.warp;
    vec2 base = frag + F.warp + modOff + shoalDisp;

    bool quad = mode == 2 && quadTaps(i);
    int n = quad ? 2 : tapCount(mode);
    mat2 turn = layerTurn(L, modRot);
#ifdef KS_SPEC
    // the layer's own sample, then the extra samples of the blend's plan: the
    // own sample's values need no per-sample selects, and a plan of one
    // extra sample no loop (noise under Fusion costs half)
    Pat P0 = layerCoords(L, base, modPhase, modRot, turn);
    float vt0 = tapValue(L, P0);
    vec4 direct = g_direct, graft0 = g_graft;
    float span0 = g_span, mask0 = g_mask;
    float vt1 = 0.0, vt2 = 0.0, vt3 = 0.0, vt4 = 0.0;
    for (int k = 1; k < n; ++k) {
        vec2 fp = base + (quad ? quadExtraOffset(frag) : blendTapOffset(mode, k, chromaDir, chromaK, cell, frag, uTime));
        float v = tapValue(L, layerCoords(L, fp, modPhase, modRot, turn));
        if (k == 1) vt1 = v;
        else if (k == 2) vt2 = v;
        else if (k == 3) vt3 = v;
        else vt4 = v;
    }
#else
    // the family program keeps every sample in one loop, so that its pattern
    // code is compiled once
    float vt0 = 0.0, vt1 = 0.0, vt2 = 0.0, vt3 = 0.0, vt4 = 0.0;
    Pat P0;
    vec4 direct = vec4(-1.0);
    vec4 graft0 = vec4(-1.0);
    float span0 = 0.0, mask0 = 1.0;
    for (int k = 0; k < n; ++k) {
        vec2 fp = base + blendTapOffset(mode, k, chromaDir, chromaK, cell, frag, uTime);
        Pat P = layerCoords(L, fp, modPhase, modRot, turn);
        float v = tapValue(L, P);
        if (k == 0) { vt0 = v; P0 = P; direct = g_direct; span0 = g_span; mask0 = g_mask; graft0 = g_graft; }
        else if (k == 1) vt1 = v;
        else if (k == 2) vt2 = v;
        else if (k == 3) vt3 = v;
        else vt4 = v;
    }
#endif

    BlendIn B;
    B.frag = frag;
    B.uv = uv;
    B.t = uTime;
    B.slope = slope;
    B.hBelow = hBelow;
    B.cell = cell;
    B.grad = vec2(0.0);
    B.lap = 0.0;
    B.cellV = 0.0;
    B.trail = 0.0;
    vec3 vc = vec3(vt0);
    if (mode == 1) vc = vec3(vt1, vt0, vt2);
    else if (mode == 2 || mode == 3) B.grad = quad ? quadGradient(vt0, vt1, frag) : vec2(vt1 - vt0, vt2 - vt0);
    if (mode == 3) B.lap = vt1 + vt2 + vt3 + vt4 - 4.0 * vt0;
    if (mode == 4) B.trail = (vt0 + vt1 * 0.8 + vt2 * 0.6 + vt3 * 0.4) / 2.8;
    if (mode == 5) B.cellV = vt1;

    if (L.inv != 0) {
        vc = 1.0 - clamp(vc, 0.0, 1.0);
        vt0 = 1.0 - clamp(vt0, 0.0, 1.0);
        B.cellV = 1.0 - clamp(B.cellV, 0.0, 1.0);
        B.grad = -B.grad;
        B.lap = -B.lap;
        if (direct.a >= 0.0) direct.rgb = 1.0 - direct.rgb;
    }

    // value modulation (AM, RM, Meld, Spectral) and audio drive
    float src = clamp(hBelow, 0.0, 1.0);
    if (L.modMode == 2) vc *= mix(1.0, src, clamp(m, 0.0, 1.0));
    else if (L.modMode == 7) vc = mix(vc, 0.5 + 0.5 * (2.0 * vc - 1.0) * (2.0 * src - 1.0), clamp(m, 0.0, 1.0));
    else if (L.modMode == 5) vc = mix(vc, vec3(src), clamp(m * 0.5, 0.0, 1.0));
    else if (L.modMode == 8) vc *= mix(1.0, 0.3 + 2.0 * mix(mix(iAudioEnvs.x, iAudioEnvs.y, saturate(vt0 * 2.0)), iAudioEnvs.z, saturate(vt0 * 2.0 - 1.0)), clamp(m, 0.0, 1.0)); // Spectral: bass .. high by value
    if (ksOn(KF_AUDIO) && L.audioDrive > 0.0) vc *= mix(1.0, clamp(iAudioEnvs.w * 3.0, 0.0, 1.5), clamp(L.audioDrive, 0.0, 1.0));
    float v = vc.g;
    B.v = clamp(v, 0.0, 1.0);

    // colour (times the frame's gain) and coverage
    g_span = span0;
    vec3 col, cov3;
    if (FAMILY_DIRECT(L.type) || direct.a >= 0.0) {
        col = direct.rgb * max(uGain, 0.0);
        cov3 = vec3(direct.a * L.alpha);
    } else {
        // one shading per channel when the layer is split into red, green and blue
        int nc = mode == 1 ? 3 : 1;
        col = vec3(0.0);
        cov3 = vec3(0.0);
        for (int c = 0; c < nc; ++c) {
            vec3 cc; float cv;
            shadeLayer(L, P0, nc == 1 ? v : vc[c], frag, cc, cv);
            if (nc == 1) { col = cc; cov3 = vec3(cv); }
            else { col[c] = cc[c]; cov3[c] = cv; }
        }
    }
    if (P0.sky) cov3 = vec3(0.0);
    cov3 *= mask0;

    // gate: stencils and logic against the accumulator
    int gmode = ksGateMode(i);
    int gtarget = clamp((L.gate >> 8) - 1, 0, 2);
    bool stencil = gmode >= 1 && gmode <= 3; // a stencil draws nothing
    if (stencil) F.stencil[gmode - 1] = B.v;
    if (gmode >= 4) {
        float S = F.stencil[gtarget];
        float presence = smoothstep(0.02, 0.15, luma(acc.rgb));
        float g = 1.0;
        if (gmode == 4) g = smoothstep(0.4, 0.6, S);
        else if (gmode == 5) g = 1.0 - smoothstep(0.4, 0.6, S);
        else if (gmode == 6) g = clamp(S * (1.0 - S) * 4.0, 0.0, 1.0);
        else if (gmode == 7) g = S;
        else if (gmode == 8) g = step(0.5, S);
        else if (gmode == 9) g = presence;
        else if (gmode == 10) { cov3 = max(cov3, vec3(presence * L.alpha)); g = 1.0; }
        else if (gmode == 11) { cov3 = abs(cov3 - vec3(presence * L.alpha)); g = 1.0; }
        else if (gmode == 12) g = step(luma(acc.rgb), B.v);
        cov3 *= g;
    }

    // ghost: on a lens the paint goes and the bending stays; on a carrier the
    // paint shows only where something is already there
    if (L.ghost == 1) {
        if (blend == 3 || blend == 4) cov3 *= 0.0;
        else cov3 *= max(smoothstep(0.02, 0.2, luma(acc.rgb)), clamp(length(F.warp) * 0.2, 0.0, 1.0));
    }
    // creatures eating this layer
    if (ksOn(KF_CREATURE) && uCreatureLayer == i && uCreatureMaskMix > 0.5) cov3 *= 1.0 - clamp(screenTexel(uCreatureMask, uv).r, 0.0, 1.0);

    if (ksOn(KF_GLOW) && L.glow > 0.001) {
        vec3 lit = inverseGlow(col * cov3, L.glow);
        cov3 = lit / max(col, vec3(1e-4));
    }
    B.col = col;
    B.cov = cov3;
    B.lensUV = uv;
    if (blend == 14) B.lensUV = lensScreenUV(L, P0, B.v);
    g_graft = graft0;

    if (blend == 3 && L.ghost == 1) B.cov = cov3; // hidden paint, sheen stays
    vec3 rgb = acc.rgb;
    if (!stencil) rgb = blendLayer(blend, acc.rgb, L, B, F);

    // what this layer leaves for the layers above
    float h = hBelow;
    if (!stencil && L.ghost != 2 && blend != 14 && blend != 17) {
        h += B.v * max(L.amp, 0.0) * L.alpha;
        if (L.modMode == 9) h += m * src;
        // (a lens with no refraction pushes nothing: the warp stays 0)
        if (ksOn(KF_REFRACT) && blend == 4) {
            vec2 push = B.grad * perScreen() * L.phys.z * 0.0015 * perScreen() * exp(-max(L.phys2.y, 0.0) * 2.0 * (1.0 - B.v));
            float pl = length(push), lim = 0.04 * perScreen();
            F.warp += pl > lim ? push * (lim / pl) : push;
        }
        if (blend == 4) F.warpDisp = max(F.warpDisp, L.phys2.x);
    }
    F.lastV = B.v;
    return vec4(rgb, h);
}

#ifdef KS_GRADED
// The frame's last pass when no post effect is on draws the viewport picture
// itself: post.glsl's colour section (brightness, contrast, saturation,
// temperature, invert), its clamp and its alpha, in the same order. The
// grade is compiled in only when it changes something (KS_GRADE_COLOUR), the
// luma alpha only in alpha mode (KS_GRADE_ALPHA).
uniform vec4 uGrade;        // brightness, contrast, saturation, temperature
uniform float uGradeInvert; // invert

vec4 gradedOutput(vec3 col) {
#ifdef KS_GRADE_COLOUR
    col *= uGrade.x;
    col = (col - 0.5) * uGrade.y + 0.5;
    col = mix(vec3(luma(col)), col, uGrade.z);
    col *= vec3(1.0 + uGrade.w * 0.35, 1.0 + uGrade.w * 0.05, 1.0 - uGrade.w * 0.35);
    col = mix(col, 1.0 - col, clamp(uGradeInvert, 0.0, 1.0));
#endif
    col = clamp(col, 0.0, 1.0);
#ifdef KS_GRADE_ALPHA
    return vec4(col, clamp(luma(col) * 1.5, 0.0, 1.0));
#else
    return vec4(col, 1.0);
#endif
}
#endif

// A value as a half-float target stores it: to nearest even, or toward
// zero where the driver does so (KS_HALF_TRUNC; the renderer probes it);
// below the smallest normal half the steps are 2^-24. A program that draws
// the layers of several batches in one pass rounds the accumulation and the
// frame state where a pass per batch would store them, so it draws the same
// picture as the passes.
vec4 halfTarget(vec4 x) {
    uvec4 b = floatBitsToUint(x);
#ifdef KS_HALF_TRUNC
    vec4 normal = uintBitsToFloat(b & ~0x1fffu);
    vec4 tiny = trunc(x * 16777216.0) * (1.0 / 16777216.0);
#else
    vec4 normal = uintBitsToFloat((b + 0x0fffu + ((b >> 13u) & 1u)) & ~0x1fffu);
    vec4 tiny = roundEven(x * 16777216.0) * (1.0 / 16777216.0);
#endif
    return mix(normal, tiny, lessThan(abs(x), vec4(6.103515625e-05)));
}
vec2 halfTarget(vec2 x) { return halfTarget(vec4(x, 0.0, 0.0)).xy; }
float halfTarget(float x) { return halfTarget(vec4(x)).x; }

void main() {
    vec2 frag = gl_FragCoord.xy;
    vec2 uv = frag / max(uRes, vec2(1.0));
#ifdef HAS_LIC_TYPES
    if (uFieldRenderPass > 0) {
        fragColor = familyField(clamp(uFieldRenderPass - 1, 0, 15), frag);
        fragState = vec4(0.0);
        return;
    }
#endif
    vec4 acc = vec4(0.0);
    // the batches below, texel for texel (the targets have the same size)
    if (ksBelow()) acc = texelFetch(uPrevAcc, ivec2(frag), 0);
    Frame F;
    frameInit(F, acc);
    if (ksOn(KF_CARRY) && ksBelow()) frameLoad(F, texelFetch(uPrevState, ivec2(frag), 0));
#ifdef KS_LAYERS
    // a specialised program names its layers: one after another, each with
    // a constant index (so each draws its own specialised code, and every
    // block read is a load at a fixed offset); KS_CUT stands where a pass
    // per batch would start the next pass. Its key is made from this frame's
    // blocks and names only the layers that are visible in them, so no layer
    // tests its visibility (a test around a whole layer costs a tenth of a
    // 16-layer frame here: both sides of an if run, masked)
#define KS_DRAW(i) acc = drawLayer(i, acc, frag, F);
#define KS_CUT acc = halfTarget(acc); F.stencil = vec3(0.0);
#define KS_CUT_LENS KS_CUT { vec4 w = halfTarget(vec4(F.warp, F.warpDisp, 0.0)); F.warp = w.xy; F.warpDisp = w.z; }
    KS_LAYERS
#else
    if (ksOn(KF_MULTI)) {
        int first = max(uLayerStart, 0);
        int last = min(uLayerEnd < 0 ? uLayerCount - 1 : uLayerEnd, 15);
        for (int i = first; i <= last; ++i) {
            // hidden layers are skipped outright
            if (slotF(i, LB_VISIBLE) >= 0.5) acc = drawLayer(i, acc, frag, F);
        }
    } else if (slotF(uLayerStart, LB_VISIBLE) >= 0.5) {
        // one layer: its index is the same in every pixel, so its block
        // reads are plain loads
        acc = drawLayer(uLayerStart, acc, frag, F);
    }
#endif
#ifdef KS_GRADED
    fragColor = gradedOutput(acc.rgb);
#else
    fragColor = acc;
#endif
    if (ksOn(KF_STATE)) fragState = frameState(F);
}
