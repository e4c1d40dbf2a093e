// The linearisation-file reader fed arbitrary file contents, for both table lengths
// (1024 and 2048 entries).  The table is written only within its length.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "calib/calib.h"
#include "tests/support/program_seams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int entries = (data[0] & 1) ? 1024 : 2048;
    const size_t n = size - 1;
    char* text = static_cast<char*>(std::malloc(n ? n : 1));
    std::memcpy(text, data + 1, n);
    // exactly the table's length: a word written beyond it is a heap overflow
    uint16_t* table = static_cast<uint16_t*>(std::malloc(size_t(entries) * sizeof(uint16_t)));
    const int ok = ParseLinTable(text, long(n), entries, table);
    if (ok != 0 && ok != 1)
        std::abort();
    std::free(table);
    std::free(text);
    return 0;
}
