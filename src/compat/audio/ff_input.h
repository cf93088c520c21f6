// Opening local media files for FFmpeg demuxing.
//
// Only regular files are opened, through a descriptor opened and checked
// here (a folder, a pipe or a device is refused before FFmpeg sees it), and
// the demuxer may not open anything further: a playlist, a concatenation
// list or a reference movie cannot make it read other files or reach the
// network: the nested-open callback refuses every further file, and only
// the single-file container formats of the list given are accepted (some
// demuxers of this FFmpeg, the concatenation one among them, open their
// nested files without that callback). Used by the audio layer's file
// decoding and by the video layers.
#pragma once

struct AVFormatContext;

enum FfOpenResult {
    FF_OPEN_OK = 0,
    FF_OPEN_MISSING,     // no such file (or it cannot be opened for reading)
    FF_OPEN_NOT_REGULAR, // a folder, pipe, device or socket
    FF_OPEN_NO_MEMORY,
    FF_OPEN_INVALID, // FFmpeg does not recognise the contents, or not as an accepted format
};

// Demuxers of single files, by FFmpeg's names: the containers and raw
// streams of video files, and of sound files.
extern const char* const FF_VIDEO_FORMATS;
extern const char* const FF_AUDIO_FORMATS;

// Opens path and its container header into *ctx (stream information not yet
// read), accepting only the demuxers named in `formats` (comma-separated).
// On failure *ctx stays null and nothing is left open.
FfOpenResult ffOpenLocalInput(const char* path, AVFormatContext** ctx, const char* formats);
// Closes a context opened by ffOpenLocalInput together with its reader; *ctx
// becomes null. Safe on a null pointer or a null context.
void ffCloseLocalInput(AVFormatContext** ctx);
// A short English description of a result.
const char* ffOpenResultText(FfOpenResult r);
