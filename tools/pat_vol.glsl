// KESTA pattern family: volumetric fields ("vol").
// 90 "laser lattice": glowing beams of a cubic lattice streaming past;
// 91 "sphere tunnel": rings of spheres rushing toward the viewer;
// 92 "galaxy layers": spiral arms of stars turning at different depths.
// Compact renditions; the pattern library adds the kernels and marching.

float familyValue(in Layer L, in Pat P) {
    int ty = L.type;
    float t = P.t;
    float speed = slotF(L.idx, 248);
    speed = speed == 0.0 ? 1.0 : speed;
    vec2 q = P.w / max(L.size * 2.0, 0.1);
    float r = max(length(q), 1e-3), a = atan(q.y, q.x);
    if (ty == 92) {
        float v = 0.0;
        for (int k = 0; k < OPAQUE(3); ++k) {
            float fk = float(k);
            float arms = 2.0 + fk;
            float spiral = cos(arms * a - log(r) * (3.0 + fk) + t * 0.2 * speed * (1.0 + fk * 0.4));
            float stars = step(0.93, hash12(floor(q * (60.0 + fk * 30.0)) + fk * 7.0));
            v += (pow(0.5 + 0.5 * spiral, 4.0) * exp(-r * (1.2 - fk * 0.2)) + stars * 0.6 * exp(-r)) / (1.0 + fk * 0.5);
        }
        g_span = a / TAU + r;
        return clamp(v + 0.6 * exp(-r * r * 12.0), 0.0, 1.0);
    }
    float z = 1.0 / r + t * 0.7 * speed;
    if (ty == 91) {
        float ring = fract(z * 0.5);
        float ang = fract(a / TAU * 12.0 + floor(z * 0.5) * 0.5) - 0.5;
        float d = length(vec2(ang * 1.2, ring - 0.5));
        float sph = 1.0 - smoothstep(0.25, 0.32, d);
        g_span = floor(z * 0.5);
        return sph * (0.3 + 0.7 * sqrt(1.0 - clamp(d / 0.32, 0.0, 1.0))) * smoothstep(0.02, 0.3, r);
    }
    // 90 laser lattice: beams along the depth axis and around the tunnel
    float beams = exp(-abs(fract(a / TAU * 8.0) - 0.5) * 40.0) + exp(-abs(fract(z) - 0.5) * 30.0);
    g_span = z;
    return clamp(beams * smoothstep(0.02, 0.4, r) * (0.6 + 0.4 * sin(z * 3.0)), 0.0, 1.0);
}
