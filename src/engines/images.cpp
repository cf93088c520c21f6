// Images and skins: layer pictures asked of the decoder, planned within the
// media budget, made textures a slice at a time, replaced and removed.
#include "engines/images.h"

#include <GL/glew.h>
#include <SDL.h>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/media_budget.h"
#include "core/toast.h"
#include "engines/image_decoder.h"
#include "platform/gl_storage.h"
#include "platform/image_probe.h"
#include "platform/platform.h"
#include "state/layer_state.h"

long long g_textureBytesPerFrame = 4LL * 1024 * 1024;

namespace {

char s_lastError[256] = "";

// The texture, path and size fields of a layer's image or of its skin.
struct PictureFields {
    unsigned int* texture;
    char* path;
    size_t pathSize;
    int* width;
    int* height;
};

PictureFields imageFields(LayerState& L)
{
    return {&L.imageTexture, L.imagePath, sizeof(L.imagePath), &L.imageWidth, &L.imageHeight};
}

PictureFields skinFields(LayerState& L)
{
    return {&L.skinTexture, L.skinPath, sizeof(L.skinPath), &L.skinWidth, &L.skinHeight};
}

PictureFields fieldsOf(int layer, bool skin) { return skin ? skinFields(layers[layer]) : imageFields(layers[layer]); }

// ---- making a texture ----------------------------------------------------------------

// The loader's GL part, from "Step 5", for one decoded picture: the GL work
// before it is waited out with a fence, the storage is made (on the storage
// thread when it runs), then level 0 and the mip levels the decoder made go
// in by rows, as many as a frame's budget allows.
enum JobStep { JOB_FENCE, JOB_STORAGE, JOB_ROWS, JOB_DONE };
struct TextureJob {
    ImageDecoded pic; // level 0 and the levels below it
    JobStep step = JOB_FENCE;
    bool begun = false;     // the step's first line is out
    GLsync fence = nullptr; // Step 5
    unsigned storage = 0;   // the storage thread's ticket
    GLuint tex = 0;
    int levels = 0;         // of the texture
    int level = 0, row = 0; // the next rows to put in
};

enum JobResult { JOB_GOING, JOB_MADE, JOB_FAILED };

void jobDrop(TextureJob& j)
{
    imageDecodedFree(&j.pic);
    if (j.fence)
        glDeleteSync(j.fence);
    if (j.storage)
        glStorageCancel(j.storage);
    if (j.tex)
        glDeleteTextures(1, &j.tex);
    j = TextureJob();
}

// Level k of the job's picture: its pixels, size and row pitch.
const unsigned char* levelPixels(const TextureJob& j, int k, int* w, int* h, int* pitch)
{
    const SDL_Surface* s = j.pic.picture;
    *w = s->w;
    *h = s->h;
    *pitch = s->pitch;
    if (k == 0)
        return static_cast<const unsigned char*>(s->pixels);
    const unsigned char* p = j.pic.levels;
    for (int i = 0; i < k; i++) {
        if (i > 0)
            p += (size_t)*w * (size_t)*h * 4;
        *w = *w > 1 ? *w / 2 : 1;
        *h = *h > 1 ? *h / 2 : 1;
    }
    *pitch = *w * 4;
    return p;
}

// Puts rows of the job's levels in while *budget lasts (at least one row).
// True once every level is in.
bool putRows(TextureJob& j, long long* budget)
{
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, j.tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    bool first = true;
    while (j.level < j.levels && (first || *budget > 0)) {
        int w, h, pitch;
        const unsigned char* px = levelPixels(j, j.level, &w, &h, &pitch);
        const long long rowBytes = (long long)w * 4;
        long long rows = *budget / rowBytes;
        if (rows < 1)
            rows = 1;
        if (rows > h - j.row)
            rows = h - j.row;
        glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / 4);
        glTexSubImage2D(GL_TEXTURE_2D, j.level, 0, j.row, w, (GLsizei)rows, GL_RGBA, GL_UNSIGNED_BYTE,
                        px + (size_t)j.row * (size_t)pitch);
        *budget -= rows * rowBytes;
        first = false;
        j.row += (int)rows;
        if (j.row >= h) {
            if (j.level == 0)
                imageStep("[Image] Step 10: glGenerateMipmap\n");
            j.level++;
            j.row = 0;
        }
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, (GLuint)previous);
    return j.level >= j.levels;
}

// Storage made here, on the main thread (no storage thread, or now).
GLuint storageHere(int w, int h, int levels)
{
    GLuint tex = 0;
    glGenTextures(1, &tex);
    if (!tex)
        return 0;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexStorage2D(GL_TEXTURE_2D, levels, GL_RGBA8, w, h);
    glBindTexture(GL_TEXTURE_2D, (GLuint)previous);
    return tex;
}

// One go at the job within *budget bytes of texture work; now: to the end,
// waiting for the fence and the storage.
JobResult jobAdvance(TextureJob& j, const char* path, long long* budget, bool now)
{
    const int w = j.pic.picture->w, h = j.pic.picture->h;
    for (;;) {
        switch (j.step) {
        case JOB_FENCE:
            // What GL was doing before is done before the picture is made,
            // without the frame waiting for it.
            if (!j.begun) {
                imageStep("[Image] Step 5: glFinish\n");
                j.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
                j.begun = true;
            }
            if (j.fence) {
                GLenum r;
                while ((r = glClientWaitSync(j.fence, GL_SYNC_FLUSH_COMMANDS_BIT, now ? 1000000000ull : 0)) ==
                           GL_TIMEOUT_EXPIRED &&
                       now) {
                }
                if (r == GL_TIMEOUT_EXPIRED)
                    break;
                glDeleteSync(j.fence);
                j.fence = nullptr;
            }
            j.step = JOB_STORAGE;
            j.begun = false;
            continue;
        case JOB_STORAGE:
            if (!j.begun) {
                imageStep("[Image] Step 6: glGenTextures\n");
                j.levels = glStorageLevels(w, h);
                j.begun = true;
            }
            if (!j.tex && !j.storage && !now)
                j.storage = glStorageRequestTexture(w, h, j.levels);
            if (j.storage) {
                unsigned name = 0;
                const GlStorageStatus s = now ? glStorageTakeWaiting(j.storage, &name)
                                              : glStorageTake(j.storage, &name);
                if (s == GL_STORAGE_BUSY)
                    break;
                j.storage = 0;
                j.tex = name;
            } else if (!glStorageRunning() || now) {
                // Made here: the whole of a frame's budget goes to it.
                if (!now && *budget < g_textureBytesPerFrame)
                    break;
                j.tex = storageHere(w, h, j.levels);
                if (!now)
                    *budget = 0;
            } else {
                break; // the storage thread has no room: again next frame
            }
            imageStep("[Image] Step 7: tex=%u\n", j.tex);
            if (!j.tex)
                return JOB_FAILED;
            imageStep("[Image] Step 8: bind + params\n");
            {
                GLint previous = 0;
                glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
                glBindTexture(GL_TEXTURE_2D, j.tex);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                glBindTexture(GL_TEXTURE_2D, (GLuint)previous);
            }
            imageStep("[Image] Step 9: glTexImage2D %dx%d\n", w, h);
            j.step = JOB_ROWS;
            continue;
        case JOB_ROWS:
            if (*budget <= 0 && !now)
                break;
            if (!putRows(j, budget))
                break;
            imageStep("[Image] Step 11: unbind\n");
            imageStep("[Image] DONE: %s (%dx%d) -> tex %u\n", path, w, h, j.tex);
            j.step = JOB_DONE;
            continue;
        case JOB_DONE: return JOB_MADE;
        }
        return JOB_GOING;
    }
}

void removePicture(PictureFields f)
{
    if (*f.texture) {
        glDeleteTextures(1, f.texture);
        *f.texture = 0;
    }
    f.path[0] = 0;
    *f.width = *f.height = 0;
}

// ---- what the layers' textures are made of ------------------------------------------

// For each texture a layer's picture made: the size of its file and the
// halvings it was kept at, so a later plan can weigh it. Found by the
// texture's name, which moves with the record.
struct MadeFrom {
    unsigned texture = 0;
    int fileWidth = 0, fileHeight = 0;
    int halvings = 0;
    unsigned change = 0; // the pictures that had arrived with it (layerPictureChange)
};
MadeFrom s_madeFrom[MEDIA_PICTURE_OWNERS];

MadeFrom* madeFrom(unsigned texture)
{
    if (!texture)
        return nullptr;
    for (MadeFrom& m : s_madeFrom)
        if (m.texture == texture)
            return &m;
    return nullptr;
}

void rememberMadeFrom(unsigned texture, int fileWidth, int fileHeight, int halvings)
{
    // A slot whose texture no layer holds any more is free.
    for (MadeFrom& m : s_madeFrom) {
        bool held = false;
        for (int i = 0; i < MAX_LAYERS && !held; i++)
            held = layers[i].imageTexture == m.texture || layers[i].skinTexture == m.texture;
        if (!held || m.texture == texture)
            m = MadeFrom();
    }
    for (MadeFrom& m : s_madeFrom)
        if (!m.texture) {
            m = {texture, fileWidth, fileHeight, halvings};
            return;
        }
}

// ---- pictures on their way ----------------------------------------------------------

// Layer pictures being decoded or made at once, at most: each holds its
// pixels (up to a picture's budget) until its texture is made.
constexpr int PICTURES_IN_FLIGHT = 2;

enum PendingStage {
    STAGE_SIZE,   // the file's size is asked of the decoder
    STAGE_PLAN,   // sized, waiting for the plan of every picture on its way
    STAGE_DECODE, // planned, decoded at the planned size
    STAGE_MAKE,   // decoded: its texture is made a slice at a time
};

// A layer's picture on its way. It goes into the layer only while the field
// still names what it named when it was asked for (its old file for a
// replacement, the file itself for a reload): a layer that moved on
// meanwhile (cleared, another file, another scene) does not get it.
struct PendingPicture {
    bool active = false;
    PendingStage stage = STAGE_SIZE;
    unsigned ticket = 0;                             // the decoder's request; 0: none yet (no free slot)
    int fileWidth = 0, fileHeight = 0;               // as the file's header declares (0: unknown)
    int halvings = 0;                                // planned
    unsigned makeOrder = 0;                          // when it was decoded: the oldest is made first
    TextureJob job;                                  // STAGE_MAKE
    char path[sizeof(LayerState::imagePath)] = "";   // the file
    char before[sizeof(LayerState::imagePath)] = ""; // what the field named when asked
    LayerPictureFailed failed = nullptr;             // a reload's report; null: a replacement's
    bool smaller = false; // the layer's own picture made again smaller: a failure keeps what it has
};
PendingPicture s_pending[MAX_LAYERS][2]; // [layer][0 image, 1 skin]
unsigned s_arrived = 0;
unsigned s_makeOrder = 0;

void dropPending(int layer, bool skin)
{
    PendingPicture& p = s_pending[layer][skin];
    if (p.ticket)
        imageDecodeCancel(p.ticket);
    jobDrop(p.job);
    p = PendingPicture();
}

void startPicture(int layer, bool skin, const char* path, LayerPictureFailed failed)
{
    dropPending(layer, skin);
    PendingPicture& p = s_pending[layer][skin];
    p.active = true;
    snprintf(p.path, sizeof p.path, "%s", path);
    snprintf(p.before, sizeof p.before, "%s", fieldsOf(layer, skin).path);
    p.failed = failed;
}

void pictureFailed(int layer, bool skin, const PendingPicture& p, const char* why)
{
    if (p.smaller) {
        logWarn(LOG_CH_IMAGE, "[Image] %s of layer %d not made smaller (%s): it stays as it is\n",
                skin ? "Skin" : "Image", layer, why);
        return;
    }
    if (p.failed) {
        p.failed(layer, skin, p.path, why);
        return;
    }
    const char* what = skin ? "Skin" : "Image";
    logWarn(LOG_CH_IMAGE, "[Image] %s for layer %d not replaced: %s\n", what, layer, why);
    NotifyF(NOTIFY_ERROR, "%s: cannot load %s (%s)", what, pathFileName(p.path), why);
}

// The layer no longer wants the picture on its way: its field names
// another file than it did when the picture was asked for (it was cleared,
// given another file, or its scene was replaced). Said once, as it is
// dropped.
bool movedOn(int layer, bool skin, const PendingPicture& p)
{
    if (strcmp(fieldsOf(layer, skin).path, p.before) == 0)
        return false;
    logDebug(LOG_CH_IMAGE, "[Image] %s of layer %d changed meanwhile: %s dropped\n", skin ? "Skin" : "Image", layer,
             p.path);
    return true;
}

// The finished texture into the layer, replacing what it showed.
void pictureArrived(int layer, bool skin, PendingPicture& p)
{
    PictureFields f = fieldsOf(layer, skin);
    GLuint tex = p.job.tex;
    p.job.tex = 0;
    if (movedOn(layer, skin, p)) {
        glDeleteTextures(1, &tex);
        return;
    }
    if (*f.texture)
        glDeleteTextures(1, f.texture);
    *f.texture = tex;
    *f.width = p.job.pic.picture->w;
    *f.height = p.job.pic.picture->h;
    snprintf(f.path, f.pathSize, "%s", p.path);
    rememberMadeFrom(tex, p.fileWidth ? p.fileWidth : *f.width, p.fileHeight ? p.fileHeight : *f.height, p.halvings);
    s_arrived++;
    if (MadeFrom* made = madeFrom(tex))
        made->change = s_arrived;
}

// What the layers' pictures hold of the media budget: a picture on its way
// as planned, a layer's picture as made.
void recordHoldings()
{
    for (int layer = 0; layer < MAX_LAYERS; layer++)
        for (int skin = 0; skin < 2; skin++) {
            const PendingPicture& p = s_pending[layer][skin];
            long long bytes = 0;
            if (p.active && p.stage != STAGE_SIZE && p.stage != STAGE_PLAN)
                bytes = mediaPictureBytes(mediaHalved(p.fileWidth, p.halvings), mediaHalved(p.fileHeight, p.halvings));
            const PictureFields f = fieldsOf(layer, skin != 0);
            if (*f.texture)
                bytes += mediaPictureBytes(*f.width, *f.height);
            mediaBudgetSet(mediaPictureOwner(layer, skin != 0), bytes);
        }
}

// Every picture on its way is sized: the plan of the layers' pictures,
// those on their way and those the layers show, within the budget. A
// picture on its way that the plan keeps smaller than planned before is
// decoded again; a layer's own picture kept smaller is made again.
void planPictures()
{
    MediaPicture plan[MEDIA_PICTURE_OWNERS];
    for (int layer = 0; layer < MAX_LAYERS; layer++)
        for (int skin = 0; skin < 2; skin++) {
            const PendingPicture& p = s_pending[layer][skin];
            MediaPicture& m = plan[mediaPictureOwner(layer, skin != 0)];
            if (p.active) {
                m.width = p.fileWidth;
                m.height = p.fileHeight;
            } else if (const MadeFrom* made = madeFrom(*fieldsOf(layer, skin != 0).texture)) {
                m.width = made->fileWidth;
                m.height = made->fileHeight;
            }
        }
    mediaBudgetPlanPictures(plan);
    for (int layer = 0; layer < MAX_LAYERS; layer++)
        for (int skin = 0; skin < 2; skin++) {
            PendingPicture& p = s_pending[layer][skin];
            const int halvings = plan[mediaPictureOwner(layer, skin != 0)].halvings;
            const PictureFields f = fieldsOf(layer, skin != 0);
            MadeFrom* made = p.active ? nullptr : madeFrom(*f.texture);
            if (p.active && p.stage != STAGE_PLAN && halvings <= p.halvings)
                continue; // on its way at this size or smaller
            if (!p.active && (!made || halvings <= made->halvings))
                continue; // the layer's picture is this size or smaller
            const int fw = p.active ? p.fileWidth : made->fileWidth, fh = p.active ? p.fileHeight : made->fileHeight;
            if (halvings > 0) {
                char budget[32];
                mediaBudgetText(budget, sizeof budget);
                logWarn(LOG_CH_IMAGE,
                        "[Image] %s of layer %d (%s) is kept at %dx%d, not its %dx%d: the scene's pictures would "
                        "take more than the %s media budget\n",
                        skin ? "Skin" : "Image", layer, pathFileName(p.active ? p.path : f.path),
                        mediaHalved(fw, halvings), mediaHalved(fh, halvings), fw, fh, budget);
            }
            if (!p.active) {
                // Made again from its file, smaller; it keeps what it has meanwhile.
                startPicture(layer, skin != 0, f.path, nullptr);
                p.smaller = true;
                p.fileWidth = fw;
                p.fileHeight = fh;
            } else if (p.stage != STAGE_PLAN) {
                if (p.ticket)
                    imageDecodeCancel(p.ticket);
                p.ticket = 0;
                jobDrop(p.job);
            }
            p.halvings = halvings;
            p.stage = STAGE_DECODE;
        }
    recordHoldings();
}

int picturesInFlight()
{
    int n = 0;
    for (const auto& both : s_pending)
        for (const PendingPicture& p : both)
            n += p.active && ((p.stage == STAGE_DECODE && p.ticket) || p.stage == STAGE_MAKE);
    return n;
}

// The decoder's answers and the requests it has room for: sizes first, then
// the plan once every picture on its way is sized, then the pictures.
void pictureRequests()
{
    bool sizing = false, toPlan = false;
    for (int layer = 0; layer < MAX_LAYERS; layer++)
        for (int skin = 0; skin < 2; skin++) {
            PendingPicture& p = s_pending[layer][skin];
            if (!p.active || p.stage != STAGE_SIZE)
                continue;
            if (!p.ticket) {
                ImageDecodeOptions o;
                o.sizeOnly = true;
                p.ticket = imageDecodeRequestWith(p.path, o);
            } else {
                ImageDecoded d;
                const ImageDecodeStatus status = imageDecodeTakeDecoded(p.ticket, &d, nullptr, 0);
                if (status != IMAGE_DECODE_BUSY) {
                    // A size the header does not give, or one the picture may
                    // not have, costs nothing: its decode says why it fails.
                    const bool allowed = imageSizeAllowed(d.fileWidth, d.fileHeight, imageMaxSide(), nullptr, 0);
                    p.ticket = 0;
                    p.fileWidth = allowed ? d.fileWidth : 0;
                    p.fileHeight = allowed ? d.fileHeight : 0;
                    p.stage = STAGE_PLAN;
                    imageDecodedFree(&d);
                }
            }
            sizing = sizing || (p.active && p.stage == STAGE_SIZE);
        }
    for (const auto& both : s_pending)
        for (const PendingPicture& p : both)
            toPlan = toPlan || (p.active && p.stage == STAGE_PLAN);
    if (toPlan && !sizing)
        planPictures();
}

// Pictures decoded come in as texture jobs, failures are told, and the
// planned ones are asked for while few are in flight.
void pictureDecodes()
{
    for (int layer = 0; layer < MAX_LAYERS; layer++)
        for (int skin = 0; skin < 2; skin++) {
            PendingPicture& p = s_pending[layer][skin];
            if (!p.active || p.stage != STAGE_DECODE)
                continue;
            if (!p.ticket) {
                if (picturesInFlight() >= PICTURES_IN_FLIGHT)
                    continue;
                ImageDecodeOptions o;
                o.maxSide = imageMaxSide();
                o.steps = true;
                o.halvings = p.halvings;
                o.mipLevels = true;
                p.ticket = imageDecodeRequestWith(p.path, o);
                continue;
            }
            ImageDecoded d;
            char why[256];
            const ImageDecodeStatus status = imageDecodeTakeDecoded(p.ticket, &d, why, sizeof why);
            if (status == IMAGE_DECODE_BUSY)
                continue;
            p.ticket = 0;
            if (status == IMAGE_DECODE_READY && d.picture) {
                p.job = TextureJob();
                p.job.pic = d;
                p.stage = STAGE_MAKE;
                p.makeOrder = ++s_makeOrder;
                continue;
            }
            imageDecodedFree(&d);
            // The record is done with before it is told: a report may load
            // another picture into the same field.
            const PendingPicture done = p;
            p = PendingPicture();
            pictureFailed(layer, skin != 0, done, status == IMAGE_DECODE_FAILED ? why : "the decoder stopped");
        }
}

// Texture work within budget bytes (now: every job to its end): the oldest
// decoded picture first.
void pictureTextures(long long budget, bool now)
{
    for (;;) {
        PendingPicture* next = nullptr;
        int layer = -1, skin = 0;
        for (int i = 0; i < MAX_LAYERS; i++)
            for (int s = 0; s < 2; s++) {
                PendingPicture& p = s_pending[i][s];
                if (p.active && p.stage == STAGE_MAKE && (!next || p.makeOrder - next->makeOrder > 0x80000000u)) {
                    next = &p;
                    layer = i;
                    skin = s;
                }
            }
        if (!next)
            return;
        const JobResult r = jobAdvance(next->job, next->path, &budget, now);
        if (r == JOB_GOING)
            return;
        PendingPicture done = *next;
        next->job = TextureJob(); // (its pixels and texture are done's now)
        *next = PendingPicture();
        if (r == JOB_MADE)
            pictureArrived(layer, skin != 0, done);
        else
            pictureFailed(layer, skin != 0, done, "no texture name");
        jobDrop(done.job);
        if (budget <= 0 && !now)
            return;
    }
}

bool loading()
{
    for (const auto& both : s_pending)
        for (const PendingPicture& p : both)
            if (p.active)
                return true;
    return false;
}

// Pictures whose layers no longer want them are dropped before any more
// is decoded or made of them.
void dropUnwanted()
{
    for (int layer = 0; layer < MAX_LAYERS; layer++)
        for (int skin = 0; skin < 2; skin++)
            if (s_pending[layer][skin].active && movedOn(layer, skin != 0, s_pending[layer][skin]))
                dropPending(layer, skin != 0);
}

void collect(long long budget, bool now)
{
    if (!loading())
        return;
    dropUnwanted();
    pictureRequests();
    pictureDecodes();
    pictureTextures(budget, now);
    recordHoldings();
}

} // namespace

const ImageBudget IMAGE_BUDGET_ATLAS = {"a font atlas", 8192, 16LL * 1024 * 1024};

SDL_Surface* imageLoadRGBA(const char* path, char* why, size_t whySize, const ImageBudget* budget)
{
    return imageDecodeRGBA(path, budget, imageMaxSide(), false, why, whySize);
}

int imageMaxSide()
{
    if (!SDL_GL_GetCurrentContext())
        return 0;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    return maxSize > 0 ? maxSize : 0;
}

const char* imageLastError() { return s_lastError; }

unsigned int loadImageTexture(const char* path, int* width, int* height)
{
    s_lastError[0] = 0;
    const char* p = path ? path : "";
    ImageDecodeOptions o;
    o.maxSide = imageMaxSide();
    o.steps = true;
    o.mipLevels = true;
    TextureJob job;
    if (!imageDecodeNow(p, o, &job.pic, s_lastError, sizeof(s_lastError)))
        return 0;
    long long budget = LLONG_MAX;
    unsigned int tex = 0;
    if (jobAdvance(job, p, &budget, true) == JOB_MADE) {
        tex = job.tex;
        job.tex = 0;
        if (width)
            *width = job.pic.picture->w;
        if (height)
            *height = job.pic.picture->h;
    } else {
        snprintf(s_lastError, sizeof(s_lastError), "no texture name");
    }
    jobDrop(job);
    return tex;
}

void layerImageLoad(int layer, const char* path)
{
    if (layer >= 0 && layer < MAX_LAYERS && path)
        startPicture(layer, false, path, nullptr);
}

void layerSkinLoad(int layer, const char* path)
{
    if (layer >= 0 && layer < MAX_LAYERS && path)
        startPicture(layer, true, path, nullptr);
}

void layerPictureReload(int layer, bool skin, LayerPictureFailed failed)
{
    if (layer < 0 || layer >= MAX_LAYERS)
        return;
    const PictureFields f = fieldsOf(layer, skin);
    if (f.path[0])
        startPicture(layer, skin, f.path, failed);
    else
        dropPending(layer, skin);
}

void layerPicturesCollect() { collect(g_textureBytesPerFrame, false); }

bool layerPicturesLoading() { return loading(); }

unsigned layerPicturesArrived() { return s_arrived; }

unsigned layerPictureChange(unsigned texture)
{
    const MadeFrom* made = madeFrom(texture);
    return made ? made->change : 0;
}

bool layerPicturesWait()
{
    // What is on its way, as a figure that changes whenever anything moves.
    auto state = []() {
        unsigned long long sum = s_arrived;
        for (const auto& both : s_pending)
            for (const PendingPicture& p : both)
                sum = sum * 31 + (p.active ? 1 + (unsigned)p.stage * 7 + (p.ticket ? 3 : 0) : 0);
        return sum;
    };
    while (layerPicturesLoading()) {
        const unsigned long long before = state();
        imageDecodeWaitIdle();
        collect(LLONG_MAX, true);
        if (state() == before)
            return false; // nothing moved: the decoder's slots are held by others
    }
    return true;
}

void layerImageCleanup(int layer)
{
    if (layer < 0 || layer >= MAX_LAYERS)
        return;
    dropPending(layer, false);
    removePicture(imageFields(layers[layer]));
    recordHoldings();
}

void layerSkinCleanup(int layer)
{
    if (layer < 0 || layer >= MAX_LAYERS)
        return;
    LayerState& L = layers[layer];
    dropPending(layer, true);
    removePicture(skinFields(L));
    L.skinScale = 1.0f;
    L.skinOffX = 0.0f;
    L.skinOffY = 0.0f;
    L.skinRotation = 0.0f;
    L.skinWrap = 0;
    L.skinFilter = 0;
    recordHoldings();
}
