// The parameter-file reader fed arbitrary file contents.  A text it takes has exactly
// 30 numbers; the same text read twice gives the same words.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "params/params.h"
#include "tests/support/program_seams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // the reader sees the file's bytes as read into its buffer, no terminator after them
    char* text = static_cast<char*>(std::malloc(size ? size : 1));
    std::memcpy(text, data, size);
    uint16_t a[30], b[30];
    const int ok = ParseParameterText(text, long(size), a);
    if (ok != 0 && ok != 1)
        std::abort();
    if (ok && (ParseParameterText(text, long(size), b) != 1 || std::memcmp(a, b, sizeof a) != 0))
        std::abort();
    std::free(text);
    return 0;
}
