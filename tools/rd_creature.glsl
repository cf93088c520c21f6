#version 330 core
// KESTA creature simulation: one reaction-diffusion (Gray-Scott) step.
// State: red = substrate A, green = organism B. The layer's picture is the
// food: bright parts feed the substrate. The six biology settings map onto
// diffusion, feed and kill; "wormy" eats the organisms' interiors into trails.

in vec2 vUv;
out vec4 fragColor;

uniform sampler2D uPrevRD;       // unit 27
uniform sampler2D uFoodTexture;  // unit 26
uniform vec2  uRes;
uniform float uMotility, uConsumption, uMetabolism, uReproduction, uLifespan, uDensity, uWormy;

// A texel of the state, clamped to the edge as its sampling is (the step
// reads its neighbours at texel centres: nearest texels, no filtering).
vec2 rdAt(ivec2 p, ivec2 hi) { return texelFetch(uPrevRD, clamp(p, ivec2(0), hi), 0).rg; }

void main() {
    ivec2 ip = ivec2(gl_FragCoord.xy), hi = textureSize(uPrevRD, 0) - 1;
    vec2 c = rdAt(ip, hi);
    vec2 lap = -c
        + 0.2 * (rdAt(ip + ivec2(1, 0), hi) + rdAt(ip - ivec2(1, 0), hi)
               + rdAt(ip + ivec2(0, 1), hi) + rdAt(ip - ivec2(0, 1), hi))
        + 0.05 * (rdAt(ip + ivec2(1, 1), hi) + rdAt(ip - ivec2(1, 1), hi)
                + rdAt(ip + ivec2(1, -1), hi) + rdAt(ip + ivec2(-1, 1), hi));
    vec3 food = texture(uFoodTexture, vUv).rgb;
    float light = dot(food, vec3(0.3333));
    float dA = 1.0, dB = 0.3 + 0.4 * uMotility;
    float feed = mix(0.018, 0.062, uReproduction) * (0.4 + 1.2 * light * (0.5 + uConsumption));
    float kill = mix(0.045, 0.068, uLifespan) - 0.01 * uMetabolism + 0.004 * uWormy;
    float a = c.x, b = c.y;
    float abb = a * b * b;
    a += dA * lap.x - abb + feed * (1.0 - a);
    b += dB * lap.y + abb - (kill + feed) * b;
    b *= 1.0 - 0.002 * (1.0 - uDensity);
    fragColor = vec4(clamp(a, 0.0, 1.0), clamp(b, 0.0, 1.0), 0.0, 1.0);
}
