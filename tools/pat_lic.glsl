// KESTA pattern family: vector field ("lic").
// 45 "vector field" in its first three styles, by line-integral convolution:
// noise smeared along the field's streamlines over STREAK steps, with a
// kernel that travels along the lines so the texture flows.
// - Flow: fine grain, even streaks;
// - Silk: smooth grain, long streaks and a sheen that follows the direction;
// - Fur: sparse grain, short one-sided streaks: tufts of strands.
// The field (dipole, quadrupole, vortex, curl noise, sink/source, Lorenz,
// Roessler, Thomas; CLOSE, CHAOS, WIND) is vfField in the shared header; the
// other styles are drawn by the main program.
// With uFieldRenderPass = layer + 1 the program writes that layer's field in
// screen space instead: rg = direction x strength / 4, b = speed, a = 1. The
// other programs and the advection pass read it through uFieldTexture.

vec4 familyField(int layer, vec2 frag) {
    vec2 res = max(uRes, vec2(1.0));
    vec2 ndc = frag / res * 2.0 - 1.0;
    vec2 world = uCenter + ndc * vec2(uSpan * uAspect, uSpan);
    Layer L = loadLayer(layer);
    float unit = vfUnit(L);
    vec2 p = rot2(-L.rot) * (world - L.off) / unit;
    vec2 v = rot2(L.rot) * vfField(layer, p, uTime);
    float sp = length(v);
    vec2 dir = sp > 0.0 ? v / sp : vec2(0.0);
    return vec4(dir * min(sp, 4.0) / 4.0, sp, 1.0);
}

float familyValue(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    float style = L.shapeInner;
    int variant = int(style * 2.99);                  // 0 Flow, 1 Silk, 2 Fur
    float unit = vfUnit(L);
    vec2 p = P.w / unit;
    float pxf = max(P.pxw / unit, 1e-6);              // one pixel in field units
    int steps = clamp(L.iter / 20, 4, 24);
    if (variant == 2) steps = max(steps / 2, 3);
    float h = pxf * (variant == 1 ? 2.2 : 1.4);        // step length along the line
    float cellW = pxf * (variant == 1 ? 3.0 : (variant == 2 ? 1.3 : 1.8));
    float flow = t * 0.6;                             // the kernel travels along the lines
    float acc = 0.0, wsum = 0.0;
    VfSources S = vfSources(i, t);
    for (int s = 0; s < OPAQUE(2); ++s) {
        if (variant == 2 && s == 1) break;            // fur: strands grow one way
        vec2 q = p;
        float dirSign = s == 0 ? 1.0 : -1.0;
        for (int k = 0; k < OPAQUE(steps); ++k) {
            vec2 v = vfFieldOf(S, q, t);
            q += dirSign * v / max(length(v), 1e-6) * h;
            float fk = float(k) / float(steps);
            float wgt = (1.0 - fk) * (0.55 + 0.45 * cos(TAU * (fk * dirSign * 0.5 - flow)));
            float n;
            if (variant == 1) { // silk: smooth value noise
                vec2 g = q / cellW;
                vec2 gi = floor(g), gf = fract(g);
                gf = gf * gf * (3.0 - 2.0 * gf);
                n = mix(mix(hash12(gi), hash12(gi + vec2(1, 0)), gf.x), mix(hash12(gi + vec2(0, 1)), hash12(gi + vec2(1, 1)), gf.x), gf.y);
            } else {
                n = hash12(floor(q / cellW));
                if (variant == 2) n = step(0.82, n);  // fur: sparse roots
            }
            acc += wgt * n;
            wsum += wgt;
        }
    }
    float n = acc / max(wsum, 1e-4);
    vec2 v0 = vfFieldOf(S, p, t);
    float sp = length(v0);
    float spn = sp / (sp + 0.6);
    float v;
    if (variant == 2) v = smoothstep(0.0, 0.35, n) * (0.5 + 0.5 * spn);
    else if (variant == 1) {
        vec2 dir = v0 / max(sp, 1e-6);
        float sheen = 0.55 + 0.45 * abs(dot(dir, vec2(0.8, 0.6)));
        v = smoothstep(0.25, 0.8, n) * sheen * (0.5 + 0.5 * spn);
    } else v = smoothstep(0.3, 0.75, n) * (0.4 + 0.6 * spn);
    g_span = log(1.0 + sp) * 2.0;
    if (L.fill == 0) v *= smoothstep(0.45, 0.7, v);   // fill off: only the brightest streaks
    return clamp(v * max(L.amp, 0.0) * 1.3, 0.0, 1.0);
}
