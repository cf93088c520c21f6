// Deep zoom (double-single view values, reference phases, the Mandelbrot
// reference orbit) and the post pass with its feedback copy.
#pragma once
#include <GL/glew.h>

constexpr int ORBIT_MAX = 4096;

extern float orbitData[ORBIT_MAX * 2]; // (x, y) pairs of the reference orbit
extern int orbitLength;                // valid points, 0 = none
extern GLuint texOrbit;                // orbitLength x 1, RG32F
extern double orbitCenterX, orbitCenterY, orbitSpan;

// Deep zoom: pass the view centre and span as double-single pairs.
extern bool useDoubleSingle; // true at start

// Deep-zoom values of the last frame: distance of the view centre from the
// origin and its direction, and each layer's pattern phase at the centre.
extern float centerRadius, centerDirX, centerDirY;
extern float refPhaseX[16], refPhaseY[16], refPhaseRadial[16];

// Iterate z -> z^2 + c from 0 in double precision, storing each point, until
// |z|^2 > 256 (that point is stored but not counted), count points, or 4096.
int computeReferenceOrbit(double a, double b, int count);
// Upload the first n points as texOrbit (n <= 0: orbitLength = 0 only).
void updateOrbitTexture(int n);
// hi = (float)x, lo = (float)(x - hi).
void splitDouble(double x, float* hi, float* lo);
// Span as mantissa and decimal exponent (exponent within -30..30).
void spanMantissaExp(double span, double* mantissa, int* exponent);
// Whether the orbit must be recomputed for the view centre and span S.
bool orbitNeedsRecompute(double cx, double cy, double S);
// Iteration cap of the main program's deep zoom for a layer iteration count.
int navIterLimit(int iter, int qualityLimit, float panVX, float panVY, float zoomV);
// The automatic quality controller's iteration cap (0 = no cap) and the
// view's pan and zoom velocities, which the debug statistics step sets every
// frame and the deep zoom reads.
extern int qualityIterLimit;
extern float panVelocityX, panVelocityY, zoomVelocity;
// Fill centerRadius, centerDir*, refPhase* for the first layerCount layers.
void computeRefPhases(double cx, double cy, int count);
// 2π-periodic wrap into [0, 2π).
double wrapTwoPi(double x);
