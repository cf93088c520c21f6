// The memory the media of a scene may hold, and how it is shared out. The
// layers' pictures (each texture with all its mip levels) and the open video
// clips (each decoder's frame ring, upload buffers and texture at its output
// size, and the pictures its codec keeps at the clip's own size) draw on one
// budget. Pictures are planned together: when they would pass what the clips
// leave, the largest are halved until they fit. A clip takes what the others
// leave when it opens, at a smaller output size if it must, or not at all.
//
// Threads: the ledger is shared by the main thread (pictures) and the video
// decode threads (clips, as they open), under one lock; the planning itself
// is plain arithmetic.
#pragma once

// Bytes the media of a scene may hold (1 GB). Tests lower it.
extern long long g_mediaMemoryBudget;

// The budget for messages: "1024 MB", or "96 KB" below a megabyte.
void mediaBudgetText(char* out, int size);

// Who holds memory: a layer's picture (image or skin) or a video slot.
constexpr int MEDIA_PICTURE_OWNERS = 32; // layer * 2 + (1 for the skin)
constexpr int MEDIA_CLIP_OWNERS = 16;    // the video slots
constexpr int MEDIA_OWNERS = MEDIA_PICTURE_OWNERS + MEDIA_CLIP_OWNERS;
inline int mediaPictureOwner(int layer, bool skin) { return layer * 2 + (skin ? 1 : 0); }
inline int mediaClipOwner(int slot) { return MEDIA_PICTURE_OWNERS + slot; }

// Bytes of a w x h RGBA8 texture with its full mip chain (each level half
// the one before, a side never below 1).
long long mediaPictureBytes(int w, int h);
// A side halved n times as the mip chain does it (never below 1; a side of
// 0, a size not known, stays 0).
int mediaHalved(int side, int n);

// One picture of a plan: the size its file has (0 x 0 when unknown: it
// costs nothing) in, the halvings it is kept at out.
struct MediaPicture {
    int width = 0, height = 0;
    int halvings = 0;
};
// Halves the picture that takes the most (the first of equals) until the
// pictures take no more than available bytes, or none can be halved further.
// Returns the bytes the pictures take as planned.
long long mediaPlanPictures(MediaPicture* pictures, int count, long long available);

// Plans the pictures (indexed by owner, MEDIA_PICTURE_OWNERS of them)
// against the budget less what the clips hold, and records what each holds
// as planned, in one step under the ledger's lock.
void mediaBudgetPlanPictures(MediaPicture* pictures);
// What an owner holds now (bytes): set, and read.
void mediaBudgetSet(int owner, long long bytes);
long long mediaBudgetHeld(int owner);
// What every owner holds together.
long long mediaBudgetHeldAll();
// Takes the first of costs (count of them, from the most wanted to the
// least) that fits beside what the other owners hold, and records it for
// owner. Returns its index, or -1 when none fits (the owner then holds
// nothing). *left (when given): what the budget left beside the others.
int mediaBudgetFit(int owner, const long long* costs, int count, long long* left = nullptr);
