// Thumbnail store and the capture / generation queue.
//
// One PNG per preset key in "thumbnails" (160 x 100 RGBA as written; any
// size up to 1024 a side read, and kept halved as a mip level would be while
// it stays at least 160 x 100), read off the frame loop on first use (the
// picture decoder) and cached as GL textures when they arrive; until then
// the card draws its placeholder. The cache keeps within a memory budget:
// the pictures shown lately stay, and past the budget those not shown for
// longest are let go and read again when shown. Captures read the last
// rendered viewport frame; the generation queue loads one preset at a time
// into the live scene, lets it render and captures it, and gives the
// performer the scene back when the run ends. Nothing the performer does
// meanwhile goes to a borrowed scene: a save or their first action ends
// the run first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

union SDL_Event;

constexpr int THUMB_WIDTH = 160;
constexpr int THUMB_HEIGHT = 100;
// The largest thumbnail file read: a picture drawn 160 x 100 on its card
// needs no more than 1024 pixels a side, 1 megapixel in all.
constexpr int THUMB_MAX_SIDE = 1024;
constexpr long long THUMB_MAX_PIXELS = 1024LL * 1024;
// Bytes the thumbnails' pictures may hold, in textures or in pixels waiting
// for theirs (RGBA, no mip levels): 64 MB, a thousand pictures at 160 x 100.
constexpr long long THUMB_MEMORY_BUDGET = 64LL << 20;
// Seconds of scene time between two generation takes.
constexpr float THUMB_GEN_INTERVAL = 0.3f;

struct PresetThumbnail {
    unsigned int texture = 0; // GL texture, 0 while none
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // RGBA, bottom row first; dropped once texture exists
    bool loaded = false;         // holds a picture (in pixels or texture)
    bool missing = false;        // no readable file: not looked for again until a capture
    bool reading = false;        // its file is being read (thumbnailsCollect brings it)
    unsigned shown = 0;          // the frame it was last asked for (frames as thumbnailsCollect counts them)
};

extern std::map<std::string, PresetThumbnail> g_thumbnails;
extern std::string g_thumbDir; // "thumbnails"
extern bool g_thumbCaptureRequested;
extern std::string g_thumbCaptureKey;
extern std::vector<std::string> g_thumbGenQueue;
extern bool g_thumbGenActive;
extern float g_thumbGenLastTime;
extern int g_thumbGenIndex;
extern int g_thumbGenTotal;
// Counts the thumbnail files written, so a count of missing files can be
// kept until one is.
extern int g_thumbStoreGeneration;
// The budget the cache keeps to (THUMB_MEMORY_BUDGET; tests lower it).
extern long long g_thumbMemoryBudget;

// ---- store ------------------------------------------------------------------------

// The longest thumbnail file name, ".png" included: 255 bytes a name may
// have, less the ".tmp" of the file a save writes first.
constexpr size_t THUMB_NAME_MAX_BYTES = 251;
// The key with every blank, '.', '/', ':' and '\\' replaced by '_', + ".png".
// Two keys can give one such name ("user:a b.json" and "user:a_b.json"), and
// a long key a name too long for a file: a user preset or quicksave whose
// file name holds a replaced character, when another listed preset gives
// the same name or its unique file exists (it had such a neighbour once),
// and any key whose name would pass THUMB_NAME_MAX_BYTES, get a unique name
// instead: the same name (cut to fit), "." and 8 hex digits of a hash of
// the key, + ".png". Every other key keeps its name.
std::string thumbFilename(const std::string& key);
// g_thumbDir + "/" + thumbFilename(key).
std::string thumbPath(const std::string& key);
void ensureThumbDir();
// The thumbnail file opens for reading (nothing is decoded).
bool thumbnailExists(const std::string& key);
// Writes a picture given bottom row first as the key's PNG (through a
// temporary file). False (logged) when it could not be written.
bool saveThumbnailPNG(const std::string& key, const uint8_t* pixels, int width, int height);
// Reads the key's PNG into t (bottom row first, loaded, no texture). False,
// t unchanged, when it cannot be read or decoded, or its header declares
// more than THUMB_MAX_SIDE a side or THUMB_MAX_PIXELS (refused before
// decoding, with a log line).
bool loadThumbnailPNG(const std::string& key, PresetThumbnail& t);
// Makes the texture of a loaded entry and drops its pixels (needs GL).
void ensureThumbnailTexture(PresetThumbnail& t);
// The texture to draw for a key, or 0; the key counts as shown this frame.
// A key seen for the first time, or whose picture was let go, has its file
// read off the frame loop and gives 0 until it arrives. A key without a
// readable file is remembered as missing and not opened again until a
// capture.
unsigned int getThumbnailTexture(const std::string& presetKey);
// Once a frame on the main thread, before the panels: a new frame begins;
// thumbnail files read become pictures or mark their keys missing; past
// the budget, the pictures not shown in this frame or the one before (a
// draw list still to be drawn may hold their textures) are let go, those
// not shown for longest first, with a log line the first time; keys
// waiting are handed to the decoder, leaving one of its slots to the
// layers' pictures, and a key not shown since the frame before stops
// waiting (it is asked for again when shown).
void thumbnailsCollect();
// Bytes the cache's pictures hold (textures and pixels).
long long thumbnailsHeldBytes();
// Files asked for and not read yet.
bool thumbnailsReading();
// Waits until every file asked for is read or failed, within the frame: no
// new frame begins (tests).
void thumbnailsWait();
// A caller's memory of one key's texture: it holds while the store has not
// changed since it was filled.
struct ThumbSlot {
    unsigned int texture = 0;
    unsigned int stamp = 0;           // the store's stamp when filled; 0: empty
    size_t count = 0;                 // entries in the store then
    PresetThumbnail* entry = nullptr; // the key's entry then
};
// getThumbnailTexture through a slot: the store is searched only when an
// entry, a picture or a texture in it changed since the slot was filled;
// until then the slot's entry is marked shown.
unsigned int getThumbnailTextureCached(const std::string& presetKey, ThumbSlot& slot);
// Deletes every cached texture and empties the cache (needs the GL context),
// and ends the reader of preset names.
void shutdownLibrary();

// ---- presets saved and renamed -----------------------------------------------------------

// The presets' saved hook: a listed preset that must take its unique name
// once this one is listed (it shares the plain name) moves its picture
// there first, so the later preset never writes over an earlier one's
// thumbnail; then the capture of key is asked for.
void thumbPresetSaved(const std::string& key);
// The presets' renamed hook (the list holds newKey already): the picture
// file and the cached picture move to the new key; a preset sharing the new
// plain name keeps its own as above. False (logged and shown) when the file
// could not be moved.
bool thumbPresetRenamed(const std::string& oldKey, const std::string& newKey);

// ---- capture ------------------------------------------------------------------------

// Nearest sampling of a w x h RGBA frame (bottom row first) to 160 x 100,
// alpha 255: column (int)(w / 160.f * j), row (int)(h / 100.f * i).
void thumbSampleFrame(const uint8_t* frame, int w, int h, uint8_t* out);
// Reads the last rendered frame (RGBA, bottom row first). False when nothing
// was rendered yet. Tests install their own; nullptr restores the default
// (the viewport framebuffer).
typedef bool (*ThumbFrameReadFn)(std::vector<uint8_t>& rgba, int& w, int& h);
void thumbSetFrameReader(ThumbFrameReadFn fn);

void requestThumbnailCapture(const std::string& key);
// Captures the last rendered frame as the key's thumbnail, in the cache and
// on disk. Nothing when no frame was rendered yet or the key is empty.
void captureCurrentFrameAsThumbnail(const std::string& key);

// ---- generation ------------------------------------------------------------------------

// Appends keys that are not empty and not waiting yet; progress restarts at
// 0 of the queue's length. Does not start the run (set g_thumbGenActive).
void queueThumbnailGeneration(const std::vector<std::string>& keys);
// One generation step at scene time t: true when a key was taken off the
// queue and its preset loaded, so the next frame captures it. A key whose
// preset does not load is taken and gets no thumbnail.
bool processThumbnailQueue(float t);
// The per-frame thumbnail step (generation capture and take, the scene
// restored when a run ends or is stopped, then the one-shot capture); t is
// the scene clock. Call once per unpaused frame after the control slots.
void processThumbnails(float t);
// A generation run holds the performer's scene to give back.
bool thumbRunHoldsScene();
// Ends a generation run at once: the queue and a load not captured yet are
// dropped and the performer's scene comes back, so a save or an action that
// follows works on it. The thumbnails taken so far stay. `why` goes to the
// log and a toast. False (nothing done) when no run was going.
bool thumbEndRun(const char* why);
// The performer acting during a run (a key or a mouse button pressed, the
// wheel turned, text typed, a file dropped) ends it first, so what the
// action does applies to their own scene and is kept. Call with every input
// event before it is handled; true when it ended a run.
bool thumbEndRunOnInput(const SDL_Event& ev);
// The same for a MIDI message (registered as the MIDI input's hook), and
// for a save (registered as the presets' before-save hook: a save writes the
// performer's scene, never a borrowed one).
void thumbEndRunOnMidi();
void thumbEndRunBeforeSave();
