// The recorder file's header pieces: operator text (UTF-8, possibly broken) into the
// file's Windows-1252 bytes, and numbers into decimal text, each into buffers of every
// size down to none.  Nothing is written beyond the buffer, the count returned is what
// was written, and the result is terminated.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "recorder/recorder.h"

namespace {
void check(bool ok)
{
    if (!ok)
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 + sizeof(double))
        return 0;
    const int room = data[0];  // 0 .. 255 bytes of output buffer
    double v;
    std::memcpy(&v, data + 1, sizeof v);
    const size_t n = size - 1 - sizeof v;

    char* utf8 = static_cast<char*>(std::malloc(n + 1));
    std::memcpy(utf8, data + 1 + sizeof v, n);
    utf8[n] = '\0';
    char* out = static_cast<char*>(std::malloc(size_t(room) + 1)) + 1;  // exactly `room` bytes usable
    const int w = ToFileCharset(utf8, out, room);
    check(w >= 0 && (room == 0 ? w == 0 : w < room && out[w] == '\0' && int(std::strlen(out)) <= w));
    const int d = DecimalText(v, out, room);
    check(d >= 0 && (room == 0 || (d < room && out[d] == '\0')));
    std::free(out - 1);
    std::free(utf8);
    return 0;
}
