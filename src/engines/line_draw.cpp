// Thick antialiased polylines (see line_draw.h).
#include "engines/line_draw.h"

#include <algorithm>
#include <cstddef>
#include <vector>

// Holds curves as fixed-size records in one GPU buffer and draws every pair of neighbouring
// records as a quad widened in the vertex stage. Once the buffer and its vertex arrays exist, a
// frame reserves room, captures curves into the buffer by transform feedback, then draws from it.
// Reserving has to come first, since growing the buffer discards its records. Both vertex stages
// compute the same quad and differ in how they fetch records; the draw tells them apart by whether
// the program in use has the uniform u_records.
const char* const LINE_CAPTURE_VARYINGS[2] = {"tfPos", "tfAttr"};

// Clip space spans 2 units over the viewport, so the segment is scaled by u_viewport * 0.5 into
// pixels before its normal is taken, and the offset goes back by 2 / u_viewport. With u_halfWidth
// 1.5 on a viewport 1000 pixels wide, e is 2 and a sideways offset is 0.004. A segment whose flag
// is 0, or whose length is tiny, huge or NaN (the negated comparisons catch it), puts all four
// corners on one point outside the clip volume and so draws nothing.
const char* const LINE_DRAW_VERTEX = R"(#version 330 core
// Vertex 4s + c is corner c of segment s (u_firstRecord on): the strip A-,
// A+, B-, B+, drawn as triangles 0, 1, 2 and 2, 1, 3 (the order a strip's
// two triangles are drawn in); its ends are read from the capture buffer
// (3 RG texels a record).
uniform samplerBuffer u_records;
uniform int u_firstRecord;
uniform vec2 u_viewport;
uniform float u_halfWidth;
out vec4 g_line; // the three attributes, and pixels from the centre line
void main() {
    int seg = gl_VertexID >> 2, corner = gl_VertexID & 3;
    int at = 3 * (u_firstRecord + seg);
    vec2 aPosA = texelFetch(u_records, at).xy;
    vec4 aAttrA = vec4(texelFetch(u_records, at + 1).xy, texelFetch(u_records, at + 2).xy);
    vec2 aPosB = texelFetch(u_records, at + 3).xy;
    vec4 aAttrB = vec4(texelFetch(u_records, at + 4).xy, texelFetch(u_records, at + 5).xy);
    bool atB = corner >= 2;
    float side = (corner & 1) == 0 ? -1.0 : 1.0;
    vec2 d = (aPosB - aPosA) * u_viewport * 0.5;
    float len = length(d);
    float e = u_halfWidth + 0.5; // (the fragment stage's coverage ends half a pixel past the half width)
    g_line = vec4(atB ? aAttrB.xyz : aAttrA.xyz, side * e);
    if (aAttrA.w < 0.5 || !(len > 1e-6) || !(len < 1e6)) { gl_Position = vec4(2.0, 2.0, 2.0, 1.0); return; }
    vec2 n = vec2(-d.y, d.x) / len;
    gl_Position = vec4((atB ? aPosB : aPosA) + side * n * (e * 2.0) / u_viewport, 0.0, 1.0);
}
)";

const char* const LINE_DRAW_VERTEX_INSTANCED = R"(#version 330 core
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
    float e = u_halfWidth + 0.5;
    g_attr = atB ? aAttrB.xyz : aAttrA.xyz;
    g_edge = side * e;
    if (aAttrA.w < 0.5 || !(len > 1e-6) || !(len < 1e6)) { gl_Position = vec4(2.0, 2.0, 2.0, 1.0); return; }
    vec2 n = vec2(-d.y, d.x) / len;
    gl_Position = vec4((atB ? aPosB : aPosA) + side * n * (e * 2.0) / u_viewport, 0.0, 1.0);
}
)";

namespace {

// Six floats make 24 bytes, which is also three RG32F texels: the plain vertex stage multiplies
// record numbers by 3 for that reason. Changing the record means changing both vertex stages,
// pointAt and the captured outputs together.
constexpr GLsizei RECORD = 6 * sizeof(float); // vec2 position, vec4 attributes
// The unit the draw reads the records through (the draw programs sample
// their palettes on 0 and 1).
constexpr GLuint RECORD_UNIT = 2;
// Segments a draw call takes (its vertex numbers fit 16-bit indices).
constexpr int CHUNK_SEGMENTS = 16384;
GLuint s_indices = 0; // the corners of CHUNK_SEGMENTS segments as triangles
GLuint s_buffer = 0, s_vao = 0, s_records = 0;
GLuint s_instanceVao =
    0; // the records as per-instance attributes (the instanced draw) // s_records: the buffer as RG32F texels
long long s_capacity = 0; // records

// The instanced draw's attributes: segment s reads records first + s and
// first + s + 1.
void pointAt(int first)
{
    // glVertexAttribPointer stores the array buffer bound at that moment in the bound vertex
    // array, so s_instanceVao and s_buffer must both be bound by the caller. Attributes 2 and 3
    // are attributes 0 and 1 moved on by one record.
    const size_t base = (size_t)first * RECORD;
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, RECORD, (void*)base);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, RECORD, (void*)(base + 2 * sizeof(float)));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, RECORD, (void*)(base + RECORD));
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, RECORD, (void*)(base + RECORD + 2 * sizeof(float)));
}

// (Re)points the buffer texture at the buffer's storage.
void bindRecords()
{
    if (!s_records)
        return;
    // The active unit is saved and put back so that the caller's next texture bind still lands on
    // the unit it chose.
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0 + RECORD_UNIT);
    glBindTexture(GL_TEXTURE_BUFFER, s_records);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RG32F, s_buffer);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    glActiveTexture((GLenum)active);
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
    std::vector<GLushort> corners((size_t)CHUNK_SEGMENTS * 6);
    static const int QUAD[6] = {0, 1, 2, 2, 1, 3};
    // The highest index is 4 * 16383 + 3 = 65535, the largest a GLushort holds, so CHUNK_SEGMENTS
    // cannot grow without wider indices.
    for (int q = 0; q < CHUNK_SEGMENTS; q++)
        for (int k = 0; k < 6; k++)
            corners[(size_t)q * 6 + k] = (GLushort)(4 * q + QUAD[k]);
    glGenBuffers(1, &s_indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s_indices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(corners.size() * sizeof(GLushort)), corners.data(),
                 GL_STATIC_DRAW);
    // The element buffer binding belongs to the vertex array, so the vertex array is unbound while
    // the index buffer is still bound to it.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glGenVertexArrays(1, &s_instanceVao);
    glBindVertexArray(s_instanceVao);
    glBindBuffer(GL_ARRAY_BUFFER, s_buffer);
    pointAt(0);
    for (GLuint a = 0; a < 4; a++) {
        glEnableVertexAttribArray(a);
        glVertexAttribDivisor(a, 1);
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glGenTextures(1, &s_records);
    bindRecords();
    return s_buffer != 0 && s_vao != 0 && s_instanceVao != 0 && s_records != 0 && s_indices != 0;
}

void lineDrawShutdown()
{
    if (s_buffer)
        glDeleteBuffers(1, &s_buffer);
    if (s_vao)
        glDeleteVertexArrays(1, &s_vao);
    if (s_records)
        glDeleteTextures(1, &s_records);
    if (s_indices)
        glDeleteBuffers(1, &s_indices);
    if (s_instanceVao)
        glDeleteVertexArrays(1, &s_instanceVao);
    s_buffer = s_vao = s_records = s_indices = s_instanceVao = 0;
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
    bindRecords();
}

void lineDrawCapture(GLuint program, GLuint vao, int first, int count, int at)
{
    // A range that does not fit is dropped whole, without a message, so the caller must have
    // reserved at least at + count records.
    if (!s_buffer || count <= 0 || at < 0 || at + count > s_capacity)
        return;
    glUseProgram(program);
    glBindVertexArray(vao);
    glEnable(GL_RASTERIZER_DISCARD);
    // Points give one output per vertex, so vertex first + i lands in record at + i, and the bound
    // range keeps the write inside those count records.
    glBindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, s_buffer, (GLintptr)at * RECORD, (GLsizeiptr)count * RECORD);
    glBeginTransformFeedback(GL_POINTS);
    glDrawArrays(GL_POINTS, first, count);
    glEndTransformFeedback();
    // The buffer leaves the feedback binding point before a draw reads it as a texture or as
    // attributes.
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
    glDisable(GL_RASTERIZER_DISCARD);
}

void lineDrawSegments(int first, int count)
{
    if (!s_vao || !s_records || count < 2 || first < 0 || first + count > s_capacity)
        return;
    // Plain indexed draws of every segment's two triangles (a draw of an
    // instance a segment costs a software renderer's vertex stage a batch
    // a segment).
    GLint program = 0;
    // The uniforms are set on whatever program is current, so the caller must call glUseProgram
    // and set u_viewport and u_halfWidth before this.
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    const GLint records = glGetUniformLocation((GLuint)program, "u_records");
    const GLint firstRecord = glGetUniformLocation((GLuint)program, "u_firstRecord");
    if (records < 0) { // (a program on LINE_DRAW_VERTEX_INSTANCED)
        glBindVertexArray(s_instanceVao);
        glBindBuffer(GL_ARRAY_BUFFER, s_buffer);
        pointAt(first);
        glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, count - 1);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return;
    }
    glUniform1i(records, (GLint)RECORD_UNIT);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0 + RECORD_UNIT);
    glBindTexture(GL_TEXTURE_BUFFER, s_records);
    glBindVertexArray(s_vao);
    // The index list covers one chunk, so longer runs repeat it with u_firstRecord moved on. For
    // 20001 records there are 20000 segments: the first draw takes 16384, the second 3616 starting
    // at record first + 16384. The segment across the chunk border is kept, because each segment
    // also reads the record after its start.
    for (int done = 0; done < count - 1; done += CHUNK_SEGMENTS) {
        glUniform1i(firstRecord, first + done);
        const int segments = std::min(CHUNK_SEGMENTS, count - 1 - done);
        glDrawElements(GL_TRIANGLES, 6 * segments, GL_UNSIGNED_SHORT, nullptr);
    }
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    glActiveTexture((GLenum)active);
}
