// Thick antialiased polylines for the engines that draw curves as GPU
// geometry (4D line engines, 4D attractor), without wide-line support from
// the driver.
//
// A curve is drawn in two steps. Capture: the engine's evaluation program
// runs once per curve vertex with rasterisation off and writes each vertex's
// clip position and four attributes (intensity, hue shift or speed, curve
// parameter, and 1 when a segment to the next vertex exists) into the shared
// capture buffer (transform feedback, outputs "tfPos" and "tfAttr"). Draw:
// every segment between consecutive captured vertices is a quad (two
// triangles of one plain draw, the buffer read as a buffer texture) that
// LINE_DRAW_VERTEX widens by the half width plus half a pixel (where the
// coverage ends); the fragment stage receives "g_line": the first three
// attributes, and in w the pixels from the centre line to fade the last
// pixel (the instanced reference stage: "g_attr" and "g_edge").
#pragma once
#include <GL/glew.h>

// The draw stage every engine draw program starts from (uniforms u_viewport
// in pixels and u_halfWidth in pixels; lineDrawSegments sets the rest).
extern const char* const LINE_DRAW_VERTEX;
// The same draw as one instance of a 4-vertex strip a segment (the records
// as per-instance attributes): the reference the plain draw is checked
// against. lineDrawSegments draws this way for a program without
// "u_records".
extern const char* const LINE_DRAW_VERTEX_INSTANCED;
// Names the evaluation programs' outputs are captured under.
extern const char* const LINE_CAPTURE_VARYINGS[2];

// Shared buffer and vertex array; false when they cannot be made.
bool lineDrawInit();
void lineDrawShutdown();
// Makes room for `records` captured vertices (call before the captures of
// a draw: growing drops what was captured).
void lineDrawReserve(int records);
// Runs `program` (its uniforms set) over `count` vertices of `vao` from
// `first` into the capture buffer from record `at`. Several captures (the
// passes of a curve) can be gathered and drawn together; an evaluation
// stage ends a curve by writing 0 into its last vertex's fourth attribute.
// Restores rasterisation.
void lineDrawCapture(GLuint program, GLuint vao, int first, int count, int at);
// Draws the segments between captured vertices first .. first + count - 1
// with the draw program in use.
void lineDrawSegments(int first, int count);
