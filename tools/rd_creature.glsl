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

void main() {
    vec2 px = 1.0 / max(uRes, vec2(1.0));
    vec2 c = texture(uPrevRD, vUv).rg;
    vec2 lap = -c
        + 0.2 * (texture(uPrevRD, vUv + vec2(px.x, 0.0)).rg + texture(uPrevRD, vUv - vec2(px.x, 0.0)).rg
               + texture(uPrevRD, vUv + vec2(0.0, px.y)).rg + texture(uPrevRD, vUv - vec2(0.0, px.y)).rg)
        + 0.05 * (texture(uPrevRD, vUv + px).rg + texture(uPrevRD, vUv - px).rg
                + texture(uPrevRD, vUv + vec2(px.x, -px.y)).rg + texture(uPrevRD, vUv + vec2(-px.x, px.y)).rg);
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
