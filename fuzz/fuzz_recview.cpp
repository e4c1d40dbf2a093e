// The recording viewer's reader fed arbitrary file contents.  A file is taken whole or
// not at all: on success the samples it holds, on failure none, an empty header and a
// message; the figures over whatever was read never fail.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "recorder/recview.h"
#include "tests/support/program_seams.h"

namespace {
void check(bool ok)
{
    if (!ok)
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char* bytes = static_cast<char*>(std::malloc(size ? size : 1));  // no terminator after the file
    std::memcpy(bytes, data, size);
    static RecView v;
    const int ok = RecViewParse(bytes, long(size), &v);
    check(ok == 0 || ok == 1);
    check(v.n >= 0 && v.n <= kViewMaxSamples);
    check(std::memchr(v.error, '\0', sizeof v.error) && std::memchr(v.header, '\0', sizeof v.header));
    if (!ok) {
        check(v.n == 0 && v.header[0] == '\0' && v.error[0] != '\0');
    } else if (v.n > 0) {
        RunningStats px, mm;
        RecViewStats(&v, 0, v.n - 1, &px, &mm);
        const double share = RecViewShare(&v, 0, v.n - 1, 100.0, 10.0, 10.0);
        check(share >= 0.0 && share <= 1.0);
    }
    std::free(bytes);
    return 0;
}
