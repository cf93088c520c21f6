// Storage for large textures and pixel buffers, made on a thread of its own.
// A CPU renderer clears every byte of a new texture or buffer as it makes
// it, inside the one call that makes it; on a machine where fresh memory is
// slow to come by (a virtual machine whose host hands out pages as they are
// first touched), that one call takes seconds for a picture of a few hundred
// megabytes. A thread with a GL context shared with the main one makes the
// storage (glTexStorage2D, glBufferData) and signals a fence; the main
// thread fills it and polls the fence without waiting.
//
// Threads: every function here is for the main thread, with the main
// context current; the thread touches only its requests (under its lock)
// and the GL objects it makes on its own context.
#pragma once

struct SDL_Window;

// Starts the thread on a context shared with mainContext (current on the
// calling thread). False when no such context can be made or made current:
// then every request answers 0 and callers make their storage themselves.
bool glStorageStart(SDL_Window* window, void* mainContext);
// Stops the thread; what was made and not taken is deleted. Before the main
// context goes. In a quit (platformQuitWaitMs) a storage that takes the
// driver longer is left to end with the process, with the thread's context
// current on the window and what was made (false): neither the window nor
// the main context may go then.
bool glStorageStop();
// Whether the thread runs (in this process).
bool glStorageRunning();

// Requests at most in flight.
constexpr int GL_STORAGE_REQUESTS = 64;

// An RGBA8 2D texture of width x height with `levels` mip levels, or a
// pixel-unpack buffer of `bytes` (stream draw). Returns the request's ticket,
// or 0 when the thread does not run or has no room (ask again, or make it
// yourself).
unsigned glStorageRequestTexture(int width, int height, int levels);
unsigned glStorageRequestBuffer(long long bytes);

enum GlStorageStatus {
    GL_STORAGE_UNKNOWN = 0, // no such request (taken, cancelled, or the thread stopped)
    GL_STORAGE_BUSY,        // not made yet
    GL_STORAGE_READY,       // *name is the texture or buffer, the caller's now
    GL_STORAGE_FAILED,      // the driver could not make it (out of memory)
};
// Takes a request once its storage is made and its fence has passed
// (without waiting for it).
GlStorageStatus glStorageTake(unsigned ticket, unsigned* name);
// The same, waiting for it (tests, and callers that must have it now).
GlStorageStatus glStorageTakeWaiting(unsigned ticket, unsigned* name);
// Drops a request; storage made for it is deleted.
void glStorageCancel(unsigned ticket);

// Mip levels of a full chain for a w x h texture.
int glStorageLevels(int w, int h);
