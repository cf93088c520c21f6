// Vector-drawing layer: the NanoVG calls the curve and oscilloscope engines
// use, drawn with OpenGL 3.3 core into the framebuffer bound when a frame
// ends.
//
// A frame collects paths between nvgBeginFrame and nvgEndFrame; the flush at
// nvgEndFrame uploads every vertex of the frame in one buffer and draws the
// strokes and fills in call order. Coordinates are logical units with the
// origin at the top left and y pointing down; the caller sets the viewport to
// (width * ratio) x (height * ratio) pixels. Points are transformed when they
// are added (moveTo, lineTo, rect), by the transform in force then; a stroke
// width is scaled by the average scale of the transform in force at
// nvgStroke.
//
// Strokes are drawn as geometry (one quad per segment whose fragments
// measure their distance to the segment), so any width works whatever the
// driver's line-width range, and every cap and join is round. With
// NVG_ANTIALIAS the edge fades over one pixel. With NVG_STENCIL_STROKES and a
// stencil buffer in the bound framebuffer, each stroke covers a pixel once,
// so a translucent stroke does not darken where its segments overlap.
// Strokes narrower than a pixel are drawn one pixel wide with their alpha
// scaled by the width.
//
// Fills draw the current path's sub-paths as convex polygons (nvgRect is the
// fill the engines use); they are not antialiased.
//
// Colours are straight (not premultiplied) RGBA; the target receives
// premultiplied colour blended with (ONE, ONE_MINUS_SRC_ALPHA). nvgEndFrame
// leaves blending on with that function, the stencil test off, and no
// program, vertex array or array buffer bound; callers that need their GL
// state back save and restore it around the frame.
//
// Line caps and joins other than NVG_ROUND are accepted and drawn round.
// Main thread only, with the context's GL context current.
#pragma once

struct NVGcontext;

struct NVGcolor {
    float r, g, b, a;
};

enum NVGcreateFlags {
    NVG_ANTIALIAS = 1 << 0,       // one-pixel edge fade on strokes
    NVG_STENCIL_STROKES = 1 << 1, // each stroke covers a pixel once
    NVG_DEBUG = 1 << 2,           // accepted, no effect
};

enum NVGlineCap {
    NVG_BUTT,
    NVG_ROUND,
    NVG_SQUARE,
    NVG_BEVEL,
    NVG_MITER,
};

// Context: its shader program and buffers. 0 / nullptr on failure (the
// reason is logged with the tag "[vg]").
NVGcontext* nvgCreateGL3(int flags);
void nvgDeleteGL3(NVGcontext* ctx);

// Frames. nvgBeginFrame drops anything collected and resets the state stack
// to one default state (identity transform, black stroke, white fill, stroke
// width 1, round caps and joins).
void nvgBeginFrame(NVGcontext* ctx, float windowWidth, float windowHeight, float devicePixelRatio);
void nvgCancelFrame(NVGcontext* ctx);
void nvgEndFrame(NVGcontext* ctx);

// State stack (at most 32 deep; a save beyond that and a restore of the
// last state are ignored) and the current state's transform.
void nvgSave(NVGcontext* ctx);
void nvgRestore(NVGcontext* ctx);
void nvgReset(NVGcontext* ctx);
void nvgTranslate(NVGcontext* ctx, float x, float y);
void nvgRotate(NVGcontext* ctx, float angle);
void nvgScale(NVGcontext* ctx, float x, float y);
// The current transform as [a b c d e f]: x' = a*x + c*y + e, y' = b*x + d*y + f.
void nvgCurrentTransform(NVGcontext* ctx, float* xform);

// Style.
void nvgStrokeColor(NVGcontext* ctx, NVGcolor color);
void nvgFillColor(NVGcontext* ctx, NVGcolor color);
void nvgStrokeWidth(NVGcontext* ctx, float width);
void nvgLineCap(NVGcontext* ctx, int cap);
void nvgLineJoin(NVGcontext* ctx, int join);

// Paths.
void nvgBeginPath(NVGcontext* ctx);
void nvgMoveTo(NVGcontext* ctx, float x, float y);
void nvgLineTo(NVGcontext* ctx, float x, float y);
void nvgClosePath(NVGcontext* ctx);
void nvgRect(NVGcontext* ctx, float x, float y, float w, float h);
void nvgStroke(NVGcontext* ctx);
void nvgFill(NVGcontext* ctx);

// Colours from bytes or floats.
NVGcolor nvgRGBA(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
NVGcolor nvgRGB(unsigned char r, unsigned char g, unsigned char b);
NVGcolor nvgRGBAf(float r, float g, float b, float a);
NVGcolor nvgRGBf(float r, float g, float b);
