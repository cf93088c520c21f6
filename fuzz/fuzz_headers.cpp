// Image headers and fonts, the two readers that decide before a decoder or
// the UI's font loader trusts a file. The first byte picks the reader, the
// rest is the file. Image headers: the probe of the bytes and of the same
// bytes as a file agree, and a size it lets through fits the budget; the
// work rule (JPEG scans, a PNG's image data unpacked, the bytes read) gives
// the same verdict and reason from the bytes and from the file. Fonts:
// a font the check passes is handed to the UI's font loader, which must
// build its atlas from it without crashing.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "fuzz_support.h"
#include "platform/font_check.h"
#include "platform/image_probe.h"

namespace {

const unsigned short ICON_RANGES[] = {0xE005, 0xF8FF, 0};

void probeImage(const uint8_t* data, size_t size)
{
    ImageProbe inMemory, fromFile;
    const bool a = imageProbeBytes(data, size, &inMemory);
    const std::string path = fuzzWrite("image", data, size);
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        fuzzFail("scratch file", path);
    const bool b = imageProbeFile(f, &fromFile);
    if (ftell(f) != 0)
        fuzzFail("the probe left the file away from its start");
    if (a) {
        char whyBytes[160], whyFile[160];
        const bool wa = imageWorkAllowedBytes(data, size, inMemory, whyBytes, sizeof whyBytes);
        const bool wb = imageWorkAllowed(f, inMemory, whyFile, sizeof whyFile);
        if (wa != wb || strcmp(whyBytes, whyFile) != 0)
            fuzzFail("the work rule differs between memory and file");
        if (ftell(f) != 0)
            fuzzFail("the work rule left the file away from its start");
        if (!wa && !whyBytes[0])
            fuzzFail("a refusal without a reason");
    }
    fclose(f);
    if (a != b || inMemory.format != fromFile.format || inMemory.width != fromFile.width ||
        inMemory.height != fromFile.height)
        fuzzFail("memory and file probes differ");
    if (a && (inMemory.width < 0 || inMemory.height < 0))
        fuzzFail("negative size");
    char why[128];
    if (a && imageSizeAllowed(inMemory.width, inMemory.height, 16384, why, sizeof why) &&
        (long long)inMemory.width * inMemory.height > IMAGE_PIXEL_BUDGET)
        fuzzFail("a size beyond the budget passed");
}

void loadFont(const uint8_t* data, size_t size)
{
    char why[128];
    if (!fontCheckBytes(data, size, ICON_RANGES, why, sizeof why))
        return;
    ImFontAtlas atlas;
    atlas.AddFontDefault();
    void* copy = IM_ALLOC(size);
    memcpy(copy, data, size);
    ImFontConfig cfg;
    cfg.MergeMode = true;
    atlas.AddFontFromMemoryTTF(copy, (int)size, 14.0f, &cfg, ICON_RANGES);
    atlas.Build();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 1)
        loadFont(data + 1, size - 1);
    else
        probeImage(data + 1, size - 1);
    return 0;
}
