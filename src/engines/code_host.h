// The code host: the one child process ("kesta-code-probe") that compiles,
// tries and draws the code layers, started once and kept. The program sends
// it tries (a new text: compiled, linked, drawn small under limits; the
// program kept under the try's ticket when it passed), layer images, and
// each frame a batch of draws, which it draws into shared memory beside the
// try it runs (a thread and a context for each); the program takes the
// pictures when they are done and never waits for them longer than it
// chooses to. A draw that runs past the runaway limit (its
// own work, measured by the child on its renderer: a busy machine does not
// inflate it) ends the child, and so does a crash; the host then says which
// draw or try it was, and the next request starts a new child (the programs
// of the old one are gone: stHostGeneration tells). A child killed from
// outside while its memory was not near its limit was neither: its try is
// tried again (three times; then its verdict says the machine kept it from
// being checked: StProbeResult::retry). A child is never waited for, at the
// end of the program either. No GL; main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/code_layer_probe.h"

// --- Tries -------------------------------------------------------------------------

// Tries waiting or running at once (one per layer is all the code layers ask).
constexpr int ST_HOST_TRIES = 16;
// Asks the child to try the job; returns the try's ticket, which names the
// program the child keeps when it passes. Tries run one at a time, oldest
// first. 0, with the reason in out (UNCHECKED), when the child's program is
// missing or there is no room.
uint64_t stHostTry(const StProbeJob& job, StProbeResult* out);
// Moves the try on; true once it has ended, with its verdict in out (once:
// the ticket is done with then; an unknown ticket gives UNCHECKED at once).
// Never blocks.
bool stHostTryPoll(uint64_t ticket, StProbeResult* out);
// The try's result is no longer wanted: a waiting one is dropped, a running
// one runs on and the program it may leave is freed.
void stHostTryCancel(uint64_t ticket);
// The program of a try that passed is no longer drawn: the child forgets it.
void stHostFree(uint64_t program);
// Changes whenever a new child starts: programs made by an older one are gone.
int stHostGeneration();

// --- Frames ------------------------------------------------------------------------

// A layer's image as its code's iChannel0 (channel: the layer index),
// handed over through shared memory of its own: w x h RGBA8 and the mip
// levels below it, `levels` in all (stImageBytes), each tightly packed
// after the one before, rows as the layer's texture holds them. Images go
// one at a time: stHostImageMemory makes the memory to fill (null when it
// cannot be made; an image not sent yet is given up), stHostImageSend
// sends it once filled (false while the child's input is still busy, or no
// child runs: the memory waits), and the program's memory of it is gone
// then. The child takes it before the draws asked after it.
unsigned char* stHostImageMemory(int channel, int w, int h, int levels);
bool stHostImageSend();
// The image being filled is given up.
void stHostImageDrop();
// The running child forgets the channel's image.
void stHostImageForget(int channel);
// Bytes of the channel's image the running child holds (or is taking); 0: none.
long long stHostImageHeld(int channel);

// Two kinds of batch, each with at most one in flight: the pre-renders of
// a frame, and its Post layer.
enum StHostBatchKind { ST_BATCH_PRE = 0, ST_BATCH_POST = 1, ST_BATCH_KINDS = 2 };
enum StHostBatchState {
    ST_BATCH_IDLE = 0, // none in flight
    ST_BATCH_BUSY,     // asked, not done yet
    ST_BATCH_DONE,     // its pictures are ready (stHostPicture) until stHostBatchTaken
    ST_BATCH_FAILED,   // the child ended during it: stHostBatchFailure
};
// Why a batch failed: the draw that was running (its index in the batch,
// -1: none of them was, the child ended for another reason) and the reason
// for the performer.
struct StHostFailure {
    int draw = -1;
    char reason[160] = {};
};
// Room in the shared memory for pictures of w x h: true when there is (made
// now when no batch is in flight or done and not taken; false while one is
// and the room must grow).
bool stHostReserve(int w, int h);
// Asks for a batch of draws at w x h (each into its picture slot), each
// draw allowed limit seconds of its renderer's work (0: no limit). False
// when one of its kind is in flight, there is no room (stHostReserve), or
// no child can run.
bool stHostBatchSubmit(int kind, int w, int h, float limit, const StHostDraw* draws, int count);
int stHostBatchState(int kind);
const StHostFailure& stHostBatchFailure(int kind);
// The seconds the batch's draw took on the child's renderer (its work: on a
// CPU renderer its CPU time shared among the threads that draw it).
double stHostDrawSeconds(int kind, int draw);
// A done or failed batch was seen to: its kind is idle again.
void stHostBatchTaken(int kind);
// A picture slot of the shared memory (the last reserved size; the pixels
// of a done batch), or null when there is none.
const void* stHostPicture(int slot);
// Where the program writes the Post layer's input (ST_PICTURE_POST_IN)
// before it submits the Post batch; null when there is no room.
void* stHostPostInput();

// --- Life ----------------------------------------------------------------------------

// Moves everything on: sends what waits, reads what the child said, notes
// its end, stops what ran past its wall clock. Never blocks.
void stHostPoll();
// Blocks until the child says something or ends, or seconds passed.
void stHostWait(double seconds);
// Blocks until the batch of this kind is no longer busy or seconds passed
// (polling meanwhile); true when it is no longer busy.
bool stHostWaitBatch(int kind, double seconds);
// Ends the child without waiting for it (the end of the program; tests).
// Tries and batches in flight end as UNCHECKED and FAILED.
void stHostStop();
// Children started since the program began, and tries asked of them (tests).
int stHostStarts();
int stHostTriesAsked();
// Whether a child runs now.
bool stHostRunning();
// The child cannot draw for a while: it is starting, taking an image, or
// drawing a try (a frame does not wait for pictures then).
bool stHostBusy();
// The threads the child's renderer draws with (0: a GPU, or no child yet).
int stHostDrawThreads();
