// The receive path fed arbitrary byte streams in arbitrary chunks: whole frames, junk,
// partial frames, sync words inside payloads, a waiter for any reply kind that changes
// on the way.  Besides no crash and no undefined behaviour it checks what the path
// promises the senders:
//  - rx_flag only ever holds a reply kind;
//  - after each notification either the reply the sender waits for has come, or fewer
//    than a whole frame's bytes are left in the queue (no frame is left lying);
//  - a frame starts with the sync word: bytes in front of one are dropped, never decoded,
//    and what stays in the queue is the start of a frame (or a 0x00 that may begin one).
#include <cstdint>
#include <cstdlib>

#include "fuzz/fake_platform.h"
#include "link/line.h"
#include "platform/serial.h"
#include "state/globals.h"

namespace {
const int kKinds[] = {REPLY_ANY, REPLY_ANSWER, REPLY_MEASUREMENT, REPLY_COMPACT, REPLY_NONE};

bool isKind(int k) { return k == 0 || k == REPLY_ANSWER || k == REPLY_MEASUREMENT || k == REPLY_COMPACT; }

void check(bool ok)
{
    if (!ok)
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FakePortReset();
    com = 1;
    rx_flag = 0;
    InstallReceive(com);
    // The stream: a control byte, then a chunk of (control & 0x3F) bytes.  Bit 7 of the
    // control starts a new command: the waiter for kind (chunk length % 5) from here on.
    int awaited = REPLY_ANY;
    bool pending = true;
    AwaitReply(awaited);
    size_t i = 0;
    while (i < size) {
        const uint8_t control = data[i++];
        size_t n = control & 0x3F;
        if (n > size - i)
            n = size - i;
        if (control & 0x80) {
            awaited = kKinds[n % 5];
            pending = awaited != REPLY_NONE;
            rx_flag = 0;
            AwaitReply(awaited);
        }
        FakePortFeed(data + i, int(n));
        i += n;
        // the port's notification: 36 bytes waiting (bit 6: the event fires early anyway)
        if (FakePortQueued() < 36 && !(control & 0x40))
            continue;
        rx_flag = 0;  // only to see what this notification took; the path never reads it
        nBytesR = 0;
        RX_Receive_Function(com, PORT_EVENT_RECEIVE, nullptr);
        check(isKind(rx_flag));
        if (rx_flag != 0) {
            // the frame taken last: from its sync word on
            check(nBytesR == 36);
            check(szReadBuf[0] == 0x00 && szReadBuf[1] == 0xAA);
        }
        // what is left begins a frame, or is a 0x00 that may begin one
        const unsigned char* q = FakePortQueue();
        const int left = FakePortQueued();
        check(left == 0 || (q[0] == 0x00 && (left == 1 || q[1] == 0xAA)));
        if (pending && (awaited == REPLY_ANY ? rx_flag != 0 : rx_flag == awaited)) {
            pending = false;  // the path stops at the awaited frame; what follows may wait
            continue;
        }
        check(FakePortQueued() < 36);
    }
    return 0;
}
