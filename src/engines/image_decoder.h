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

// A request to decode path (copied) as imageDecodeRGBA does; budget is
// copied too (its `what` must be a text that lives on). Starts the decoder
// thread when it is not running. Returns the request's ticket (never 0), or
// 0 when every slot is taken. Main thread.
unsigned imageDecodeRequest(const char* path, const ImageBudget* budget, int maxSide, bool steps);

enum ImageDecodeStatus {
    IMAGE_DECODE_UNKNOWN = 0, // no such request (taken, dropped, or never made)
    IMAGE_DECODE_BUSY,        // waiting or being decoded
    IMAGE_DECODE_READY,       // *picture is the decoded picture; the caller frees it
    IMAGE_DECODE_FAILED,      // why has the reason
};
// Takes a finished request: READY or FAILED free its slot (the picture is
// the caller's); BUSY leaves it. Main thread.
ImageDecodeStatus imageDecodeTake(unsigned ticket, SDL_Surface** picture, char* why, size_t whySize);
// Drops a request: a waiting one is never decoded, a decoded picture is
// freed, one being decoded is freed when its decode ends. Main thread.
void imageDecodeCancel(unsigned ticket);
// Slots free for new requests.
int imageDecodeFreeSlots();
// Blocks until no request waits or is being decoded (tests; a caller that
// must have every picture before it goes on).
void imageDecodeWaitIdle();
// Stops the decoder thread (it finishes the decode it is in) and drops every
// request and picture. At shutdown, before SDL quits.
void imageDecoderShutdown();
