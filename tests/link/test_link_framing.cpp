// The receive path cuts the byte stream from the sensor into frames: a reply that
// arrives together with frames the sensor sent by itself, or behind bytes that are no
// frame, reaches the sender that waits for it; the bytes around it disturb no later
// exchange.  Played by a sensor written in the test, which puts exactly the bytes of a
// case on the line in one write (or in two, with a pause between them).
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "calib/threshold.h"
#include "link/line.h"
#include "live/live.h"
#include "params/params.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/link/hand_sensor.h"
#include "tests/link/link_support.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"

namespace {

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}
Bytes Head(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + long(n)); }
Bytes Tail(const Bytes& b, size_t from) { return Bytes(b.begin() + long(from), b.end()); }

// A compact measurement frame as a sensor in a serial mode sends it by itself; its
// words differ from every reply of the test sensor.
Bytes Compact(uint16_t code = 18) { return ReplyFrame(code, {77, 11, 22, 5, 0, 1, 9}); }

class Framing : public ::testing::Test {
protected:
    HandSensor hs;
    void SetUp() override
    {
        ASSERT_TRUE(hs.Open());
        ASSERT_EQ(StartProgramOn(hs.path.c_str()), 0);
        hs.ClearReceived();
    }
    void TearDown() override
    {
        Harness none;
        StopProgram(none);
    }
    // The reply to `code` goes out as `first`, then after `pause` seconds as `rest`;
    // every other command is answered as a working sensor does.
    void Answer(uint16_t code, const std::function<Bytes(const Bytes& reply)>& first,
                const std::function<Bytes(const Bytes& reply)>& rest = nullptr, double pause = 0.03)
    {
        hs.SetResponder([this, code, first, rest, pause](const Bytes& f) {
            if (WordAt(f, 1) != code)
                return hs.Standard(f);
            const Bytes reply = hs.Standard(f);
            if (!rest)
                return first(reply);
            const Bytes head = first(reply);
            hs.peer.Send(head);
            std::this_thread::sleep_for(std::chrono::duration<double>(pause));
            return rest(reply);
        });
    }
};

std::array<uint16_t, 15> RecordSet0()
{
    std::array<uint16_t, 15> w{};
    uint16_t saved[16];
    std::copy(pp, pp + 16, saved);
    CopyVarsToPP(0);
    std::copy(pp, pp + 15, w.begin());
    std::copy(saved, saved + 16, pp);
    return w;
}

}  // namespace

// A GET of set 0 whose reply comes with other bytes around it, in one read or two.
TEST_F(Framing, TheAnswerReachesItsWaiterWhateverArrivesAroundIt)
{
    using Make = std::function<Bytes(const Bytes&)>;
    struct Case {
        const char* what;
        Make first, rest;
    };
    const Bytes junk4 = {0xEE, 0xEE, 0xEE, 0xEE};
    const Case cases[] = {
        {"a self-sent frame a moment before the answer",
         [](const Bytes& a) {
             return Join({Compact(), a});
         },
         nullptr},
        {"the answer a moment before a self-sent frame",
         [](const Bytes& a) {
             return Join({a, Compact(19)});
         },
         nullptr},
        {"three self-sent frames, then the answer",
         [](const Bytes& a) {
             return Join({Compact(), Compact(19), Compact(), a});
         },
         nullptr},
        {"the tail of an over-long block in front of the answer",
         [junk4](const Bytes& a) {
             return Join({junk4, a});
         },
         nullptr},
        {"stray zeros in front of the answer",
         [](const Bytes& a) {
             return Join({Bytes{0x00, 0x00, 0x13, 0x00}, a});
         },
         nullptr},
        {"a self-sent frame and the answer's first bytes, the rest later",
         [](const Bytes& a) {
             return Join({Compact(), Head(a, 10)});
         },
         [](const Bytes& a) { return Tail(a, 10); }},
        {"a self-sent frame and the answer's first byte, the rest later",
         [](const Bytes& a) {
             return Join({Compact(), Head(a, 1)});
         },
         [](const Bytes& a) { return Tail(a, 1); }},
        {"a 40-byte answer, then a self-sent frame",
         [junk4](const Bytes& a) {
             return Join({a, junk4, Compact()});
         },
         nullptr},
    };
    std::array<uint16_t, 15> sensorSet0;
    std::copy(hs.sets[0], hs.sets[0] + 15, sensorSet0.begin());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        parameter.power = 1;  // the record differs from the sensor's set before each GET
        Answer(2, c.first, c.rest);
        PushGET(RAM, 0);
        EXPECT_EQ(StatusLine(), "Parameter-frame received! - Line Ok!");
        EXPECT_EQ(RecordSet0(), sensorSet0);
        // whatever came along, the next exchange finds its own reply
        hs.SetResponder(nullptr);
        Pump(0.05);
        EXPECT_EQ(CheckComLine(com), 1);
        EXPECT_EQ(StatusLine(), "Echo Check - Line Ok!");
    }
}

// RUN with a sensor that puts a self-sent frame next to each measurement frame: every
// measurement frame is shown and answered by the next request, none is lost to the
// frame beside it, and the loop never waits for a time-out.
TEST_F(Framing, RunShowsEveryMeasurementFrameWithSelfSentFramesBesideIt)
{
    struct Case {
        const char* what;
        bool compactFirst;
    };
    for (const Case& c : {Case{"self-sent frame first", true}, Case{"self-sent frame behind", false}}) {
        SCOPED_TRACE(c.what);
        Answer(8, [&c](const Bytes& m) { return c.compactFirst ? Join({Compact(), m}) : Join({m, Compact()}); });
        const long asked0 = runRequests, shown0 = barGraphFrames;
        StatusHistory();
        After(400, [] { stop_flag = 1; });
        PushRUN();
        const long asked = runRequests - asked0, shown = barGraphFrames - shown0;
        EXPECT_GT(shown, 20) << "RUN waited for a reply it had already received";
        EXPECT_LE(asked - shown, 1) << asked << " asked, " << shown << " shown";
        EXPECT_EQ(GetInt(pPA, NUMValuePixel), 300) << "a self-sent frame was shown as a measurement";
        for (const std::string& s : StatusHistory())
            EXPECT_NE(s, "Timeout RS232-Line!");
        hs.SetResponder(nullptr);
    }
}

// Bytes of a frame not yet whole when the receive path is switched off stay in the input
// queue; the block reader empties it before its request and reads its blocks whole.
TEST_F(Framing, HalfAFrameLeftInTheQueueDoesNotSpoilTheBlocksThatFollow)
{
    Answer(5, [](const Bytes& echo) { return Join({echo, Head(Compact(), 20)}); });
    ASSERT_EQ(CheckComLine(com), 1);
    Pump(0.05);
    EXPECT_EQ(PortBytesWaiting(com), 20);
    hs.SetResponder(nullptr);
    for (int i = 0; i < 256; ++i)
        thdArrayEE[i] = 5;
    GetEEThreshold();
    for (int i : {0, 63, 64, 200, 255})
        EXPECT_EQ(thdArrayEE[i], 1000 + i);
    EXPECT_EQ(PortNotifyMask(com), PORT_EVENT_RECEIVE);
    EXPECT_EQ(CheckComLine(com), 1);
}
