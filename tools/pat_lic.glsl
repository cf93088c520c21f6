// KESTA pattern family: vector field ("lic").
// 45 "vector field" in its first three styles (Flow, Silk, Fur): streaks of
// noise smeared along the field, by line-integral convolution. The field types
// follow the card: dipole, quadrupole, vortex, curl noise, sink/source and 2D
// slices of the Lorenz, Roessler and Thomas flows; closeness, chaos and wind
// shape them.
// With uFieldRenderPass = layer + 1 the program writes that layer's field
// instead: rg = velocity (unit scale), b = speed, a = 1. The other programs
// and the advection pass read it through uFieldTexture.

vec2 fieldAt(int i, vec2 p, float t) {
    int kind = clamp(slotI(i, 159), 0, 7);
    float close = slotF(i, 34);
    float sep = 0.4 + 0.15 * close;
    float chaos = slotF(i, 18);
    vec2 v;
    if (kind == 0 || kind == 1) { // dipole / quadrupole: field of point charges
        v = vec2(0.0);
        int nq = kind == 0 ? 2 : 4;
        for (int k = 0; k < nq; ++k) {
            float a = TAU * float(k) / float(nq) + t * 0.05;
            vec2 c = sep * vec2(cos(a), sin(a));
            vec2 d = p - c;
            v += ((k & 1) == 0 ? 1.0 : -1.0) * d / max(dot(d, d), 1e-3);
        }
    } else if (kind == 2) v = vec2(-p.y, p.x) / max(dot(p, p), 0.05);
    else if (kind == 3) { vec2 q = p * 1.5; v = vec2(cos(q.y + t * 0.2) * sin(q.x), -sin(q.y) * cos(q.x - t * 0.15)); }
    else if (kind == 4) v = p / max(dot(p, p), 0.05) * sign(sin(t * 0.3));
    else if (kind == 5) { vec3 x = vec3(p * 10.0, 25.0); v = vec2(10.0 * (x.y - x.x), x.x * (28.0 - x.z) - x.y) * 0.01; }
    else if (kind == 6) { vec2 x = p * 5.0; v = vec2(-x.y - 1.0, x.x + 0.2 * x.y) * 0.2; }
    else { vec2 x = p * 3.0; v = vec2(sin(x.y) - 0.2 * x.x, sin(0.5) - 0.2 * x.y + sin(x.x) * 0.5); }
    v += chaos * 0.5 * vec2(sin(p.y * 3.0 + t), cos(p.x * 3.0 - t * 0.7));
    v += slotF(i, 33) * vec2(cos(slotF(i, 9)), sin(slotF(i, 9)));
    return v;
}

vec4 familyField(int layer, vec2 frag) {
    vec2 res = max(uRes, vec2(1.0));
    vec2 ndc = frag / res * 2.0 - 1.0;
    vec2 w = uCenter + ndc * vec2(uSpan * uAspect, uSpan);
    vec2 v = fieldAt(layer, w, uTime);
    float sp = length(v);
    vec2 dir = sp > 0.0 ? v / sp : vec2(0.0);
    return vec4(dir * min(sp, 4.0) / 4.0, sp, 1.0);
}

float familyValue(in Layer L, in Pat P) {
    float t = P.t;
    int steps = clamp(L.iter / 20, 4, 24);
    float style = slotF(L.idx, 32);
    vec2 p = P.w;
    float h = max(P.pxw, 1e-5) * 1.5 * (1.0 + style);
    float acc = 0.0, wsum = 0.0;
    // noise grain of about two pixels (finer for Fur), smeared along the field
    float cellW = max(P.pxw, 1e-6) * (style > 0.75 ? 1.2 : 2.0);
    // line integral: walk forwards and backwards along the field, averaging noise
    for (int s = 0; s < OPAQUE(2); ++s) {
        vec2 q = p;
        float dirSign = s == 0 ? 1.0 : -1.0;
        for (int k = 0; k < steps; ++k) {
            vec2 v = fieldAt(L.idx, q, t);
            float vl = max(length(v), 1e-6);
            q += dirSign * v / vl * h;
            float wgt = 1.0 - float(k) / float(steps);
            acc += wgt * hash12(floor(q / cellW));
            wsum += wgt;
        }
    }
    float n = acc / max(wsum, 1e-4);
    float sp = length(fieldAt(L.idx, p, t));
    float v = smoothstep(0.3, 0.75, n) * (0.4 + 0.6 * smoothstep(0.0, 1.0, sp));
    g_span = sp;
    return clamp(v * max(L.amp, 0.0) * 1.3, 0.0, 1.0);
}
