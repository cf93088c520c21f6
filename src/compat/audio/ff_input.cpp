// Local media files for FFmpeg: a checked descriptor behind a custom reader,
// and no nested opens.
#include "compat/audio/ff_input.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

constexpr int READ_BUFFER_SIZE = 64 * 1024;

struct FileReader {
    int fd = -1;
};

// FFmpeg's read callback: a short read is returned as it is, and end of file must be AVERROR_EOF
// because 0 does not signal it. A read interrupted by a signal is retried, so it does not surface
// as a media error.
int readFile(void* opaque, uint8_t* buf, int size)
{
    FileReader* r = static_cast<FileReader*>(opaque);
    for (;;) {
        ssize_t n = read(r->fd, buf, (size_t)size);
        if (n > 0)
            return (int)n;
        if (n == 0)
            return AVERROR_EOF;
        if (errno != EINTR)
            return AVERROR(errno);
    }
}

int64_t seekFile(void* opaque, int64_t offset, int whence)
{
    FileReader* r = static_cast<FileReader*>(opaque);
    // AVSEEK_SIZE asks for the file's length, not a move, so the read position stays where it was.
    if (whence & AVSEEK_SIZE) {
        struct stat st;
        return fstat(r->fd, &st) == 0 ? (int64_t)st.st_size : AVERROR(errno);
    }
    // AVSEEK_FORCE is FFmpeg's own hint bit, unknown to lseek: SEEK_SET | AVSEEK_FORCE goes down
    // as plain SEEK_SET.
    off_t pos = lseek(r->fd, (off_t)offset, whence & ~AVSEEK_FORCE);
    return pos < 0 ? AVERROR(errno) : (int64_t)pos;
}

// Demuxers that reference other files (playlists, concatenation lists,
// segment indexes) open them through this callback: refuse every one.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char* url, int, AVDictionary**)
{
    printf("[Media] Refused to open \"%s\" named inside a media file\n", url ? url : "");
    return AVERROR(EPERM);
}

// Takes opaque out first, since the context holding it is freed before the descriptor is closed.
// The buffer is freed through the context because FFmpeg may have replaced the one allocated at
// the start.
void freeReader(AVIOContext** pb)
{
    if (!*pb)
        return;
    FileReader* r = static_cast<FileReader*>((*pb)->opaque);
    av_freep(&(*pb)->buffer);
    avio_context_free(pb);
    if (r) {
        if (r->fd >= 0)
            close(r->fd);
        delete r;
    }
}

} // namespace

const char* const FF_VIDEO_FORMATS = "mov,matroska,avi,asf,flv,mpeg,mpegts,mpegvideo,h264,hevc,m4v,ivf,obu,ogg,"
                                     "nut,mxf,yuv4mpegpipe,gif";
const char* const FF_AUDIO_FORMATS = "wav,w64,flac,mp3,ogg,aac,aiff,caf,wv,ape,mov,matroska,asf,avi";

FfOpenResult ffOpenLocalInput(const char* path, AVFormatContext** ctx, const char* formats)
{
    *ctx = nullptr;
    if (!path || !path[0])
        return FF_OPEN_MISSING;
    // Non-blocking, so a pipe cannot stall the open; it is refused below.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return FF_OPEN_MISSING;
    struct stat st;
    // Checks the open descriptor, not the path, so the file tested is the very one read later.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return FF_OPEN_NOT_REGULAR;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    FileReader* reader = new FileReader;
    reader->fd = fd;
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(READ_BUFFER_SIZE));
    AVIOContext* pb = buffer ? avio_alloc_context(buffer, READ_BUFFER_SIZE, 0, reader, readFile, nullptr, seekFile)
                             : nullptr;
    AVFormatContext* fmt = pb ? avformat_alloc_context() : nullptr;
    if (!fmt) {
        // Once pb exists it leads to the buffer, reader and descriptor, so freeReader releases
        // all; before that each is released by hand. av_free accepts a null buffer.
        if (pb)
            freeReader(&pb);
        else {
            av_free(buffer);
            close(fd);
            delete reader;
        }
        return FF_OPEN_NO_MEMORY;
    }
    fmt->pb = pb;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    fmt->io_open = refuseNestedOpen;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", formats, 0);
    // With pb set, data comes through readFile and path serves as a name and a probing hint.
    int rc = avformat_open_input(&fmt, path, nullptr, &options); // frees fmt on failure
    // The dictionary now holds the options FFmpeg did not consume, so it is freed on success and
    // failure alike.
    av_dict_free(&options);
    if (rc < 0) {
        freeReader(&pb);
        return FF_OPEN_INVALID;
    }
    *ctx = fmt;
    return FF_OPEN_OK;
}

void ffCloseLocalInput(AVFormatContext** ctx)
{
    if (!ctx || !*ctx)
        return;
    // Saved first, because closing frees the context and nulls *ctx.
    AVIOContext* pb = (*ctx)->pb;
    avformat_close_input(ctx); // leaves a caller-supplied reader alone
    freeReader(&pb);
}

const char* ffOpenResultText(FfOpenResult r)
{
    switch (r) {
    case FF_OPEN_OK: return "ok";
    case FF_OPEN_MISSING: return "file not found";
    case FF_OPEN_NOT_REGULAR: return "not a regular file";
    case FF_OPEN_NO_MEMORY: return "out of memory";
    case FF_OPEN_INVALID: return "not a video or sound file that can be read";
    }
    // Reached only by a value outside the enumerators.
    return "unknown error";
}
