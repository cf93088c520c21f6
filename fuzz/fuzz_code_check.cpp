// The source check of a code layer on any text (a scene's or a pack's code
// and common code reach it unchanged): it ends within its own bounds, reads
// the same twice, a refusal names a reason and a line of the text it is in,
// and the same text written with "\r\n" line breaks instead of "\n" gets the
// same verdict at the same line. The first byte gives the common code's
// length (in 16-byte steps), the rest is the common code and the code.
#include <algorithm>
#include <cstring>
#include <string>

#include "engines/code_layer.h"
#include "fuzz_support.h"

namespace {

int lines(const std::string& s)
{
    int n = 1;
    for (size_t i = 0; i < s.size(); i++)
        if (s[i] == '\r' || s[i] == '\n') {
            n++;
            if (i + 1 < s.size() && (s[i + 1] == '\r' || s[i + 1] == '\n') && s[i + 1] != s[i])
                i++;
        }
    return n;
}

std::string describe(const StSourceCheck& c)
{
    return std::string(c.ok ? "passes" : "refused") + (c.inCommon ? " in common code" : " in code") + " at line " +
           std::to_string(c.line) + ": " + c.reason;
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
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t commonSize = std::min(size - 1, (size_t)data[0] * 16);
    const std::string common(text, commonSize), code(text + commonSize, size - 1 - commonSize);

    StSourceCheck a, b;
    const bool ok = stCheckSource(code, common, &a);
    if (ok != a.ok)
        fuzzFail("the verdict and the record differ", describe(a));
    if (!ok) {
        if (!a.reason[0])
            fuzzFail("a refusal without a reason");
        if (a.line < 1 || a.line > lines(a.inCommon ? common : code))
            fuzzFail("a refusal outside its text", describe(a));
    }
    stCheckSource(code, common, &b);
    if (describe(a) != describe(b))
        fuzzFail("two checks of one text differ", describe(a) + " / " + describe(b));

    // Line breaks written another way: read the same.
    if (code.find('\r') != std::string::npos || common.find('\r') != std::string::npos)
        return 0;
    auto crlf = [](const std::string& s) {
        std::string out;
        for (char c : s)
            out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    const std::string code2 = crlf(code), common2 = crlf(common);
    if (code2.size() > (size_t)ST_CODE_CAPACITY || common2.size() > (size_t)ST_COMMON_CAPACITY)
        return 0;
    StSourceCheck c;
    stCheckSource(code2, common2, &c);
    if (describe(a) != describe(c))
        fuzzFail("\"\\r\\n\" breaks read otherwise", describe(a) + " / " + describe(c));
    return 0;
}
