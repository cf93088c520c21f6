// Frame render graph stand-in: keeps the viewport target at the render size
// and clears it to a dark background until the pattern passes exist.
#include "render/render_graph.h"

#include "render/gl_setup.h"
#include "state/view_state.h"

GLuint fboMain = 0, texMain = 0;
GLuint fboViewport = 0, texViewport = 0;
int currentRenderWidth = 0, currentRenderHeight = 0;
int resolutionMultiplier = 1;
bool useDoubleSingle = true;
float centerRadius = 0.0f, centerDirX = 0.0f, centerDirY = 0.0f;
float refPhaseX[16] = {}, refPhaseY[16] = {}, refPhaseRadial[16] = {};

static int s_lastW = 0, s_lastH = 0, s_lastMult = 0;

static int absDiff(int a, int b) { return a > b ? a - b : b - a; }

void renderToViewport(int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    int mult = resolutionMultiplier < 1 ? 1 : resolutionMultiplier;
    int W = w * mult, H = h * mult;
    currentRenderWidth = W;
    currentRenderHeight = H;
    if (fboViewport == 0 || absDiff(w, s_lastW) >= 3 || absDiff(h, s_lastH) >= 3 || mult != s_lastMult) {
        createFBO(&fboMain, &texMain, W, H, true, GL_RGBA16F);
        createFBO(&fboViewport, &texViewport, W, H, true, GL_RGBA16F);
        s_lastW = w;
        s_lastH = h;
        s_lastMult = mult;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fboViewport);
    glViewport(0, 0, W, H);
    glClearColor(0.04f, 0.04f, 0.06f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    frameCount++;
}

void renderGraphShutdown()
{
    if (fboMain)
        glDeleteFramebuffers(1, &fboMain);
    if (texMain)
        glDeleteTextures(1, &texMain);
    if (fboViewport)
        glDeleteFramebuffers(1, &fboViewport);
    if (texViewport)
        glDeleteTextures(1, &texViewport);
    fboMain = texMain = fboViewport = texViewport = 0;
    s_lastW = s_lastH = s_lastMult = 0;
}
