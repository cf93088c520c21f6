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

void main() {
    vec2 px = 1.0 / max(uRes, vec2(1.0));
    vec2 uv = vUv;
    if (uFluidPass == 0) {
        vec2 v = V(uv);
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
        float cl = V(uv - vec2(px.x, 0.0)).y, cr = V(uv + vec2(px.x, 0.0)).y;
        float cb = V(uv - vec2(0.0, px.y)).x, ct = V(uv + vec2(0.0, px.y)).x;
        float w = (cr - cl) - (ct - cb);
        float wl = abs((V(uv + vec2(0.0, px.y)).y - V(uv - vec2(0.0, px.y)).y));
        vec2 gw = vec2(abs(cr) - abs(cl), wl - abs(w));
        v += uFluidVorticity * 0.3 * w * normalize(gw + 1e-5).yx * vec2(1.0, -1.0) * uDt * 10.0;
        fragColor = vec4(clamp(v, -20.0, 20.0), 0.0, 1.0);
    } else if (uFluidPass == 1) {
        vec2 v = V(uv);
        vec2 back = uv - v * px;
        fragColor = vec4(V(back) * clamp(uFluidDissipation, 0.0, 1.0), 0.0, 1.0);
    } else if (uFluidPass == 2) {
        float div = 0.5 * ((V(uv + vec2(px.x, 0.0)).x - V(uv - vec2(px.x, 0.0)).x) + (V(uv + vec2(0.0, px.y)).y - V(uv - vec2(0.0, px.y)).y));
        fragColor = vec4(div, 0.0, 0.0, 1.0);
    } else if (uFluidPass == 3) {
        float div = texture(uFluidVel, uv).x;
        float p = (texture(uFluidPres, uv + vec2(px.x, 0.0)).x + texture(uFluidPres, uv - vec2(px.x, 0.0)).x
                 + texture(uFluidPres, uv + vec2(0.0, px.y)).x + texture(uFluidPres, uv - vec2(0.0, px.y)).x - div) * 0.25;
        fragColor = vec4(p, 0.0, 0.0, 1.0);
    } else {
        vec2 g = 0.5 * vec2(texture(uFluidPres, uv + vec2(px.x, 0.0)).x - texture(uFluidPres, uv - vec2(px.x, 0.0)).x,
                            texture(uFluidPres, uv + vec2(0.0, px.y)).x - texture(uFluidPres, uv - vec2(0.0, px.y)).x);
        fragColor = vec4(V(uv) - g, 0.0, 1.0);
    }
}
