// Shared GL objects of the run: full-screen quad and the LayerBlock buffer,
// plus the engines' one-time GL start-up.
#include "render/gl_setup.h"

#include <cstdio>

#include "state/engine_table.h"
#include "state/ubo.h"

GLuint layerUBO = 0;

void setupGL()
{
    static const float QUAD[12] = {-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(QUAD), QUAD, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), (void*)0);
    glEnableVertexAttribArray(0);

    glGenBuffers(1, &layerUBO);
    glBindBuffer(GL_UNIFORM_BUFFER, layerUBO);
    glBufferData(GL_UNIFORM_BUFFER, 16 * LAYER_BLOCK_BYTES, nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);

    glDisable(GL_MULTISAMPLE);

    engineInitAll();
    fflush(stdout);
}

int getShaderPass(int type, int blendMode, int licVariant, int sierpShape, int pfldFamily)
{
    if (blendMode == 17)
        return 28; // "Rain" has a program of its own for every type
    const bool base = blendMode <= 9;
    switch (type) {
    case 15: case 16: case 17: case 18: case 19:
        return base ? 19 : 18;
    case 83:
        return base ? 19 : 16;
    case 20: case 21: case 22: case 23: case 24: case 25:
        return 1;
    case 26:
        return 15;
    case 27:
        return 10;
    case 28:
        return 8;
    case 40: case 41: case 42: case 43:
        return 2;
    case 45:
        return licVariant > 2 ? 11 : 7;
    case 48: case 49: case 80: case 82: case 93: case 94: case 95: case 96:
        return 6;
    case 60: case 61: case 62: case 63:
        return 5;
    case 64:
        return 25;
    case 65: case 66:
        return pfldFamily > 2 ? 27 : 26;
    case 90: case 91: case 92:
        return 9;
    case 97:
        if (!base)
            return 16;
        if (sierpShape > 8)
            return 23;
        if (sierpShape >= 6)
            return 22;
        if (sierpShape >= 3)
            return 21;
        return 20;
    case 98: case 99:
        return 24;
    case 100:
        return 29;
    default:
        if (base)
            return 0;
        return (type >= 10 && type <= 19) ? 18 : 16;
    }
}

void shutdownGL()
{
    if (vao)
        glDeleteVertexArrays(1, &vao);
    if (vbo)
        glDeleteBuffers(1, &vbo);
    if (layerUBO)
        glDeleteBuffers(1, &layerUBO);
    vao = vbo = layerUBO = 0;
}
