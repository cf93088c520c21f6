// Vector-drawing layer over OpenGL 3.3 core (see vg.h).
#include "compat/vg/vg.h"

#include <GL/glew.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Size of the fixed state array in the context. nvgSave checks it before pushing, so the stack
// never grows past the array.
constexpr int MAX_STATES = 32;

// What nvgSave pushes and nvgRestore brings back: transform and style. The path is kept outside
// it, in the context, so points already added survive a restore.
struct VgState {
    float xform[6]; // a b c d e f
    NVGcolor stroke;
    NVGcolor fill;
    float strokeWidth;
    int cap, join;
};

enum VgCallKind { CALL_STROKE, CALL_FILL };

// One queued draw: a range of the frame's shared vertex array plus its colour. The colour is
// copied when the call is queued, so later style changes do not reach it.
struct VgCall {
    int kind;
    int first, count; // vertices
    NVGcolor color;   // straight alpha, already scaled for thin strokes
};

// One vertex: position in logical units, then (along, across, half length,
// half width) in logical units of the segment it belongs to.
struct VgVertex {
    // Six tightly packed floats, in the order the attribute pointers in nvgCreateGL3 describe;
    // changing a field here means changing the offsets and sizes there too.
    float x, y;
    float a, b, halfLen, halfWidth;
};

// Maps logical units to clip space with y flipped: (0, 0) goes to (-1, 1), the top left, and
// (width, height) to (1, -1), the bottom right.
const char* const VG_VERTEX =
    "#version 330 core\n"
    "layout(location = 0) in vec2 aPos;\n"
    "layout(location = 1) in vec4 aSeg;\n"
    "uniform vec2 uViewSize;\n"
    "out vec4 vSeg;\n"
    "void main() {\n"
    "    vSeg = aSeg;\n"
    "    gl_Position = vec4(2.0 * aPos.x / uViewSize.x - 1.0, 1.0 - 2.0 * aPos.y / uViewSize.y, 0.0, 1.0);\n"
    "}\n";

// Coverage from the distance to the segment (a capsule: round caps and, where
// segments meet, round joins). uMode 1 keeps only fully covered fragments.
const char* const VG_FRAGMENT =
    "#version 330 core\n"
    "in vec4 vSeg;\n"
    "uniform vec4 uColor;\n"
    "uniform int uMode;\n"
    "uniform int uAA;\n"
    "uniform float uPixelRatio;\n"
    "out vec4 fragColor;\n"
    "void main() {\n"
    "    vec2 q = vec2(max(abs(vSeg.x) - vSeg.z, 0.0), vSeg.y);\n"
    "    float d = length(q);\n"
    "    float c = uAA != 0 ? clamp((vSeg.w - d) * uPixelRatio + 0.5, 0.0, 1.0) : (d <= vSeg.w ? 1.0 : 0.0);\n"
    "    if (uMode == 1 && c < 1.0 - 0.5 / 255.0) discard;\n"
    "    if (c <= 0.0) discard;\n"
    "    fragColor = vec4(uColor.rgb * uColor.a, uColor.a) * c;\n"
    "}\n";

void identity(float* t)
{
    t[0] = 1;
    t[1] = 0;
    t[2] = 0;
    t[3] = 1;
    t[4] = 0;
    t[5] = 0;
}

// t = s * t (s applied first, as NanoVG's premultiply).
void premultiply(float* t, const float* s)
{
    // The product is built in a temporary because the later sums still read the old t. Example: t
    // translates by (10, 0) and s scales by 2, giving {2, 0, 0, 2, 10, 0}; the point (3, 0) lands
    // at 3 * 2 + 10 = 16, scaled first and then moved.
    float r[6];
    r[0] = s[0] * t[0] + s[1] * t[2];
    r[1] = s[0] * t[1] + s[1] * t[3];
    r[2] = s[2] * t[0] + s[3] * t[2];
    r[3] = s[2] * t[1] + s[3] * t[3];
    r[4] = s[4] * t[0] + s[5] * t[2] + t[4];
    r[5] = s[4] * t[1] + s[5] * t[3] + t[5];
    memcpy(t, r, sizeof r);
}

} // namespace

// Holds the GL objects, the state stack, the current path and the frame's queue. Stroke and fill
// turn the path into vertices and a call but leave the path in place, so one path can be both
// filled and stroked; nvgBeginPath or the next frame empties it.
struct NVGcontext {
    int flags = 0;
    GLuint program = 0, vao = 0, vbo = 0;
    GLint locViewSize = -1, locColor = -1, locMode = -1, locAA = -1, locRatio = -1;
    float width = 0, height = 0, ratio = 1;
    VgState states[MAX_STATES];
    // Stays between 1 and MAX_STATES, which is what lets cur() index nstates - 1 without a check.
    int nstates = 1;
    // Current path, in transformed (logical) coordinates: x, y pairs, the
    // index of each sub-path's first point, and whether each is closed.
    std::vector<float> pts;
    // Counted in points, not floats, so a start index s refers to pts[2 * s] and pts[2 * s + 1].
    // It grows in step with subClosed, one entry each per sub-path.
    std::vector<int> subStart;
    std::vector<unsigned char> subClosed;
    // Shared by the whole frame; calls refer to it by index, so it may reallocate while the frame
    // is being collected.
    std::vector<VgVertex> verts;
    std::vector<VgCall> calls;
};

namespace {

VgState& cur(NVGcontext* ctx) { return ctx->states[ctx->nstates - 1]; }

void defaultState(VgState& s)
{
    identity(s.xform);
    s.stroke = nvgRGBAf(0, 0, 0, 1);
    s.fill = nvgRGBAf(1, 1, 1, 1);
    s.strokeWidth = 1.0f;
    s.cap = NVG_ROUND;
    s.join = NVG_ROUND;
}

// Stores the point already transformed, so changing the transform afterwards does not move it.
void addPoint(NVGcontext* ctx, float x, float y)
{
    const float* t = cur(ctx).xform;
    ctx->pts.push_back(x * t[0] + y * t[2] + t[4]);
    ctx->pts.push_back(x * t[1] + y * t[3] + t[5]);
}

// Mean length of the vectors (a, c) and (b, d). Scaling by (2, 4) gives 3, and a pure rotation
// gives 1, so turning the drawing keeps its line width.
float averageScale(const float* t)
{
    return 0.5f * (std::sqrt(t[0] * t[0] + t[2] * t[2]) + std::sqrt(t[1] * t[1] + t[3] * t[3]));
}

// Quad of the segment p0-p1 widened by hw + fringe on every side.
void pushSegment(NVGcontext* ctx, float x0, float y0, float x1, float y1, float hw, float fringe)
{
    float dx = x1 - x0, dy = y1 - y0;
    float len = std::sqrt(dx * dx + dy * dy);
    if (len > 1e-6f) {
        dx /= len;
        dy /= len;
    } else {
        // A segment without length has no direction, so any unit axis will do. With a half length
        // of 0 the fragment shader measures distance to a point, and the result is a round dot.
        dx = 1.0f;
        dy = 0.0f;
        len = 0.0f;
    }
    const float nx = -dy, ny = dx;
    const float hl = 0.5f * len;
    const float mx = 0.5f * (x0 + x1), my = 0.5f * (y0 + y1);
    // Room for the round caps and the fade. A segment from (0, 0) to (10, 0) with hw 1 and fringe
    // 1 has hl 5, so ea is 7 and eb is 2: the quad spans x -2 to 12 and y -2 to 2.
    const float ea = hl + hw + fringe, eb = hw + fringe;
    const float corners[4][2] = {{-ea, -eb}, {ea, -eb}, {ea, eb}, {-ea, eb}};
    VgVertex v[4];
    for (int k = 0; k < 4; k++) {
        const float a = corners[k][0], b = corners[k][1];
        // The local offsets a and b travel with the corner; interpolated over the quad, they give
        // each fragment its position along and across the segment.
        v[k] = {mx + dx * a + nx * b, my + dy * a + ny * b, a, b, hl, hw};
    }
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int k : order)
        ctx->verts.push_back(v[k]);
}

void setMode(NVGcontext* ctx, int mode, const NVGcolor& c)
{
    glUniform1i(ctx->locMode, mode);
    glUniform4f(ctx->locColor, c.r, c.g, c.b, c.a);
}

// True when the bound framebuffer has a stencil buffer.
bool framebufferHasStencil()
{
    // The default framebuffer and framebuffer objects name their stencil attachment differently,
    // hence two queries. v starts at 0, so a query that writes nothing counts as no stencil.
    GLint fbo = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
    GLint v = 0;
    if (fbo == 0) {
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &v);
        return v > 0;
    }
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                          &v);
    return v != GL_NONE;
}

// Compiles one stage; on failure prints the driver's log as
// "SHADER ERROR (name): log", as the program's other shaders do.
GLuint compileStage(const char* source, GLenum stage, const char* name)
{
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE)
        return shader;
    char log[4096];
    GLsizei len = 0;
    glGetShaderInfoLog(shader, sizeof(log), &len, log);
    // Keeps the terminator inside the buffer even if the reported length reaches its size; a
    // length left at 0 gives an empty message.
    log[len < (GLsizei)sizeof(log) ? len : (GLsizei)sizeof(log) - 1] = 0;
    printf("SHADER ERROR (%s): %s\n", name, log);
    glDeleteShader(shader);
    return 0;
}

} // namespace

NVGcontext* nvgCreateGL3(int flags)
{
    GLuint vs = compileStage(VG_VERTEX, GL_VERTEX_SHADER, "vg-vertex");
    GLuint fs = vs ? compileStage(VG_FRAGMENT, GL_FRAGMENT_SHADER, "vg-fragment") : 0;
    if (!vs || !fs) {
        if (vs)
            glDeleteShader(vs);
        return nullptr;
    }
    GLuint prog = glCreateProgram();
    glAttachShader(prog, vs);
    glAttachShader(prog, fs);
    glLinkProgram(prog);
    // The shaders are still attached, so GL only marks them for deletion and frees them together
    // with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[1024];
        GLsizei len = 0;
        glGetProgramInfoLog(prog, sizeof(log), &len, log);
        log[len < (GLsizei)sizeof(log) ? len : (GLsizei)sizeof(log) - 1] = 0;
        printf("[vg] link failed: %s\n", log);
        glDeleteProgram(prog);
        return nullptr;
    }
    NVGcontext* ctx = new NVGcontext();
    ctx->flags = flags;
    ctx->program = prog;
    ctx->locViewSize = glGetUniformLocation(prog, "uViewSize");
    ctx->locColor = glGetUniformLocation(prog, "uColor");
    ctx->locMode = glGetUniformLocation(prog, "uMode");
    ctx->locAA = glGetUniformLocation(prog, "uAA");
    ctx->locRatio = glGetUniformLocation(prog, "uPixelRatio");
    glGenVertexArrays(1, &ctx->vao);
    glGenBuffers(1, &ctx->vbo);
    glBindVertexArray(ctx->vao);
    glBindBuffer(GL_ARRAY_BUFFER, ctx->vbo);
    // The vertex array remembers both the layout and the buffer bound here, so nvgEndFrame need
    // not set the attributes again.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(VgVertex), (void*)0);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(VgVertex), (void*)(2 * sizeof(float)));
    glEnableVertexAttribArray(1);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    defaultState(ctx->states[0]);
    return ctx;
}

void nvgDeleteGL3(NVGcontext* ctx)
{
    if (!ctx)
        return;
    if (ctx->vbo)
        glDeleteBuffers(1, &ctx->vbo);
    if (ctx->vao)
        glDeleteVertexArrays(1, &ctx->vao);
    if (ctx->program)
        glDeleteProgram(ctx->program);
    delete ctx;
}

void nvgBeginFrame(NVGcontext* ctx, float windowWidth, float windowHeight, float devicePixelRatio)
{
    ctx->width = windowWidth;
    ctx->height = windowHeight;
    // nvgStroke divides by the ratio, so zero, negative and NaN values are replaced by 1.
    ctx->ratio = devicePixelRatio > 0.0f ? devicePixelRatio : 1.0f;
    ctx->nstates = 1;
    defaultState(ctx->states[0]);
    ctx->pts.clear();
    ctx->subStart.clear();
    ctx->subClosed.clear();
    ctx->verts.clear();
    ctx->calls.clear();
}

// Drops the queued drawing but leaves the current path and the state stack alone.
void nvgCancelFrame(NVGcontext* ctx)
{
    ctx->verts.clear();
    ctx->calls.clear();
}

void nvgEndFrame(NVGcontext* ctx)
{
    // With nothing to draw, or a view size the vertex shader could not divide by, the frame is
    // dropped before any GL state is touched.
    if (ctx->calls.empty() || ctx->width <= 0.0f || ctx->height <= 0.0f) {
        nvgCancelFrame(ctx);
        return;
    }
    glUseProgram(ctx->program);
    glUniform2f(ctx->locViewSize, ctx->width, ctx->height);
    glUniform1i(ctx->locAA, (ctx->flags & NVG_ANTIALIAS) ? 1 : 0);
    glUniform1f(ctx->locRatio, ctx->ratio);
    glBindVertexArray(ctx->vao);
    glBindBuffer(GL_ARRAY_BUFFER, ctx->vbo);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(ctx->verts.size() * sizeof(VgVertex)), ctx->verts.data(),
                 GL_STREAM_DRAW);
    glEnable(GL_BLEND);
    // The fragment shader outputs colour already multiplied by alpha and coverage, so the source
    // factor is ONE.
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const bool stencil = (ctx->flags & NVG_STENCIL_STROKES) && framebufferHasStencil();
    if (stencil) {
        // The write mask must be open, or the increments and the final zeroing below would not
        // reach the stencil.
        glStencilMask(0xff);
        glStencilFunc(GL_ALWAYS, 0, 0xff);
    }
    glDisable(GL_STENCIL_TEST);
    for (const VgCall& c : ctx->calls) {
        // Fills, and strokes without a stencil, take a single blended pass; overlapping triangles
        // then blend more than once.
        if (c.kind == CALL_FILL || !stencil) {
            setMode(ctx, 0, c.color);
            glDrawArrays(GL_TRIANGLES, c.first, c.count);
            continue;
        }
        // Fully covered fragments once each, then the fringe where no core
        // was drawn, then the stencil back to zero over the stroke.
        glEnable(GL_STENCIL_TEST);
        // Relies on the stencil being zero under the stroke. Where two segments overlap, the first
        // core fragment passes and raises 0 to 1, and the second then fails the test.
        glStencilFunc(GL_EQUAL, 0, 0xff);
        glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
        setMode(ctx, 1, c.color);
        glDrawArrays(GL_TRIANGLES, c.first, c.count);
        // The fringe pass tests against the same zero but writes nothing, so core pixels holding 1
        // are skipped.
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        setMode(ctx, 0, c.color);
        glDrawArrays(GL_TRIANGLES, c.first, c.count);
        // Redraws the same geometry with colour off to zero the stencil, so the next stroke starts
        // from the state it needs. Mode 0 reaches at least the fragments that mode 1 marked.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glStencilFunc(GL_ALWAYS, 0, 0xff);
        glStencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
        glDrawArrays(GL_TRIANGLES, c.first, c.count);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_STENCIL_TEST);
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(0);
    nvgCancelFrame(ctx);
}

void nvgSave(NVGcontext* ctx)
{
    if (ctx->nstates >= MAX_STATES)
        return;
    // The new top starts as a copy, so drawing continues with the same transform and style until
    // changed.
    ctx->states[ctx->nstates] = ctx->states[ctx->nstates - 1];
    ctx->nstates++;
}

void nvgRestore(NVGcontext* ctx)
{
    if (ctx->nstates > 1)
        ctx->nstates--;
}

void nvgReset(NVGcontext* ctx) { defaultState(cur(ctx)); }

// Applied before the transform already in force, so the offset is measured along the current,
// possibly rotated and scaled, axes.
void nvgTranslate(NVGcontext* ctx, float x, float y)
{
    const float t[6] = {1, 0, 0, 1, x, y};
    premultiply(cur(ctx).xform, t);
}

// Angle in radians. With y pointing down, a positive angle turns clockwise on screen: a quarter
// turn takes (1, 0) to (0, 1).
void nvgRotate(NVGcontext* ctx, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    const float t[6] = {c, s, -s, c, 0, 0};
    premultiply(cur(ctx).xform, t);
}

void nvgScale(NVGcontext* ctx, float x, float y)
{
    const float t[6] = {x, 0, 0, y, 0, 0};
    premultiply(cur(ctx).xform, t);
}

void nvgCurrentTransform(NVGcontext* ctx, float* xform) { memcpy(xform, cur(ctx).xform, 6 * sizeof(float)); }

void nvgStrokeColor(NVGcontext* ctx, NVGcolor color) { cur(ctx).stroke = color; }
void nvgFillColor(NVGcontext* ctx, NVGcolor color) { cur(ctx).fill = color; }
void nvgStrokeWidth(NVGcontext* ctx, float width) { cur(ctx).strokeWidth = width; }
void nvgLineCap(NVGcontext* ctx, int cap) { cur(ctx).cap = cap; }
void nvgLineJoin(NVGcontext* ctx, int join) { cur(ctx).join = join; }

void nvgBeginPath(NVGcontext* ctx)
{
    ctx->pts.clear();
    ctx->subStart.clear();
    ctx->subClosed.clear();
}

void nvgMoveTo(NVGcontext* ctx, float x, float y)
{
    // Recorded before the point is added, so the count is the index that point is about to get.
    ctx->subStart.push_back((int)(ctx->pts.size() / 2));
    ctx->subClosed.push_back(0);
    addPoint(ctx, x, y);
}

void nvgLineTo(NVGcontext* ctx, float x, float y)
{
    // A line with no sub-path to extend starts one, so subStart is never empty while the path has
    // points.
    if (ctx->subStart.empty()) {
        nvgMoveTo(ctx, x, y);
        return;
    }
    addPoint(ctx, x, y);
}

// Only sets a flag; nvgStroke adds the closing segment. No new sub-path begins, so a following
// nvgLineTo still extends this one.
void nvgClosePath(NVGcontext* ctx)
{
    if (!ctx->subClosed.empty())
        ctx->subClosed.back() = 1;
}

// Each corner is transformed separately, so a rotated transform gives a rotated rectangle.
void nvgRect(NVGcontext* ctx, float x, float y, float w, float h)
{
    nvgMoveTo(ctx, x, y);
    nvgLineTo(ctx, x, y + h);
    nvgLineTo(ctx, x + w, y + h);
    nvgLineTo(ctx, x + w, y);
    nvgClosePath(ctx);
}

void nvgStroke(NVGcontext* ctx)
{
    const VgState& s = cur(ctx);
    float width = s.strokeWidth * averageScale(s.xform);
    if (width > 200.0f)
        width = 200.0f;
    // Written as a negation so that a NaN width is rejected along with zero and negative ones.
    if (!(width > 0.0f))
        return;
    NVGcolor color = s.stroke;
    // One pixel in logical units. Coverage is one half at the stroke's edge and reaches zero half
    // a pixel outside, so this margin holds the whole fade.
    const float fringe = (ctx->flags & NVG_ANTIALIAS) ? 1.0f / ctx->ratio : 0.0f;
    const float minWidth = 1.0f / ctx->ratio;
    // At ratio 2 the minimum is 0.5, so a width of 0.25 is drawn 0.5 wide at half the alpha. The
    // colour is a local copy, and the state keeps its own alpha.
    if (width < minWidth) {
        // Thinner than a pixel: one pixel wide, fainter.
        color.a *= width / minWidth;
        width = minWidth;
    }
    const float hw = 0.5f * width;
    const int first = (int)ctx->verts.size();
    const int npts = (int)(ctx->pts.size() / 2);
    const float* p = ctx->pts.data();
    for (size_t k = 0; k < ctx->subStart.size(); k++) {
        const int a = ctx->subStart[k];
        // A sub-path ends where the next begins, or at the last point. Starts {0, 3} with 5 points
        // give the ranges 0 to 2 and 3 to 4.
        const int b = k + 1 < ctx->subStart.size() ? ctx->subStart[k + 1] : npts;
        if (b - a == 1) {
            pushSegment(ctx, p[2 * a], p[2 * a + 1], p[2 * a], p[2 * a + 1], hw, fringe);
            continue;
        }
        for (int j = a; j + 1 < b; j++)
            pushSegment(ctx, p[2 * j], p[2 * j + 1], p[2 * j + 2], p[2 * j + 3], hw, fringe);
        // With two points the closing segment would only retrace the one already pushed.
        if (ctx->subClosed[k] && b - a > 2)
            pushSegment(ctx, p[2 * (b - 1)], p[2 * (b - 1) + 1], p[2 * a], p[2 * a + 1], hw, fringe);
    }
    const int count = (int)ctx->verts.size() - first;
    if (count > 0)
        ctx->calls.push_back({CALL_STROKE, first, count, color});
}

// Splits each sub-path into a fan around its first point: four points give (0, 1, 2) and (0, 2,
// 3). Fewer than three points give nothing, and the closed flag is not consulted.
void nvgFill(NVGcontext* ctx)
{
    const int first = (int)ctx->verts.size();
    const int npts = (int)(ctx->pts.size() / 2);
    const float* p = ctx->pts.data();
    for (size_t k = 0; k < ctx->subStart.size(); k++) {
        const int a = ctx->subStart[k];
        const int b = k + 1 < ctx->subStart.size() ? ctx->subStart[k + 1] : npts;
        for (int j = a + 1; j + 1 < b; j++) {
            const int tri[3] = {a, j, j + 1};
            // The stroke shader is reused: zero distance and a half width of 1 give 1.5 at ratio
            // 1, clamped to full coverage.
            for (int v : tri)
                ctx->verts.push_back({p[2 * v], p[2 * v + 1], 0.0f, 0.0f, 0.0f, 1.0f});
        }
    }
    const int count = (int)ctx->verts.size() - first;
    if (count > 0)
        ctx->calls.push_back({CALL_FILL, first, count, cur(ctx).fill});
}

NVGcolor nvgRGBA(unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

NVGcolor nvgRGB(unsigned char r, unsigned char g, unsigned char b) { return nvgRGBA(r, g, b, 255); }

NVGcolor nvgRGBAf(float r, float g, float b, float a) { return {r, g, b, a}; }

NVGcolor nvgRGBf(float r, float g, float b) { return {r, g, b, 1.0f}; }
