// The media budget: the ledger of what pictures and clips hold, and the plan
// that halves the largest pictures until they fit.
#include "core/media_budget.h"

#include <cstdio>
#include <mutex>

// Keeps one table of byte counts, an entry per owner, and works out what each may take from a
// single budget. Pictures fill the first entries and are planned as a group against what the clips
// hold. A clip is instead fitted alone against the sum of all other entries. Both paths read the
// table and record their result under the same lock, so two threads cannot claim the same free
// bytes.
long long g_mediaMemoryBudget = 1024LL * 1024 * 1024;

namespace {

std::mutex s_lock;
long long s_held[MEDIA_OWNERS] = {};

// Takes no lock itself: the caller must already hold s_lock, which is not recursive. A count of 0
// leaves nobody out, which gives the grand total.
long long heldExcept(int first, int count)
{
    long long sum = 0;
    for (int i = 0; i < MEDIA_OWNERS; i++)
        if (i < first || i >= first + count)
            sum += s_held[i];
    return sum;
}

bool validOwner(int owner) { return owner >= 0 && owner < MEDIA_OWNERS; }

} // namespace

void mediaBudgetText(char* out, int size)
{
    const long long b = g_mediaMemoryBudget;
    if (b >= 1024 * 1024)
        snprintf(out, (size_t)size, "%lld MB", b / (1024 * 1024));
    else
        snprintf(out, (size_t)size, "%lld KB", b / 1024);
}

int mediaHalved(int side, int n)
{
    if (side <= 0)
        return 0;
    for (int k = 0; k < n && side > 1; k++)
        side /= 2;
    return side < 1 ? 1 : side;
}

long long mediaPictureBytes(int w, int h)
{
    if (w <= 0 || h <= 0)
        return 0;
    // For 4 x 2 the levels are 4 x 2, 2 x 1 and 1 x 1: 32 + 8 + 4 = 44 bytes.
    long long sum = 0;
    for (;;) {
        sum += (long long)w * h * 4;
        if (w == 1 && h == 1)
            return sum;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
}

long long mediaPlanPictures(MediaPicture* pictures, int count, long long available)
{
    auto bytesOf = [](const MediaPicture& p) {
        return mediaPictureBytes(mediaHalved(p.width, p.halvings), mediaHalved(p.height, p.halvings));
    };
    for (int i = 0; i < count; i++)
        pictures[i].halvings = 0;
    // Each pass halves one picture and adds everything up again. With 4 x 4 (84 bytes), 2 x 2 (20)
    // and 50 available, the first drops to 20 and the total of 40 fits.
    for (;;) {
        long long total = 0;
        int largest = -1;
        long long largestBytes = 0;
        for (int i = 0; i < count; i++) {
            const long long b = bytesOf(pictures[i]);
            total += b;
            const bool halvable = mediaHalved(pictures[i].width, pictures[i].halvings) > 1 ||
                                  mediaHalved(pictures[i].height, pictures[i].halvings) > 1;
            // A picture already at 1 x 1 is passed over, so the loop ends even when available is
            // negative.
            if (halvable && b > largestBytes) {
                largest = i;
                largestBytes = b;
            }
        }
        if (total <= available || largest < 0)
            return total;
        pictures[largest].halvings++;
    }
}

void mediaBudgetPlanPictures(MediaPicture* pictures)
{
    std::lock_guard<std::mutex> hold(s_lock);
    // The pictures' old entries are left out, since this plan replaces them.
    const long long clips = heldExcept(0, MEDIA_PICTURE_OWNERS);
    mediaPlanPictures(pictures, MEDIA_PICTURE_OWNERS, g_mediaMemoryBudget - clips);
    for (int i = 0; i < MEDIA_PICTURE_OWNERS; i++)
        s_held[i] = mediaPictureBytes(mediaHalved(pictures[i].width, pictures[i].halvings),
                                      mediaHalved(pictures[i].height, pictures[i].halvings));
}

void mediaBudgetSet(int owner, long long bytes)
{
    if (!validOwner(owner))
        return;
    std::lock_guard<std::mutex> hold(s_lock);
    s_held[owner] = bytes > 0 ? bytes : 0;
}

long long mediaBudgetHeld(int owner)
{
    if (!validOwner(owner))
        return 0;
    std::lock_guard<std::mutex> hold(s_lock);
    return s_held[owner];
}

long long mediaBudgetHeldAll()
{
    std::lock_guard<std::mutex> hold(s_lock);
    return heldExcept(0, 0);
}

int mediaBudgetFit(int owner, const long long* costs, int count, long long* left)
{
    if (!validOwner(owner))
        return -1;
    std::lock_guard<std::mutex> hold(s_lock);
    // The owner's own earlier holding does not count against it. With a budget of 100, others at
    // 70 and costs 50, 30, 10, the second is taken.
    const long long others = heldExcept(owner, 1);
    if (left)
        *left = g_mediaMemoryBudget - others;
    for (int i = 0; i < count; i++)
        if (others + costs[i] <= g_mediaMemoryBudget) {
            s_held[owner] = costs[i];
            return i;
        }
    s_held[owner] = 0;
    return -1;
}
