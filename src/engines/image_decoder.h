// Pictures decoded off the frame loop. One decoder thread takes requests
// from a fixed table of slots, reads each file through the bounded reader
// (imageDecodeRGBA: the header probe, the work bounds, the budget) and
// leaves RGBA pixels in the slot; the main thread takes them by ticket and
// makes its textures (GL stays on the main thread). A slot holds its request
// from the moment it is made until its picture is taken or dropped, so at
// most IMAGE_DECODE_SLOTS pictures are in flight at once, and so in memory:
// a caller whose request finds every slot taken asks again later.
#pragma once
#include <cstddef>

struct SDL_Surface;
struct ImageBudget;

// Requests in flight at most (waiting, decoding, or decoded and not taken).
constexpr int IMAGE_DECODE_SLOTS = 4;

// Decodes an image file into a new 32-bit surface in byte order R, G, B, A,
// on any thread. Only regular files are read (a folder, a FIFO or a device
// is refused at once, without blocking), and only after their header
// declared a size the use takes (within budget when given, and always
// within the layer picture's rules, imageSizeAllowed with maxSide, the
// renderer's largest texture or 0 for none) and imageWorkAllowed found the
// decoding bounded. With steps, the layer loader's lines are printed as it
// goes ("[Image] Step 1: IMG_Load(%s)" to "Step 4", or a FAIL line). On
// failure returns null and, when why is given, writes a short reason.
SDL_Surface* imageDecodeRGBA(const char* path, const ImageBudget* budget, int maxSide, bool steps, char* why,
                             size_t whySize);
// One of the layer loader's step lines, on the image channel and written
// out at once: a step that brings the program down is the last line shown.
void imageStep(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// One level smaller, as a GL driver makes a mip level: dst (dw x dh,
// tightly packed) samples src (sw x sh, srcPitch bytes a row) bilinearly at
// the centre of each of its pixels, which for an even side is the mean of
// two pixels. Both RGBA8.
void imageHalveRGBA(const unsigned char* src, int sw, int sh, int srcPitch, unsigned char* dst, int dw, int dh);
// Bytes of the mip levels below a w x h level 0 (level 1 down to 1 x 1),
// tightly packed one after the other.
long long imageMipBytes(int w, int h);

// What a request asks of the decoder beyond imageDecodeRGBA's checks.
struct ImageDecodeOptions {
    const ImageBudget* budget = nullptr; // copied (its `what` must be a text that lives on)
    int maxSide = 0;
    bool steps = false;
    // Only the size the file's header declares (nothing is decoded; a file
    // the header probe does not know answers 0 x 0).
    bool sizeOnly = false;
    // The picture is halved this many times after it is decoded (each side,
    // as the mip chain does), to be kept smaller than its file.
    int halvings = 0;
    // Then halved again while both its halved sides stay at least this
    // large (both given): a picture kept near the size it is drawn at.
    int fitWidth = 0, fitHeight = 0;
    // The mip levels below the picture are made too.
    bool mipLevels = false;
};
// A finished request.
struct ImageDecoded {
    SDL_Surface* picture = nullptr;  // level 0, RGBA (null for sizeOnly)
    unsigned char* levels = nullptr; // the mip levels below it (imageMipBytes), when asked
    int fileWidth = 0;               // the size the file's header declares
    int fileHeight = 0;
};
// Frees what a decoded picture holds.
void imageDecodedFree(ImageDecoded* d);
// Decodes path here and now as a request with these options would be
// (any thread). False on failure, with a short reason in why.
bool imageDecodeNow(const char* path, const ImageDecodeOptions& options, ImageDecoded* out, char* why, size_t whySize);

// A request to decode path (copied) as imageDecodeRGBA does; budget is
// copied too (its `what` must be a text that lives on). Starts the decoder
// thread when it is not running. Returns the request's ticket (never 0), or
// 0 when every slot is taken. Main thread.
unsigned imageDecodeRequest(const char* path, const ImageBudget* budget, int maxSide, bool steps);
unsigned imageDecodeRequestWith(const char* path, const ImageDecodeOptions& options);

enum ImageDecodeStatus {
    IMAGE_DECODE_UNKNOWN = 0, // no such request (taken, dropped, or never made)
    IMAGE_DECODE_BUSY,        // waiting or being decoded
    IMAGE_DECODE_READY,       // *picture is the decoded picture (none for sizeOnly); the caller frees it
    IMAGE_DECODE_FAILED,      // why has the reason
};
// Takes a finished request: READY or FAILED free its slot (the picture is
// the caller's); BUSY leaves it. Main thread.
ImageDecodeStatus imageDecodeTake(unsigned ticket, SDL_Surface** picture, char* why, size_t whySize);
// The same with everything the request made (READY: *out is the caller's).
ImageDecodeStatus imageDecodeTakeDecoded(unsigned ticket, ImageDecoded* out, char* why, size_t whySize);
// Drops a request: a waiting one is never decoded, a decoded picture is
// freed, one being decoded is freed when its decode ends. Main thread.
void imageDecodeCancel(unsigned ticket);
// Slots free for new requests.
int imageDecodeFreeSlots();
// Blocks until no request waits or is being decoded (tests; a caller that
// must have every picture before it goes on).
void imageDecodeWaitIdle();
// Stops the decoder thread (it finishes the decode it is in) and drops every
// request and picture. At shutdown, before SDL quits. In a quit
// (platformQuitWaitMs) a decode that lasts longer is left to end with the
// process, with what the decoder holds (false).
bool imageDecoderShutdown();
// Called on the decoder thread before each decode with its file (tests: a
// decode that takes its time); nullptr: none.
void imageDecoderSetDecodeHook(void (*hook)(const char* path));
