// Shared GL objects of the run: full-screen quad and the LayerBlock buffer,
// plus the engines' one-time GL start-up.
#include "render/gl_setup.h"

#include <cstdio>

#include "state/engine_table.h"
#include "state/layer_types.h"
#include "state/ubo.h"

// Makes and deletes the GL objects that live as long as the context, and picks the shader pass of
// a layer. setupGL needs a current context with its GL functions loaded, and starts the engines
// after its own objects exist. getShaderPass makes no GL calls and depends on its arguments alone.
GLuint layerUBO = 0;

void setupGL()
{
    // Two triangles over the whole of clip space, six corners of x and y.
    static const float QUAD[12] = {-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(QUAD), QUAD, GL_STATIC_DRAW);
    // The vertex array records the buffer bound at this moment, so both binds have to come first.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), (void*)0);
    glEnableVertexAttribArray(0);

    glGenBuffers(1, &layerUBO);
    glBindBuffer(GL_UNIFORM_BUFFER, layerUBO);
    // Reserves 16 blocks in one buffer; with no data given, their content is undefined until
    // written.
    glBufferData(GL_UNIFORM_BUFFER, 16 * LAYER_BLOCK_BYTES, nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);

    glDisable(GL_MULTISAMPLE);

    engineInitAll();
    fflush(stdout);
}

// The last three arguments each matter to few types: licVariant to the vector field, sierpShape to
// Sierpinski, pfldFamily to the two parameter fields. Blend modes up to 9 count as base, which
// changes the pass only for some types.
int getShaderPass(int type, int blendMode, int licVariant, int sierpShape, int pfldFamily)
{
    if (blendMode == 17)
        return 28; // "Rain" has a program of its own for every type
    const bool base = blendMode <= 9;
    switch (type) {
    case LT_SPIRAL:
    case LT_TRUCHET:
    case LT_GYROID:
    case LT_CHECKER:
    case LT_ENERGY: return base ? 19 : 18;
    case LT_STARFIELD: return base ? 19 : 16;
    case LT_MANDELBROT:
    case LT_JULIA:
    case LT_BURNING_SHIP:
    case LT_ESCAPE_FRACTAL:
    case LT_DOMAIN:
    case LT_NEWTON_BASIN: return 1;
    case LT_FRACTAL_LAB: return 15;
    case LT_IFS: return 10;
    case LT_CYMATIC: return 8;
    case LT_TURING:
    case LT_STRINGS:
    case LT_ROSE_CURVE:
    case LT_ROSE_FIELD: return 2;
    case LT_VECTOR_FIELD: return licVariant > 2 ? 11 : 7;
    case LT_STATIC:
    case LT_OSCILLOSCOPE:
    case LT_3D_SOLID:
    case LT_3D_RING:
    case LT_LISSAJOUS_4D:
    case LT_MAURER_ROSE_4D:
    case LT_HARMONOGRAPH_4D:
    case LT_SPIROLATTICE_4D: return 6;
    case LT_IMPLICIT:
    case LT_OPTICS:
    case LT_TONAL_TOPOGRAPHY:
    case LT_DE_BRUIJN: return 5;
    case LT_POLAR_FIELD: return 25;
    case LT_PARAM_FIELD:
    case LT_PARAM_FIELD_2: return pfldFamily > 2 ? 27 : 26;
    case LT_LASER_LATTICE:
    case LT_SPHERE_TUNNEL:
    case LT_GALAXY_LAYERS: return 9;
    case LT_SIERPINSKI:
        if (!base)
            return 16;
        // Tested from the top down, so each step needs just its lower bound: shapes up to 2 give
        // 20, 3 to 5 give 21, 6 to 8 give 22, higher ones 23.
        if (sierpShape > 8)
            return 23;
        if (sierpShape >= 6)
            return 22;
        if (sierpShape >= 3)
            return 21;
        return 20;
    case LT_GUILLOCHE_4D:
    case LT_ATTRACTOR_4D: return 24;
    case LT_MONKEY_TREE: return 29;
    default:
        if (base)
            return 0;
        // Leans on the numeric order of the layer types, so renumbering them can move a type to
        // another pass.
        return (type >= LT_SINE && type <= LT_ENERGY) ? 18 : 16;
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
    // Zeroed names make a second call harmless and leave setupGL free to run again.
    vao = vbo = layerUBO = 0;
}
