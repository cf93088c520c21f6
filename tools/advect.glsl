#version 330 core
// KESTA advection pass: a grey noise texture carried along the vector field.
// Each sub-step looks the previous state up backwards along the field (plus a
// curl swirl and the wind), keeps a share of it and injects fresh noise.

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
    float fresh = hash12(floor(vUv * res / max(uAdvNoiseScale, 0.1)) + floor(uTime * 60.0));
    float g = mix(prev * uAdvPersist, fresh, clamp(uAdvInject, 0.0, 1.0));
    fragColor = vec4(vec3(g), 1.0);
}
