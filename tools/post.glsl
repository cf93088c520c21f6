#version 330 core
// KESTA post-processing: the composited layers (uScene) through warps,
// filters, feedback, colour grading, screen effects and the creatures,
// into the viewport target. Pixel-sized effects are measured against a
// 720-pixel-high frame so they keep their look at any render size.

#ifdef KP_VERTEX
layout(location = 0) in vec2 aPos;
out vec2 vUv;
#else
in vec2 vUv;
out vec4 fragColor;
#endif

uniform sampler2D uScene;       // unit 0
uniform sampler2D uPrevFrame;   // unit 1: last copied output
uniform sampler2D uFluidVel;    // unit 6 (valid while uFluidMix > 0.001)
uniform sampler2D uRDTex[4];    // units 2..5: creature reaction-diffusion states

uniform vec2  uRes;             // window size
uniform float uTime;

uniform float uBrightness, uContrast, uSaturation, uTemperature, uHueShift;
uniform float uZoneTintStrength, uZoneTintSharpness;
uniform int   uZoneTintMode;
uniform vec3  uZoneTintTL, uZoneTintTR, uZoneTintBL, uZoneTintBR;
uniform float uVignette, uGlow, uChromaAb, uSharpen, uGrain, uScanlines, uPixelate, uPosterize, uGlitch, uInvert;
uniform float uFeedback, uFeedbackDecay, uFeedbackZoom, uFeedbackRotate, uFeedbackBlur, uFeedbackHue, uFeedbackDisplace;
uniform int   uFeedbackLayer;
uniform float uFbTap2Zoom, uFbTap2Rotate, uFbTap3Zoom, uFbTap3Rotate;
uniform float uGlassWarp, uRipple, uRadialBlur, uBarrel, uSphere, uKaleidoscope, uMirrorX, uMirrorY, uPostCurl, uPostChaos;
uniform float uBlur, uHighpass, uVhsJitter, uVhsBleed;
uniform float uHalftone, uHalftonePitch, uHalftoneAngle;
uniform float uFluidMix;
uniform float uAlphaMode;

uniform vec4  iAudio, iAudioEnvs;
uniform float iBeatEnergy, iEstimatedBPM, iBeatDetected, iSpectrumPeak;
uniform float uAudioChromaAb, uAudioGlow, uAudioGrain, uAudioGlitch, uAudioHueShift, uAudioFeedback, uAudioRadialBlur;

uniform int   uCreatureCount;
uniform int   uCrAppearance[4];
uniform int   uCrInteraction[4];
uniform float uCrGlow[4];
uniform float uCrOpacity[4];
uniform vec3  uCrColor[4];
uniform float uRDMix;

// ---- flat uniforms -------------------------------------------------------------
// A read of a uniform costs this renderer a gather in every pixel (about 26
// instructions for one float), a flat input from the vertex stage one load
// for the whole triangle. A specialised post program (KS_SPEC) is therefore
// built with this file as its vertex shader too (KP_VERTEX defined), which
// hands the scalar settings above to the fragments as their bits.
#ifdef KS_SPEC
#ifdef KP_VERTEX
flat out ivec4 vPost[17];
void main() {
    vUv = aPos * 0.5 + 0.5;
    gl_Position = vec4(aPos, 0.0, 1.0);
    vPost[0] = floatBitsToInt(vec4(uRes.x, uRes.y, uTime, uBrightness));
    vPost[1] = floatBitsToInt(vec4(uContrast, uSaturation, uTemperature, uHueShift));
    vPost[2] = floatBitsToInt(vec4(uZoneTintStrength, uZoneTintSharpness, uVignette, uGlow));
    vPost[3] = floatBitsToInt(vec4(uChromaAb, uSharpen, uGrain, uScanlines));
    vPost[4] = floatBitsToInt(vec4(uPixelate, uPosterize, uGlitch, uInvert));
    vPost[5] = floatBitsToInt(vec4(uFeedback, uFeedbackDecay, uFeedbackZoom, uFeedbackRotate));
    vPost[6] = floatBitsToInt(vec4(uFeedbackBlur, uFeedbackHue, uFeedbackDisplace, uFbTap2Zoom));
    vPost[7] = floatBitsToInt(vec4(uFbTap2Rotate, uFbTap3Zoom, uFbTap3Rotate, uGlassWarp));
    vPost[8] = floatBitsToInt(vec4(uRipple, uRadialBlur, uBarrel, uSphere));
    vPost[9] = floatBitsToInt(vec4(uKaleidoscope, uMirrorX, uMirrorY, uPostCurl));
    vPost[10] = floatBitsToInt(vec4(uPostChaos, uBlur, uHighpass, uVhsJitter));
    vPost[11] = floatBitsToInt(vec4(uVhsBleed, uHalftone, uHalftonePitch, uHalftoneAngle));
    vPost[12] = floatBitsToInt(vec4(uFluidMix, uAlphaMode, uRDMix, iBeatEnergy));
    vPost[13] = floatBitsToInt(vec4(iAudioEnvs.x, iAudioEnvs.y, iAudioEnvs.z, iAudioEnvs.w));
    vPost[14] = floatBitsToInt(vec4(iBeatDetected, uAudioChromaAb, uAudioGlow, uAudioGrain));
    vPost[15] = floatBitsToInt(vec4(uAudioGlitch, uAudioHueShift, uAudioFeedback, uAudioRadialBlur));
    vPost[16] = ivec4(uZoneTintMode, uFeedbackLayer, uCreatureCount, 0);
}
#else
flat in ivec4 vPost[17];
#define uRes intBitsToFloat(vPost[0].xy)
#define iAudioEnvs intBitsToFloat(vPost[13])
#define uTime intBitsToFloat(vPost[0].z)
#define uBrightness intBitsToFloat(vPost[0].w)
#define uContrast intBitsToFloat(vPost[1].x)
#define uSaturation intBitsToFloat(vPost[1].y)
#define uTemperature intBitsToFloat(vPost[1].z)
#define uHueShift intBitsToFloat(vPost[1].w)
#define uZoneTintStrength intBitsToFloat(vPost[2].x)
#define uZoneTintSharpness intBitsToFloat(vPost[2].y)
#define uVignette intBitsToFloat(vPost[2].z)
#define uGlow intBitsToFloat(vPost[2].w)
#define uChromaAb intBitsToFloat(vPost[3].x)
#define uSharpen intBitsToFloat(vPost[3].y)
#define uGrain intBitsToFloat(vPost[3].z)
#define uScanlines intBitsToFloat(vPost[3].w)
#define uPixelate intBitsToFloat(vPost[4].x)
#define uPosterize intBitsToFloat(vPost[4].y)
#define uGlitch intBitsToFloat(vPost[4].z)
#define uInvert intBitsToFloat(vPost[4].w)
#define uFeedback intBitsToFloat(vPost[5].x)
#define uFeedbackDecay intBitsToFloat(vPost[5].y)
#define uFeedbackZoom intBitsToFloat(vPost[5].z)
#define uFeedbackRotate intBitsToFloat(vPost[5].w)
#define uFeedbackBlur intBitsToFloat(vPost[6].x)
#define uFeedbackHue intBitsToFloat(vPost[6].y)
#define uFeedbackDisplace intBitsToFloat(vPost[6].z)
#define uFbTap2Zoom intBitsToFloat(vPost[6].w)
#define uFbTap2Rotate intBitsToFloat(vPost[7].x)
#define uFbTap3Zoom intBitsToFloat(vPost[7].y)
#define uFbTap3Rotate intBitsToFloat(vPost[7].z)
#define uGlassWarp intBitsToFloat(vPost[7].w)
#define uRipple intBitsToFloat(vPost[8].x)
#define uRadialBlur intBitsToFloat(vPost[8].y)
#define uBarrel intBitsToFloat(vPost[8].z)
#define uSphere intBitsToFloat(vPost[8].w)
#define uKaleidoscope intBitsToFloat(vPost[9].x)
#define uMirrorX intBitsToFloat(vPost[9].y)
#define uMirrorY intBitsToFloat(vPost[9].z)
#define uPostCurl intBitsToFloat(vPost[9].w)
#define uPostChaos intBitsToFloat(vPost[10].x)
#define uBlur intBitsToFloat(vPost[10].y)
#define uHighpass intBitsToFloat(vPost[10].z)
#define uVhsJitter intBitsToFloat(vPost[10].w)
#define uVhsBleed intBitsToFloat(vPost[11].x)
#define uHalftone intBitsToFloat(vPost[11].y)
#define uHalftonePitch intBitsToFloat(vPost[11].z)
#define uHalftoneAngle intBitsToFloat(vPost[11].w)
#define uFluidMix intBitsToFloat(vPost[12].x)
#define uAlphaMode intBitsToFloat(vPost[12].y)
#define uRDMix intBitsToFloat(vPost[12].z)
#define iBeatEnergy intBitsToFloat(vPost[12].w)
#define iBeatDetected intBitsToFloat(vPost[14].x)
#define uAudioChromaAb intBitsToFloat(vPost[14].y)
#define uAudioGlow intBitsToFloat(vPost[14].z)
#define uAudioGrain intBitsToFloat(vPost[14].w)
#define uAudioGlitch intBitsToFloat(vPost[15].x)
#define uAudioHueShift intBitsToFloat(vPost[15].y)
#define uAudioFeedback intBitsToFloat(vPost[15].z)
#define uAudioRadialBlur intBitsToFloat(vPost[15].w)
#define uZoneTintMode vPost[16].x
#define uFeedbackLayer vPost[16].y
#define uCreatureCount vPost[16].z
#endif
#endif
#ifndef KP_VERTEX

#define PI  3.14159265
#define TAU 6.28318531

// Specialisation: a specialised post program carries "#define KS_SPEC",
// "#define KS_POST <bits>" and "#define KS_POST_HI <bits>" (after the
// version line), the bits of the effects that are on in two words;
// ksPost(KP_X) and ksPostHi(KP_X) (for the second word's bits, below) are
// then constants and the code of the effects that are off is left out.
// Without KS_POST (the generic program) every effect counts as on. An
// effect's code stays behind its own run-time test as well: the bit only
// promises that the test is false when it is off (tools/CONTRACT.md lists
// the tests).
#ifdef KS_POST
#define ksPost(bit) ((KS_POST & (bit)) != 0)
#define ksPostHi(bit) ((KS_POST_HI & (bit)) != 0)
#else
#define ksPost(bit) true
#define ksPostHi(bit) true
#endif
#define KP_MIRROR    0x0000001
#define KP_KALEIDO   0x0000002
#define KP_BARREL    0x0000004
#define KP_SPHERE    0x0000008
#define KP_CURL      0x0000010
#define KP_RIPPLE    0x0000020
#define KP_GLASS     0x0000040
#define KP_CHAOS     0x0000080
#define KP_CREATURES 0x0000100
#define KP_FLUID     0x0000200
#define KP_JITTER    0x0000400
#define KP_GLITCH    0x0000800
#define KP_PIXELATE  0x0001000
#define KP_CHROMA    0x0002000
#define KP_RADIAL    0x0004000
#define KP_BLUR      0x0008000
#define KP_SHARPEN   0x0010000
#define KP_GLOW      0x0020000
#define KP_BLEED     0x0040000
#define KP_FEEDBACK  0x0080000
#define KP_HUE       0x0100000
#define KP_ZONE      0x0200000
#define KP_POSTERIZE 0x0400000
#define KP_HALFTONE  0x0800000
#define KP_SCANLINES 0x1000000
#define KP_GRAIN     0x2000000
#define KP_VIGNETTE  0x4000000
// parts of an effect, on only with the effect's own bit
#define KP_FB_TAPS     0x08000000
#define KP_FB_DISPLACE 0x10000000
#define KP_FB_BLUR     0x20000000
#define KP_FB_HUE      0x40000000
#define KP_GLOW_WIDE   0x80000000
// the second word: test these with ksPostHi
#define KP_FB_TURN     0x1
#define KP_FB_ISOLATE  0x2
#define KP_ALPHA       0x4
// the effects that move the place the picture is read from
// (one line: GLSL 3.30 has no line continuation)
#define KP_MOVES (KP_MIRROR | KP_KALEIDO | KP_BARREL | KP_SPHERE | KP_CURL | KP_RIPPLE | KP_GLASS | KP_CHAOS | KP_CREATURES | KP_FLUID | KP_JITTER | KP_GLITCH | KP_PIXELATE)

float luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
mat2 rot2(float a) { float c = cos(a), s = sin(a); return mat2(c, s, -s, c); }
float hash12(vec2 p) { vec3 p3 = fract(vec3(p.xyx) * 0.1031); p3 += dot(p3, p3.yzx + 33.33); return fract((p3.x + p3.y) * p3.z); }
float vnoise(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash12(i), b = hash12(i + vec2(1, 0)), c = hash12(i + vec2(0, 1)), d = hash12(i + vec2(1, 1));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y) * 2.0 - 1.0;
}
vec3 hueRotate(vec3 c, float turns) {
    float a = turns * TAU;
    vec3 k = vec3(0.57735);
    float ca = cos(a);
    return c * ca + cross(k, c) * sin(a) + k * dot(k, c) * (1.0 - ca);
}

vec4 rdTex(int k, vec2 uv) {
    if (k == 0) return texture(uRDTex[0], uv);
    if (k == 1) return texture(uRDTex[1], uv);
    if (k == 2) return texture(uRDTex[2], uv);
    return texture(uRDTex[3], uv);
}

vec2 texel;     // one render pixel in uv
float pxs;      // render height / 720
float aspect;

vec3 scene(vec2 uv) { return texture(uScene, uv).rgb; }

// previous output seen through the feedback transform of one tap
vec3 prevTap(vec2 uv, float zoom, float rotate, float disp, float blur) {
    vec2 c = (uv - 0.5) * vec2(aspect, 1.0);
    // no tap turns: the turn is the identity
    if (ksPostHi(KP_FB_TURN)) c = rot2(rotate * 0.1) * c;
    c *= 1.0 - zoom;
    if (ksPost(KP_FB_DISPLACE) && disp > 0.0) c += disp * 0.012 * vec2(vnoise(uv * 6.0 + uTime * 0.3), vnoise(uv * 6.0 - uTime * 0.27 + 9.1));
    vec2 fuv = c / vec2(aspect, 1.0) + 0.5;
    vec3 p = texture(uPrevFrame, fuv).rgb;
    if (ksPost(KP_FB_BLUR) && blur > 0.0) {
        vec2 r = texel * (1.0 + blur * 5.0 * pxs);
        p = p * 0.4 + 0.15 * (texture(uPrevFrame, fuv + vec2(r.x, 0.0)).rgb + texture(uPrevFrame, fuv - vec2(r.x, 0.0)).rgb
                            + texture(uPrevFrame, fuv + vec2(0.0, r.y)).rgb + texture(uPrevFrame, fuv - vec2(0.0, r.y)).rgb);
    }
    if (any(lessThan(fuv, vec2(0.0))) || any(greaterThan(fuv, vec2(1.0)))) p = vec3(0.0);
    return p;
}

void main() {
    vec2 ts = vec2(textureSize(uScene, 0));
    texel = 1.0 / max(ts, vec2(1.0));
    pxs = max(ts.y, 1.0) / 720.0;
    aspect = uRes.y > 0.0 ? uRes.x / uRes.y : ts.x / max(ts.y, 1.0);
    float t = uTime;
    vec2 uv = vUv;
    float vol = iAudioEnvs.w, bass = iAudioEnvs.x, mid = iAudioEnvs.y, high = iAudioEnvs.z;

    // ---- geometry: mirrors, kaleidoscope, lenses and warps -----------------------------
    if (ksPost(KP_MIRROR) && uMirrorX > 0.5 && uv.x > 0.5) uv.x = 1.0 - uv.x;
    if (ksPost(KP_MIRROR) && uMirrorY > 0.5 && uv.y < 0.5) uv.y = 1.0 - uv.y;
    vec2 c = (uv - 0.5) * vec2(aspect, 1.0);
    float outside = 0.0;
    if (ksPost(KP_KALEIDO) && uKaleidoscope >= 1.0) {
        float n = floor(uKaleidoscope + 0.5);
        float seg = TAU / n;
        float a = mod(atan(c.y, c.x), seg);
        a = abs(a - seg * 0.5);
        c = length(c) * vec2(cos(a), sin(a));
    }
    float r = length(c);
    if (ksPost(KP_BARREL) && uBarrel != 0.0) c *= 1.0 + uBarrel * 0.9 * r * r;
    if (ksPost(KP_SPHERE) && uSphere > 0.0) {
        float R = 0.5;
        float rr = min(length(c) / R, 0.999);
        c = c / max(pow(1.0 - rr * rr, uSphere * 0.8), 1e-3);
        outside = smoothstep(0.97, 0.999, length((uv - 0.5) * vec2(aspect, 1.0)) / R);
    } else if (ksPost(KP_SPHERE) && uSphere < 0.0) {
        c = c * pow(1.0 + dot(c, c) * 4.0, uSphere * 0.5);
    }
    if (ksPost(KP_CURL) && uPostCurl > 0.0) {
        float rc = length(c);
        c = rot2(uPostCurl * 4.0 * exp(-rc * 2.5) * (1.0 + 0.2 * sin(t * 0.5))) * c;
    }
    if (ksPost(KP_RIPPLE) && uRipple > 0.0) {
        float rc = length(c);
        c += (c / max(rc, 1e-4)) * uRipple * 0.015 * sin(rc * 60.0 - t * 5.0);
    }
    if (ksPost(KP_GLASS) && uGlassWarp > 0.0) {
        c += uGlassWarp * 0.025 * vec2(sin(c.y * 31.0 + t * 0.7) + vnoise(c * 9.0 + t * 0.2), cos(c.x * 27.0 - t * 0.6) + vnoise(c * 9.0 - 4.0));
    }
    if (ksPost(KP_CHAOS) && uPostChaos > 0.0) {
        float ft = floor(t * 12.0);
        c += uPostChaos * 0.02 * vec2(hash12(floor(c * 80.0) + ft) - 0.5, hash12(floor(c * 80.0) + ft + 7.7) - 0.5);
    }
    uv = c / vec2(aspect, 1.0) + 0.5;

    // creatures in "Transform" mode bend the picture like liquid glass
    if (ksPost(KP_CREATURES) && uRDMix > 0.0) {
        for (int k = 0; k < uCreatureCount; ++k) {
            float b0 = rdTex(k, vUv).g;
            vec2 g = vec2(dFdx(b0), dFdy(b0)) / max(texel, vec2(1e-6));
            if (uCrInteraction[k] == 2) uv -= g * 0.0015 * uCrOpacity[k] * uRDMix;
        }
    }
    if (ksPost(KP_FLUID) && uFluidMix > 0.001) uv -= texture(uFluidVel, uv).xy * uFluidMix * 0.01;

    // VHS tracking jitter and glitch slices
    float g = ksPost(KP_GLITCH) ? clamp(uGlitch + uAudioGlitch * max(iBeatEnergy, iBeatDetected), 0.0, 1.5) : 0.0;
    if (ksPost(KP_JITTER) && uVhsJitter > 0.0) {
        float line = floor(uv.y * ts.y / (2.0 * pxs));
        float burst = step(0.82, hash12(vec2(floor(t * 8.0), 3.0)));
        uv.x += (hash12(vec2(line, floor(t * 30.0))) - 0.5) * uVhsJitter * texel.x * 6.0 * pxs
              + burst * uVhsJitter * 0.01 * sin(uv.y * 40.0 + t * 20.0);
    }
    float glitchBlock = 0.0;
    if (ksPost(KP_GLITCH) && g > 0.0) {
        float ft = floor(t * 10.0);
        float slice = floor(uv.y * 24.0);
        float h = hash12(vec2(slice, ft));
        if (h < g * 0.35) { uv.x += (hash12(vec2(slice, ft + 1.0)) - 0.5) * 0.12 * g; glitchBlock = 1.0; }
        vec2 blk = floor(uv * vec2(10.0, 6.0));
        if (hash12(blk + ft * 1.3) < g * 0.08) { uv = fract(uv + vec2(hash12(blk + 3.0) - 0.5, 0.0) * 0.2); glitchBlock = 1.0; }
    }
    if (ksPost(KP_PIXELATE) && uPixelate > 0.0) {
        float b = mix(1.0, 64.0, uPixelate * uPixelate) * pxs;
        uv = (floor(uv * ts / b) + 0.5) * b / ts;
    }

    // ---- filters -----------------------------------------------------------------------------
    float ca = (uChromaAb + uAudioChromaAb * mid * 25.0) * pxs;
    vec3 col;
    if ((ksPost(KP_CHROMA) && ca > 0.0) || (ksPost(KP_GLITCH) && glitchBlock > 0.0)) {
        vec2 off = (uv - 0.5) * texel * ca * 2.0 + vec2(glitchBlock * g * 0.01, 0.0);
        col = vec3(scene(uv + off).r, scene(uv).g, scene(uv - off).b);
    } else if (!ksPost(KP_MOVES)) {
        // nothing moved the picture: the texel under the pixel
        col = texelFetch(uScene, ivec2(gl_FragCoord.xy), 0).rgb;
    } else {
        col = scene(uv);
    }
    float rb = uRadialBlur + uAudioRadialBlur * vol * 10.0;
    if (ksPost(KP_RADIAL) && rb > 0.0) {
        vec3 s = col;
        int n = int(clamp(6.0 + rb * 2.0, 6.0, 24.0));
        for (int k = 1; k < n; ++k) {
            float f = float(k) / float(n);
            s += scene(mix(uv, vec2(0.5), f * rb * 0.03));
        }
        col = s / float(n);
    }
    if (ksPost(KP_BLUR) && uBlur > 0.0) {
        vec3 s = col;
        float rad = uBlur * 14.0 * pxs;
        int n = int(clamp(4.0 + uBlur * 16.0, 4.0, 20.0));
        for (int k = 0; k < n; ++k) {
            float a = float(k) * 2.39996;
            vec2 o = vec2(cos(a), sin(a)) * sqrt((float(k) + 0.5) / float(n)) * rad * texel;
            s += scene(uv + o);
        }
        col = s / float(n + 1);
    }
    if (ksPost(KP_SHARPEN) && (uSharpen > 0.0 || uHighpass > 0.0)) {
        vec2 d = texel * pxs;
        vec3 avg = (scene(uv + vec2(d.x, 0.0)) + scene(uv - vec2(d.x, 0.0)) + scene(uv + vec2(0.0, d.y)) + scene(uv - vec2(0.0, d.y))) * 0.25;
        col += (col - avg) * uSharpen * 0.5;
        col = mix(col, clamp(vec3(0.5) + (col - avg) * 4.0, 0.0, 1.0), clamp(uHighpass, 0.0, 1.0));
    }
    float glow = uGlow + uAudioGlow * vol * 8.0;
    if (ksPost(KP_GLOW) && glow > 0.0) {
        vec3 b = vec3(0.0);
        // 8 taps below a glow of 1: without KP_GLOW_WIDE a fixed count, so
        // the loop unrolls and the tap offsets fold into constants
        int n = ksPost(KP_GLOW_WIDE) ? int(clamp(8.0 + glow, 8.0, 16.0)) : 8;
        for (int k = 0; k < n; ++k) {
            float a = float(k) * 2.39996;
            vec2 o = vec2(cos(a), sin(a)) * (4.0 + float(k) * 30.0 / float(n)) * pxs * texel;
            b += max(scene(uv + o) - 0.45, 0.0);
        }
        col += b / float(n) * glow * 0.6;
    }
    if (ksPost(KP_BLEED) && uVhsBleed > 0.0) {
        vec3 s = vec3(0.0);
        int n = 3 + int(uVhsBleed * 5.0);
        for (int k = 1; k <= n; ++k) s += scene(uv - vec2(float(k) * 12.0 / float(n) * pxs * texel.x * (1.0 + uVhsBleed * 3.0), 0.0));
        s /= float(n);
        float y = luma(col);
        vec3 chroma = s - vec3(luma(s));
        col = mix(col, vec3(y) + chroma * 1.2, uVhsBleed);
    }

    // ---- feedback ----------------------------------------------------------------------------
    float fb = clamp(uFeedback + uAudioFeedback * bass * 1.5, 0.0, 1.0);
    bool prevValid = uFeedback > 0.0 || uAudioFeedback > 0.0 || uCreatureCount > 0;
    if (ksPost(KP_FEEDBACK) && fb > 0.0) {
        // main tap, then the extra taps that are switched on
        vec3 p = vec3(0.0);
        if (!ksPost(KP_FB_TAPS)) {
            p = max(p, prevTap(vUv, uFeedbackZoom, uFeedbackRotate, uFeedbackDisplace, uFeedbackBlur));
        } else {
            int taps = (uFbTap3Zoom != 0.0 || uFbTap3Rotate != 0.0) ? 3 : ((uFbTap2Zoom != 0.0 || uFbTap2Rotate != 0.0) ? 2 : 1);
            for (int k = 0; k < taps; ++k) {
                float z = k == 0 ? uFeedbackZoom : (k == 1 ? uFbTap2Zoom : uFbTap3Zoom);
                float ro = k == 0 ? uFeedbackRotate : (k == 1 ? uFbTap2Rotate : uFbTap3Rotate);
                float w = k == 0 ? 1.0 : (k == 1 ? 0.85 : 0.7);
                if (k > 0 && z == 0.0 && ro == 0.0) continue;
                p = max(p, w * prevTap(vUv, z, ro, uFeedbackDisplace, uFeedbackBlur));
            }
        }
        if (ksPost(KP_FB_HUE) && uFeedbackHue != 0.0) p = max(hueRotate(p, uFeedbackHue * 0.06), 0.0);
        p *= clamp(uFeedbackDecay, 0.0, 0.999);
        // layer isolation: the frame only shows as fresh paint over the trails
        float keep = ksPostHi(KP_FB_ISOLATE) && uFeedbackLayer >= 0 ? 1.0 - smoothstep(0.03, 0.25, luma(col)) : 1.0;
        col = mix(col, max(col, p), fb * keep);
    }

    // ---- colour ---------------------------------------------------------------------------------
    // (main_template.glsl's gradedOutput repeats the grade, the clamp and the
    // alpha for frames that leave this pass out: change both together)
    col *= uBrightness;
    col = (col - 0.5) * uContrast + 0.5;
    col = mix(vec3(luma(col)), col, uSaturation);
    col *= vec3(1.0 + uTemperature * 0.35, 1.0 + uTemperature * 0.05, 1.0 - uTemperature * 0.35);
    float hs = uHueShift + uAudioHueShift * mid;
    if (ksPost(KP_HUE) && hs != 0.0) col = hueRotate(col, hs);
    if (ksPost(KP_ZONE) && uZoneTintStrength > 0.0) {
        vec2 z = mix(vUv, step(0.5, vUv), clamp(uZoneTintSharpness, 0.0, 1.0));
        vec3 tint = mix(mix(uZoneTintBL, uZoneTintBR, z.x), mix(uZoneTintTL, uZoneTintTR, z.x), z.y);
        vec3 tc;
        if (uZoneTintMode == 1) tc = col * tint;
        else if (uZoneTintMode == 2) tc = 1.0 - (1.0 - clamp(col, 0.0, 1.0)) * (1.0 - tint);
        else if (uZoneTintMode == 3) tc = mix(2.0 * col * tint, 1.0 - 2.0 * (1.0 - col) * (1.0 - tint), step(0.5, col));
        else tc = tint * (luma(col) * 1.3 + 0.05);
        col = mix(col, tc, clamp(uZoneTintStrength, 0.0, 1.0));
    }
    if (ksPost(KP_POSTERIZE) && uPosterize > 0.0) {
        float levels = mix(24.0, 2.0, clamp(uPosterize, 0.0, 1.0));
        col = floor(clamp(col, 0.0, 1.0) * levels + 0.5) / levels;
    }
    col = mix(col, 1.0 - col, clamp(uInvert, 0.0, 1.0));

    // ---- screen effects --------------------------------------------------------------------------
    if (ksPost(KP_HALFTONE) && uHalftone > 0.0) {
        float pitch = max(uHalftonePitch, 1.0);
        vec2 hp = rot2(uHalftoneAngle * PI * 0.5) * ((vUv - 0.5) * vec2(aspect, 1.0)) * pitch;
        float grid = 0.5 + 0.5 * sin(hp.x * TAU) * cos(hp.y * TAU);
        float lum = clamp(luma(col), 0.0, 1.0);
        float aa = fwidth(grid) * 1.2 + 1e-3;
        float dotm = smoothstep(1.0 - lum - aa, 1.0 - lum + aa, grid);
        vec3 ink = col / max(max(col.r, max(col.g, col.b)), 0.15);
        col = mix(col, ink * dotm, clamp(uHalftone, 0.0, 1.0));
    }
    if (ksPost(KP_SCANLINES) && uScanlines > 0.0) {
        float line = 0.5 + 0.5 * cos(gl_FragCoord.y / pxs * PI);
        col *= 1.0 - clamp(uScanlines * 0.18, 0.0, 0.9) * line;
    }
    float gr = uGrain + uAudioGrain * high * 4.0;
    if (ksPost(KP_GRAIN) && gr > 0.0) col += (hash12(gl_FragCoord.xy + fract(t * 13.7) * 211.0) - 0.5) * gr * 0.1;
    if (ksPost(KP_VIGNETTE) && uVignette > 0.0) {
        vec2 d = (vUv - 0.5) * vec2(aspect, 1.0);
        col *= clamp(1.0 - uVignette * dot(d, d) * 1.1, 0.0, 1.0);
    }

    // ---- creatures ----------------------------------------------------------------------------
    if (ksPost(KP_CREATURES) && uRDMix > 0.0) {
        for (int k = 0; k < uCreatureCount; ++k) {
            vec4 rd = rdTex(k, vUv);
            float B = rd.g;
            float body = smoothstep(0.08, 0.3, B);
            vec3 cc = uCrColor[k];
            float op = clamp(uCrOpacity[k], 0.0, 1.0) * uRDMix;
            float gl = uCrGlow[k];
            int app = uCrAppearance[k];
            vec2 grd = vec2(dFdx(B), dFdy(B)) * 20.0 / pxs;
            vec3 sub;
            if (app == 1) sub = cc * B * 2.5 * (1.0 + gl * (0.6 + 0.4 * sin(t * 3.0 + B * 10.0)));           // glow
            else if (app == 2) sub = mix(cc, vec3(1.0), 0.5) * clamp(length(grd) * 2.0, 0.0, 1.0) * (1.0 + gl * 2.0); // plasma
            else if (app == 3) sub = cc * 0.08;                                                          // ink
            else if (app == 4) sub = cc * body * (0.5 + 0.5 * vnoise(vUv * 30.0 + t * 0.4)) * (0.6 + gl);  // smoke
            else if (app == 5) sub = cc * smoothstep(0.05, 0.3, B) * (0.7 + gl) * (0.6 + 0.4 * sin(vUv.x * 90.0 + B * 6.0 - uTime * 2.0)); // melt: dripping streaks
            else { // jelly
                float spec = pow(clamp(dot(normalize(vec3(-grd, 1.0)), normalize(vec3(-0.4, 0.6, 0.7))), 0.0, 1.0), 12.0);
                sub = cc * body * 0.7 + spec * 0.6 * body + cc * gl * 0.3 * body;
            }
            int mode = uCrInteraction[k];
            if (mode == 1) col = mix(col, sub, body * op);                            // consume
            else if (mode == 3 && prevValid) col = mix(col, texture(uPrevFrame, vUv).rgb * 0.97 + sub * 0.3, body * op); // steer feedback
            else if (app == 3) col = mix(col, col * 0.15 + sub, body * op);          // ink absorbs light
            else col += sub * op;                                                     // overlay / transform
        }
    }

    col = clamp(col, 0.0, 1.0) * (1.0 - outside);
    float a = ksPostHi(KP_ALPHA) && uAlphaMode > 0.5 ? clamp(luma(col) * 1.5, 0.0, 1.0) : 1.0;
    fragColor = vec4(col, a);
}
#endif
