#version 330 core
// KESTA advection pass: a grey noise texture carried along the vector field.
// Each sub-step looks the previous state up backwards along the field (plus a
// curl swirl and the wind), keeps a share of it and injects fresh noise.
// The injected noise holds still for a while: cells of SCALE pixels, each
// lit for half of a slow cycle of its own phase. The field carries a lit
// cell's light downstream while it lasts, so streaks form along the
// streamlines and stream on as the cells switch; noise that changed every
// frame would average itself out into an even grey.

in vec2 vUv;
out vec4 fragColor;

uniform sampler2D uPrevAdvect;   // previous state
uniform sampler2D uFieldTexture; // rg = field direction x strength
uniform vec2  uRes;
uniform float uTime, uDt;
uniform float uAdvPersist, uAdvInject, uAdvSpeed, uAdvNoiseScale, uAdvCurl, uAdvWind, uAdvWindAngle;

float hash12(vec2 p) { vec3 p3 = fract(vec3(p.xyx) * 0.1031); p3 += dot(p3, p3.yzx + 33.33); return fract((p3.x + p3.y) * p3.z); }
float vnoise(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash12(i), hash12(i + vec2(1, 0)), u.x), mix(hash12(i + vec2(0, 1)), hash12(i + vec2(1, 1)), u.x), u.y);
}

float cellLight(vec2 c) { return step(0.5, fract(uTime * 0.6 + hash12(c))); }

// The cells' light, blended between cell centres so no block edges show.
float injected(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(cellLight(i), cellLight(i + vec2(1, 0)), u.x),
               mix(cellLight(i + vec2(0, 1)), cellLight(i + vec2(1, 1)), u.x), u.y);
}

void main() {
    vec2 res = max(uRes, vec2(1.0));
    vec2 px = 1.0 / res;
    vec2 v = texture(uFieldTexture, vUv).rg;
    // curl swirl from a slowly changing stream function
    float e = 2.0 * px.x;
    vec2 q = vUv * 6.0 + uTime * 0.05;
    vec2 curl = vec2(vnoise(q + vec2(0.0, e * 6.0)) - vnoise(q - vec2(0.0, e * 6.0)),
                     vnoise(q - vec2(e * 6.0, 0.0)) - vnoise(q + vec2(e * 6.0, 0.0))) / (2.0 * e * 6.0);
    vec2 wind = uAdvWind * vec2(cos(uAdvWindAngle), sin(uAdvWindAngle));
    vec2 vel = (v * uAdvSpeed + curl * uAdvCurl * 0.05 + wind) * 0.02;
    vec2 back = vUv - vel * uDt * 60.0 * vec2(res.y / res.x, 1.0);
    float prev = texture(uPrevAdvect, back).r;
    float fresh = injected(vUv * res / max(uAdvNoiseScale, 0.1));
    // PERSIST of the carried state stays and the rest settles to middle grey,
    // so a short PERSIST shortens the trails without darkening the picture.
    float kept = mix(0.5, prev, uAdvPersist);
    float g = mix(kept, fresh, clamp(uAdvInject, 0.0, 1.0));
    fragColor = vec4(vec3(g), 1.0);
}
