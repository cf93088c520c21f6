// Whole-file reads, safe writes and the JSON number conversions.
#include "core/scene_io.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <vector>

#include "core/log.h"
#include "core/toast.h"
#include "json/json.h"
#include "platform/platform.h"

// ---- reading ------------------------------------------------------------------

FileReadResult fileReadWhole(const char* path, long long maxBytes, std::string& out)
{
    if (!path || !path[0])
        return FILE_READ_NO_FILE;
    FILE* f = platformOpenRegularFile(path, "rb"); // a FIFO or a device never blocks the caller
    if (!f)
        return FILE_READ_NO_FILE;
    struct stat st;
    if (fstat(fileno(f), &st) != 0) {
        std::fclose(f);
        return FILE_READ_NO_FILE;
    }
    long long size = (long long)st.st_size;
    if (size < 1 || size > maxBytes) {
        std::fclose(f);
        return FILE_READ_BAD_SIZE;
    }
    // Filled locally and swapped in at the end, so each failure return leaves the caller's string
    // alone.
    std::string text;
    try {
        text.resize((size_t)size);
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        logError(LOG_CH_FILES, "[Preset] Not enough memory to read %s\n", path);
        return FILE_READ_FAILED;
    }
    size_t got = std::fread(text.data(), 1, (size_t)size, f);
    bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad || got == 0)
        return FILE_READ_FAILED;
    text.resize(got); // the file shrank while being read: keep what arrived
    out.swap(text);
    return FILE_READ_OK;
}

// ---- safe writing -------------------------------------------------------------

bool safeFileBegin(SafeFile& s, const char* path, const char* tag)
{
    s.tag = tag ? tag : "";
    s.f = nullptr;
    if (!path || !path[0]) {
        logError(LOG_CH_FILES, "[%s] Cannot save: no file name\n", s.tag);
        return false;
    }
    s.path = path;
    s.tmpPath = s.path + ".tmp";
    // Opening with "wb" empties a temporary file left over from an earlier write.
    s.f = std::fopen(s.tmpPath.c_str(), "wb");
    if (!s.f) {
        logError(LOG_CH_FILES, "[%s] Cannot write %s: %s\n", s.tag, s.tmpPath.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Also usable after a failed begin or a finished commit: a null handle is skipped, and the result
// of the removal is ignored.
void safeFileAbort(SafeFile& s)
{
    if (s.f) {
        std::fclose(s.f);
        s.f = nullptr;
    }
    if (!s.tmpPath.empty())
        std::remove(s.tmpPath.c_str());
}

bool safeFileCommit(SafeFile& s, bool noReplace)
{
    if (!s.f)
        return false;
    // The flush reports errors of the data still buffered, while ferror remembers one from any
    // earlier write whose result the caller did not check. The reason is taken from errno before
    // fclose can change it.
    bool ok = std::fflush(s.f) == 0 && !std::ferror(s.f);
    int err = ok ? 0 : errno;
    // Closing can fail too, and that also stops the rename. An earlier error keeps its own reason.
    if (std::fclose(s.f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // The handle is gone whether or not fclose succeeded, so it is cleared here. A later abort
    // then cannot close it twice, and a second commit returns false.
    s.f = nullptr;
    if (!ok) {
        logError(LOG_CH_FILES, "[%s] Failed to write %s: %s\n", s.tag, s.path.c_str(), std::strerror(err));
        std::remove(s.tmpPath.c_str());
        return false;
    }
    int r;
    if (noReplace) {
        // The kernel checks for the target and renames in one step, so a file created by another
        // process in between is not overwritten.
        r = renameat2(AT_FDCWD, s.tmpPath.c_str(), AT_FDCWD, s.path.c_str(), RENAME_NOREPLACE);
        if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // No atomic variant on this file system: check, then rename.
            struct stat st;
            if (stat(s.path.c_str(), &st) == 0) {
                // Set by hand because stat succeeded, so that the message below names the existing
                // file as the reason.
                errno = EEXIST;
                r = -1;
            } else {
                r = std::rename(s.tmpPath.c_str(), s.path.c_str());
            }
        }
    } else {
        // On POSIX the rename swaps the name in one step: a reader finds either the old file or
        // the complete new one.
        r = std::rename(s.tmpPath.c_str(), s.path.c_str());
    }
    if (r != 0) {
        err = errno;
        logError(LOG_CH_FILES, "[%s] Failed to save %s: %s\n", s.tag, s.path.c_str(),
                 err == EEXIST ? "a file of that name already exists" : std::strerror(err));
        std::remove(s.tmpPath.c_str());
        return false;
    }
    return true;
}

// The stamp and number of a copy's name behind "<file>.bad-": the local
// time as fileMoveAside writes it ("YYYYMMDD-HHMMSS", 15 bytes) and its
// "-<n>" (0 without one). False for a name of any other form.
static bool badCopyOrder(const std::string& rest, std::string& stamp, int& n)
{
    auto digits = [&](size_t from, size_t count) {
        for (size_t i = from; i < from + count; i++)
            if (i >= rest.size() || rest[i] < '0' || rest[i] > '9')
                return false;
        return true;
    };
    if (rest.size() < 15 || !digits(0, 8) || rest[8] != '-' || !digits(9, 6))
        return false;
    stamp = rest.substr(0, 15);
    n = 0;
    if (rest.size() == 15)
        return true;
    // The size is at least 16 here, so the subtraction cannot wrap. A stamp followed by "-12" has
    // 18 characters, which gives 2 digits.
    const size_t more = rest.size() - 16;
    // A number starting with 0 is refused, so n is at least 1 with a suffix and 0 stands only for
    // the bare stamp.
    if (rest[15] != '-' || more < 1 || more > 3 || !digits(16, more) || rest[16] == '0')
        return false;
    n = std::atoi(rest.c_str() + 16);
    return true;
}

namespace {

// A copy fileMoveAside made of a file.
struct BadCopy {
    // Fixed width with the largest unit first, so comparing the text also compares the times.
    std::string stamp;
    int n;
    std::filesystem::path path;
};

// The copies of path that fileMoveAside made: regular files named
// "<file>.bad-<stamp>[-<n>]" beside it, newest first.
std::vector<BadCopy> badCopiesOf(const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path file(path);
    // A bare file name has an empty parent path, which cannot be listed; the current directory
    // stands in for it.
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const std::string prefix = file.filename().string() + ".bad-";
    std::vector<BadCopy> copies;
    std::error_code ec;
    // The error_code forms do not throw. A directory that cannot be opened or read further ends
    // the loop, and the copies found so far are returned.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        BadCopy c;
        if (name.compare(0, prefix.size(), prefix) != 0 || !badCopyOrder(name.substr(prefix.size()), c.stamp, c.n))
            continue;
        std::error_code sec;
        // is_regular_file follows links, so links are ruled out separately. The caller deletes
        // from this list, and only real files should be on it.
        if (!it->is_regular_file(sec) || it->is_symlink(sec))
            continue;
        c.path = it->path();
        copies.push_back(std::move(c));
    }
    // Numbers are compared as integers, so within one second copy 10 counts as newer than copy 9,
    // which a comparison of names would reverse.
    std::sort(copies.begin(), copies.end(),
              [](const BadCopy& a, const BadCopy& b) { return a.stamp != b.stamp ? a.stamp > b.stamp : a.n > b.n; });
    return copies;
}

} // namespace

std::string fileMoveAside(const std::string& path, const char* why, const char* what, int channel, const char* tag)
{
    const LogChannel ch = (LogChannel)channel;
    char stamp[32];
    std::time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // Within one second the copies are numbered after the last one made, so
    // the newest always has the highest number, even once older ones are gone.
    std::vector<BadCopy> copies = badCopiesOf(path);
    int n = 0;
    // If copies 1 and 2 of this second remain, n becomes 3, even though the bare name is free
    // again.
    for (const BadCopy& c : copies)
        if (c.stamp == stamp)
            n = std::max(n, c.n + 1);
    std::string aside;
    std::error_code ec;
    // The name is still tested on disk, because a directory or link of that form is not in the
    // list above.
    for (;; n++) {
        aside = path + ".bad-" + stamp;
        if (n > 0)
            aside += '-' + std::to_string(n);
        if (n >= 999 || !std::filesystem::exists(aside, ec))
            break;
    }
    std::filesystem::rename(path, aside, ec);
    if (ec) {
        logError(ch, "[%s] %s %s and cannot be moved aside: %s\n", tag, path.c_str(), why, ec.message().c_str());
        NotifyF(NOTIFY_ERROR, "%s unreadable (%s); it could not be moved aside", what, why);
        return std::string();
    }
    logWarn(ch, "[%s] %s %s: moved to %s\n", tag, path.c_str(), why, aside.c_str());
    NotifyF(NOTIFY_WARNING, "%s unreadable (%s): kept as %s", what, why,
            std::filesystem::path(aside).filename().c_str());
    // A file that comes back damaged at every start leaves no more than the
    // newest few copies.
    copies = badCopiesOf(path);
    for (size_t i = BAD_COPIES_KEPT; i < copies.size(); i++) {
        std::error_code rec;
        if (std::filesystem::remove(copies[i].path, rec))
            logInfo(ch, "[%s] Removed the older copy %s\n", tag, copies[i].path.c_str());
        else
            logWarn(ch, "[%s] Cannot remove the older copy %s: %s\n", tag, copies[i].path.c_str(),
                    rec.message().c_str());
    }
    return aside;
}

// ---- numbers ------------------------------------------------------------------

int sceneNumberToInt(double v, int def)
{
    if (!std::isfinite(v))
        return def;
    double t = std::trunc(v);
    // The limits are tested before the cast, because converting a double outside the int range is
    // undefined. So 3e9 gives INT_MAX, while -2.7 becomes -2.
    if (t >= (double)INT_MAX)
        return INT_MAX;
    if (t <= (double)INT_MIN)
        return INT_MIN;
    return (int)t;
}

float sceneNumberToFloat(double v, float def)
{
    if (!std::isfinite(v))
        return def;
    // A finite double can still be too large for a float: 1e39 turns into infinity here, and the
    // second test then gives def.
    float f = (float)v;
    return std::isfinite(f) ? f : def;
}

int sceneFloatToWhole(float v, int def)
{
    if (!std::isfinite(v))
        return def;
    float r = v + 0.5f;
    // INT_MAX has no exact float form, so the test uses 2 to the power 31. The next float below it
    // is 2147483520, which fits an int.
    if (r >= 2147483648.0f)
        return INT_MAX;
    if (r <= -2147483648.0f)
        return INT_MIN;
    return (int)r;
}

// Only true and false count: a number such as 1 gives def. sceneReadFlag is the counterpart for
// numbers and gives def for a JSON boolean.
bool sceneReadBool(const JsonNode* n, bool def) { return (n && n->kind == JSON_BOOL) ? n->boolean : def; }

int sceneReadInt(const JsonNode* n, int def)
{
    return (n && n->kind == JSON_NUMBER) ? sceneNumberToInt(n->number, def) : def;
}

float sceneReadFloat(const JsonNode* n, float def)
{
    return (n && n->kind == JSON_NUMBER) ? sceneNumberToFloat(n->number, def) : def;
}

double sceneReadDouble(const JsonNode* n, double def)
{
    return (n && n->kind == JSON_NUMBER) ? sceneFinite(n->number, def) : def;
}

int sceneReadFlag(const JsonNode* n, int def)
{
    if (!n || n->kind != JSON_NUMBER || !std::isfinite(n->number))
        return def;
    // Truncation comes first, so 0.9 reads as 0 while -1 and 1.5 read as 1.
    return std::trunc(n->number) != 0.0 ? 1 : 0;
}

bool sceneReadText(const JsonNode* n, std::string& out)
{
    if (!n || n->kind != JSON_STRING)
        return false;
    // Reached only for a string, so out keeps its previous value whenever the result is false.
    out = n->text();
    return true;
}

void sceneCopyText(char* dst, size_t size, const char* text)
{
    if (!dst || size == 0)
        return;
    // A null text counts as empty and leaves just the terminator. With size 4, "abcde" is cut to
    // "abc", as one byte is reserved for the end.
    size_t n = text ? std::strlen(text) : 0;
    if (n > size - 1)
        n = size - 1;
    if (n)
        std::memmove(dst, text, n); // text may be dst itself
    dst[n] = '\0';
}

std::string scenePrintable(const char* text)
{
    std::string out = text ? text : "";
    // The cast matters where char is signed: bytes from 0x80 up would be negative, and UTF-8
    // letters would turn into question marks.
    for (char& c : out)
        if ((unsigned char)c < 0x20 || c == 0x7f)
            c = '?';
    return out;
}
