#version 330 core
// KESTA fluid simulation at half resolution (stable fluids).
// uFluidPass: 0 forces and vorticity confinement, 1 self-advection with
// dissipation, 2 divergence, 3 one Jacobi pressure iteration, 4 projection.
// Velocity is kept in pixels per step in rg.

in vec2 vUv;
out vec4 fragColor;

uniform sampler2D uFluidVel;   // unit 0: velocity (or divergence in pass 3)
uniform sampler2D uFluidPres;  // unit 1: pressure
uniform vec2  uRes;
uniform float uTime, uDt;
uniform float uFluidDissipation, uFluidForce, uFluidVorticity, uFluidAudioForce;
uniform int   uFluidForceMode, uFluidPass;
uniform float uAudioBass, uAudioMid, uAudioBeat;

float hash12(vec2 p) { vec3 p3 = fract(vec3(p.xyx) * 0.1031); p3 += dot(p3, p3.yzx + 33.33); return fract((p3.x + p3.y) * p3.z); }

vec2 V(vec2 uv) { return texture(uFluidVel, uv).xy; }

// A texel of the grid (the passes read their neighbours at texel centres:
// nearest texels, clamped to the edge as the targets' sampling is).
vec4 texelAt(sampler2D s, ivec2 p) { return texelFetch(s, clamp(p, ivec2(0), textureSize(s, 0) - 1), 0); }

void main() {
    vec2 px = 1.0 / max(uRes, vec2(1.0));
    vec2 uv = vUv;
    // One stencil for every pass: a software renderer runs every branch of
    // a uniform test, so the passes share their reads instead of each
    // taking its own (unit 0: centre and four neighbours; unit 1: the four
    // neighbours).
    ivec2 ip = ivec2(gl_FragCoord.xy);
    vec4 c0 = texelAt(uFluidVel, ip);
    vec2 vl = texelAt(uFluidVel, ip - ivec2(1, 0)).xy, vr = texelAt(uFluidVel, ip + ivec2(1, 0)).xy;
    vec2 vb = texelAt(uFluidVel, ip - ivec2(0, 1)).xy, vt = texelAt(uFluidVel, ip + ivec2(0, 1)).xy;
    float pl = texelAt(uFluidPres, ip - ivec2(1, 0)).x, pr = texelAt(uFluidPres, ip + ivec2(1, 0)).x;
    float pb = texelAt(uFluidPres, ip - ivec2(0, 1)).x, pt = texelAt(uFluidPres, ip + ivec2(0, 1)).x;
    if (uFluidPass == 0) {
        vec2 v = c0.xy;
        vec2 c = (uv - 0.5) * vec2(uRes.x / max(uRes.y, 1.0), 1.0);
        float t = uTime;
        float boost = 1.0 + uFluidAudioForce * (uAudioBass * 2.0 + uAudioBeat);
        vec2 f;
        if (uFluidForceMode == 1) f = normalize(c + 1e-4) * exp(-dot(c, c) * 8.0) * (0.6 + 0.4 * sin(t * 2.0));
        else if (uFluidForceMode == 2) f = vec2(0.0, -1.0) * step(0.985, hash12(floor(uv * uRes / 6.0) + floor(t * 8.0)));
        else if (uFluidForceMode == 3) f = vec2(sin(uv.y * 23.0 + t * 1.3) + sin(uv.y * 7.0 - t), cos(uv.x * 19.0 - t * 1.1) + cos(uv.x * 5.0 + t * 0.7)) * 0.5;
        else { // two counter-rotating vortices wandering around
            vec2 a = c - 0.25 * vec2(cos(t * 0.3), sin(t * 0.4));
            vec2 b = c + 0.25 * vec2(cos(t * 0.35), sin(t * 0.3));
            f = vec2(-a.y, a.x) * exp(-dot(a, a) * 30.0) - vec2(-b.y, b.x) * exp(-dot(b, b) * 30.0);
            f *= 6.0;
        }
        v += f * uFluidForce * boost * uDt * 20.0;
        // vorticity confinement
        float cl = vl.y, cr = vr.y;
        float cb = vb.x, ct = vt.x;
        float w = (cr - cl) - (ct - cb);
        float wl = abs(vt.y - vb.y);
        vec2 gw = vec2(abs(cr) - abs(cl), wl - abs(w));
        v += uFluidVorticity * 0.3 * w * normalize(gw + 1e-5).yx * vec2(1.0, -1.0) * uDt * 10.0;
        fragColor = vec4(clamp(v, -20.0, 20.0), 0.0, 1.0);
    } else if (uFluidPass == 1) {
        vec2 back = uv - c0.xy * px;
        fragColor = vec4(V(back) * clamp(uFluidDissipation, 0.0, 1.0), 0.0, 1.0);
    } else if (uFluidPass == 2) {
        float div = 0.5 * ((vr.x - vl.x) + (vt.y - vb.y));
        fragColor = vec4(div, 0.0, 0.0, 1.0);
    } else if (uFluidPass == 3) {
        float div = c0.x;
        float p = (pr + pl + pt + pb - div) * 0.25;
        fragColor = vec4(p, 0.0, 0.0, 1.0);
    } else {
        vec2 g = 0.5 * vec2(pr - pl, pt - pb);
        fragColor = vec4(c0.xy - g, 0.0, 1.0);
    }
}
