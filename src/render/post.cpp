// Deep zoom math and the reference orbit texture.
#include "render/post.h"
#include "render/gl_setup.h"
#include "engines/texture_units.h"

#include <cmath>

#include "state/layer_state.h"

// Keeps the reference orbit and the phases that deep zoom works from, all in globals.
// orbitNeedsRecompute decides whether the orbit still fits the view, computeReferenceOrbit refills
// orbitData and returns the count, and updateOrbitTexture uploads that many points and sets
// orbitLength. The caller records the orbit's centre and span, which the next check compares with.
float orbitData[ORBIT_MAX * 2];
int orbitLength = 0;
GLuint texOrbit = 0;
double orbitCenterX = 0.0, orbitCenterY = 0.0, orbitSpan = 0.0;
bool useDoubleSingle = true;
float centerRadius = 0.0f, centerDirX = 0.0f, centerDirY = 0.0f;
float refPhaseX[16] = {}, refPhaseY[16] = {}, refPhaseRadial[16] = {};

static const double TWO_PI = 6.283185307179586;

int computeReferenceOrbit(double a, double b, int count)
{
    if (count < 1)
        return 0;
    double zx = 0.0, zy = 0.0;
    int i = 0;
    for (;;) {
        orbitData[2 * i] = (float)zx;
        orbitData[2 * i + 1] = (float)zy;
        // Tested after storing, so the escaping point is in the buffer but not in the count: a =
        // 2, b = 0 stores 0, 2, 6, 38 and returns 3.
        if (zx * zx + zy * zy > 256.0)
            return i;
        double nx = zx * zx - zy * zy + a;
        double ny = 2.0 * zx * zy + b;
        zx = nx;
        zy = ny;
        i++;
        // Leaves before index ORBIT_MAX could be written.
        if (i >= count || i == ORBIT_MAX)
            return i;
    }
}

void updateOrbitTexture(int n)
{
    if (n <= 0) {
        // A length of 0 also makes orbitNeedsRecompute answer true next time.
        orbitLength = 0;
        return;
    }
    if (texOrbit == 0)
        glGenTextures(1, &texOrbit);
    // On its own unit: the one left active (the flame's, after the engines
    // bound their textures) keeps what the frame's programs sample there.
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0 + UNIT_ORBIT);
    glBindTexture(GL_TEXTURE_2D, texOrbit);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG32F, n, 1, 0, GL_RG, GL_FLOAT, orbitData);
    glSetTextureSampling(GL_NEAREST, GL_CLAMP_TO_EDGE);
    glActiveTexture((GLenum)active);
    orbitLength = n;
}

// lo holds what rounding took from hi: 16777217 splits into 16777216 and 1.
void splitDouble(double x, float* hi, float* lo)
{
    *hi = (float)x;
    *lo = (float)(x - (double)*hi);
}

void spanMantissaExp(double span, double* mantissa, int* exponent)
{
    double m = span;
    int e = 0;
    // 0.0025 becomes 2.5 and -3. The bound on e also ends the loop for a span of 0, which gives 0
    // and -30.
    while (m < 1.0 && e > -30) {
        m *= 10.0;
        e--;
    }
    while (m >= 10.0 && e < 30) {
        m /= 10.0;
        e++;
    }
    *mantissa = m;
    *exponent = e;
}

bool orbitNeedsRecompute(double cx, double cy, double S)
{
    if (orbitLength == 0)
        return true;
    double dx = cx - orbitCenterX, dy = cy - orbitCenterY;
    if (std::sqrt(dx * dx + dy * dy) > 0.1 * S)
        return true;
    // Measured against the new span: from 1 to 0.6 gives 0.67 and recomputes, from 1 to 0.7 gives
    // 0.43 and does not.
    return std::fabs(S - orbitSpan) / S > 0.5;
}

int qualityIterLimit = 0;
float panVelocityX = 0.0f, panVelocityY = 0.0f, zoomVelocity = 0.0f;

int navIterLimit(int iter, int qualityLimit, float panVX, float panVY, float zoomV)
{
    bool cap = qualityLimit >= 1 && qualityLimit < iter;
    bool moving = std::fabs(panVX) > 1e-10f || std::fabs(panVY) > 1e-10f || std::fabs(zoomV) > 0.01f;
    // The quality limit goes before the limit of 256 while moving, even if it is higher: 1000
    // iterations with a limit of 500 give 500.
    if (cap)
        return qualityLimit;
    if (moving)
        return iter < 256 ? iter : 256;
    return iter;
}

double wrapTwoPi(double x)
{
    double w = std::fmod(x, TWO_PI);
    // fmod keeps the sign of x, so -1 needs a full turn added and becomes 5.28.
    return w < 0 ? w + TWO_PI : w;
}

void computeRefPhases(double cx, double cy, int count)
{
    double r = std::sqrt(cx * cx + cy * cy);
    centerRadius = (float)r;
    if (r > 1e-10) {
        centerDirX = (float)(cx / r);
        centerDirY = (float)(cy / r);
    } else {
        // At the origin there is no direction; a fixed one avoids dividing by zero.
        centerDirX = 1.0f;
        centerDirY = 0.0f;
    }
    for (int i = 0; i < count && i < 16; i++) {
        const LayerState& L = layers[i];
        double home = L.homeFreq > 0.01f ? (double)L.homeFreq : 0.01;
        double df = (double)L.freq - home;
        // Multiplied and wrapped in double before the cast, as a large phase in float would lose
        // its fraction: cx = 1000.25 with df = 1 leaves a quarter turn, 1.57.
        refPhaseX[i] = (float)wrapTwoPi(cx * df * TWO_PI);
        refPhaseY[i] = (float)wrapTwoPi(cy * df * TWO_PI);
        refPhaseRadial[i] = (float)wrapTwoPi(r * df * TWO_PI);
    }
}
