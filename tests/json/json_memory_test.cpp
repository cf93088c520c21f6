// Peak memory of the JSON reader, measured by a counting operator new: a
// hostile text under a reader's size cap must not need many times its size.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "json/json.h"

// Every form of operator new and delete that the program uses, so they pair
// up under the sanitizers too. Sizes are the allocator's usable sizes, the
// same on allocation and release.
static std::atomic<size_t> g_liveBytes{0};
static std::atomic<size_t> g_peakBytes{0};

static void* countedAlloc(std::size_t n) noexcept
{
    void* p = std::malloc(n ? n : 1);
    if (p) {
        size_t live = g_liveBytes += malloc_usable_size(p);
        size_t peak = g_peakBytes.load();
        while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live)) {
        }
    }
    return p;
}

static void countedFree(void* p) noexcept
{
    if (!p)
        return;
    g_liveBytes -= malloc_usable_size(p);
    std::free(p);
}

void* operator new(std::size_t n)
{
    if (void* p = countedAlloc(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n)
{
    if (void* p = countedAlloc(n))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedFree(p); }

namespace {

// Bytes allocated at the peak of one parse, above what was live before it.
size_t peakOfParse(const std::string& text, size_t& topLevel)
{
    const size_t before = g_liveBytes.load();
    g_peakBytes = before;
    {
        JsonNode root = jsonParseText(text.c_str());
        topLevel = root.items().size() + root.members().size();
        if (const JsonNode* l = root.get("layers"))
            topLevel = l->items().size();
    }
    return g_peakBytes.load() - before;
}

std::string repeated(const char* open, const char* unit, const char* last, size_t bytes)
{
    std::string s = open;
    while (s.size() < bytes)
        s += unit;
    return s + last;
}

} // namespace

TEST(JsonMemory, HostileTextsNeedAFewTimesTheirSize)
{
    // The densest shapes: a value per two or three bytes of text. The text
    // itself is held by the caller, so the parse may take 9 times its size
    // for the whole read to stay within 10. Stray commas are one zero per
    // byte: a text of them would take 16 times its size and reads as null.
    const size_t SIZE = 2 << 20;
    struct Case {
        const char* what;
        std::string text;
        bool read; // false: too dense to hold, reads as null
    } cases[] = {
        {"layers of zeros", repeated("{\"layers\":[", "0,", "0]}", SIZE), true},
        {"zeros", repeated("[", "0,", "0]", SIZE), true},
        {"commas only", repeated("[", ",", "]", SIZE), false},
        {"empty arrays", repeated("[", "[],", "[]]", SIZE), true},
        {"empty objects", repeated("[", "{},", "{}]", SIZE), true},
        {"empty strings", repeated("[", "\"\",", "\"\"]", SIZE), true},
        {"members", repeated("{", "\"\":0,", "\"\":0}", SIZE), true},
        {"nested members", repeated("[", "{\"a\":[]},", "0]", SIZE), true},
        {"one long string", "[\"" + std::string(SIZE, 'x') + "\"]", true},
    };
    for (Case& c : cases) {
        size_t values = 0;
        const size_t peak = peakOfParse(c.text, values);
        EXPECT_LE(peak, 9 * c.text.size()) << c.what << ": " << peak << " bytes for " << c.text.size();
        EXPECT_EQ(values > 0, c.read) << c.what;
    }
}
