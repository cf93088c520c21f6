// Thick antialiased polylines (see line_draw.h).
#include "engines/line_draw.h"

#include <cstddef>

const char* const LINE_CAPTURE_VARYINGS[2] = {"tfPos", "tfAttr"};

const char* const LINE_DRAW_VERTEX = R"(#version 330 core
layout(location = 0) in vec2 aPosA;
layout(location = 1) in vec4 aAttrA;
layout(location = 2) in vec2 aPosB;
layout(location = 3) in vec4 aAttrB;
uniform vec2 u_viewport;
uniform float u_halfWidth;
out vec3 g_attr;
out float g_edge;
void main() {
    bool atB = gl_VertexID >= 2;
    float side = (gl_VertexID & 1) == 0 ? -1.0 : 1.0;
    vec2 d = (aPosB - aPosA) * u_viewport * 0.5;
    float len = length(d);
    float e = u_halfWidth + 0.5; // (the fragment stage's coverage ends half a pixel past the half width)
    g_attr = atB ? aAttrB.xyz : aAttrA.xyz;
    g_edge = side * e;
    if (aAttrA.w < 0.5 || !(len > 1e-6) || !(len < 1e6)) { gl_Position = vec4(2.0, 2.0, 2.0, 1.0); return; }
    vec2 n = vec2(-d.y, d.x) / len;
    gl_Position = vec4((atB ? aPosB : aPosA) + side * n * (e * 2.0) / u_viewport, 0.0, 1.0);
}
)";

namespace {

constexpr GLsizei RECORD = 6 * sizeof(float); // vec2 position, vec4 attributes
GLuint s_buffer = 0, s_vao = 0;
long long s_capacity = 0; // records

void pointAt(int first)
{
    const size_t base = (size_t)first * RECORD;
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, RECORD, (void*)base);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, RECORD, (void*)(base + 2 * sizeof(float)));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, RECORD, (void*)(base + RECORD));
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, RECORD, (void*)(base + RECORD + 2 * sizeof(float)));
}

} // namespace

bool lineDrawInit()
{
    if (s_buffer)
        return true;
    glGenBuffers(1, &s_buffer);
    glGenVertexArrays(1, &s_vao);
    glBindVertexArray(s_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_buffer);
    s_capacity = 65536;
    glBufferData(GL_ARRAY_BUFFER, s_capacity * RECORD, nullptr, GL_DYNAMIC_COPY);
    pointAt(0);
    for (GLuint a = 0; a < 4; a++) {
        glEnableVertexAttribArray(a);
        glVertexAttribDivisor(a, 1);
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return s_buffer != 0 && s_vao != 0;
}

void lineDrawShutdown()
{
    if (s_buffer)
        glDeleteBuffers(1, &s_buffer);
    if (s_vao)
        glDeleteVertexArrays(1, &s_vao);
    s_buffer = s_vao = 0;
    s_capacity = 0;
}

void lineDrawReserve(int records)
{
    if (!s_buffer || records + 1 <= s_capacity)
        return;
    // The draw reads one record past the last segment's start.
    s_capacity = records + 1;
    glBindBuffer(GL_ARRAY_BUFFER, s_buffer);
    glBufferData(GL_ARRAY_BUFFER, s_capacity * RECORD, nullptr, GL_DYNAMIC_COPY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void lineDrawCapture(GLuint program, GLuint vao, int first, int count, int at)
{
    if (!s_buffer || count <= 0 || at < 0 || at + count > s_capacity)
        return;
    glUseProgram(program);
    glBindVertexArray(vao);
    glEnable(GL_RASTERIZER_DISCARD);
    glBindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, s_buffer, (GLintptr)at * RECORD, (GLsizeiptr)count * RECORD);
    glBeginTransformFeedback(GL_POINTS);
    glDrawArrays(GL_POINTS, first, count);
    glEndTransformFeedback();
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
    glDisable(GL_RASTERIZER_DISCARD);
}

void lineDrawSegments(int first, int count)
{
    if (!s_vao || count < 2 || first < 0 || first + count > s_capacity)
        return;
    glBindVertexArray(s_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_buffer);
    pointAt(first);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, count - 1);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}
