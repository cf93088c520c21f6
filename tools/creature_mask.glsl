#version 330 core
// KESTA creature mask: how much of the layer the organisms have eaten.
// red = eaten amount (grows where organisms live, heals slowly elsewhere),
// green/blue = the picture's motion since the last frame, which carries the
// mask along with the layer.

in vec2 vUv;
out vec4 fragColor;

uniform sampler2D uCurrentLayer; // unit 0: the layer alone, this frame
uniform sampler2D uPrevLayer;    // unit 1: the layer alone, last frame
uniform sampler2D uPrevMask;     // unit 2
uniform sampler2D uRDTexture;    // unit 3: newest reaction-diffusion state
uniform vec2  uRes;
uniform float uEatRate;

float lum(vec3 c) { return dot(c, vec3(0.3333)); }

// The layer's picture at a texel (its neighbours are read at texel
// centres: nearest texels, clamped to the edge as its sampling is).
float lumAt(sampler2D s, ivec2 p) { return lum(texelFetch(s, clamp(p, ivec2(0), textureSize(s, 0) - 1), 0).rgb); }

void main() {
    vec2 px = 1.0 / max(uRes, vec2(1.0));
    // brightness change and gradient give a rough motion estimate
    ivec2 ip = ivec2(gl_FragCoord.xy);
    float cur = lumAt(uCurrentLayer, ip), prev = lumAt(uPrevLayer, ip);
    vec2 g = vec2(lumAt(uCurrentLayer, ip + ivec2(1, 0)) - lumAt(uCurrentLayer, ip - ivec2(1, 0)),
                  lumAt(uCurrentLayer, ip + ivec2(0, 1)) - lumAt(uCurrentLayer, ip - ivec2(0, 1))) * 0.5;
    vec2 vel = -(cur - prev) * g / max(dot(g, g), 1e-3);
    vel = clamp(vel, -4.0, 4.0);
    float m = texture(uPrevMask, vUv - vel * px).r;
    float b = texture(uRDTexture, vUv).g;
    m = clamp(m * 0.985 + b * uEatRate * 0.25 * (0.2 + cur), 0.0, 1.0);
    fragColor = vec4(m, vel * 0.1, 1.0);
}
