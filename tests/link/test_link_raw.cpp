// Replies that are no frames (a 64-word block, the firmware text) are told from the bytes
// alone, however the line hands them on: a sensor written in the test delivers them as a
// USB adapter does, in bursts of 1, 8, 32 or 64 bytes at the pace of a 19200-baud line.
// Bytes in front of such a reply that are no frame make it one that cannot be told
// apart: refused, never stored or shown shifted, and the line brought back in step.
// Measurement frames the sensor sends by itself, before, behind and cut in two by the
// flush before a request, are set aside: the reply behind them is taken whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "calib/threshold.h"
#include "link/com232.h"
#include "link/line.h"
#include "live/live.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/link/hand_sensor.h"
#include "tests/link/link_support.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"

namespace {

constexpr double kByteSeconds = 10.0 / 19200.0;
// A burst this much behind its time leaves a pause no line makes (the reader takes a reply
// once no piece came for 1.5 times the line time of the largest piece and two bytes, or of
// the longest pause between its pieces, and 3 ms: at bursts of one byte 4.8 ms more than
// the line's own pause); such a cell is made again, up to kAttempts more times.
constexpr double kHeldUp = 0.004;
constexpr int kAttempts = 10;

// Bytes of every value as a line picks them up; none of them begins a reply frame
// (no 00 AA anywhere), so they can only be taken for part of the reply behind them.
Bytes Junk(int n, unsigned seed)
{
    Bytes b;
    unsigned x = seed * 2654435761u + 7;
    while (int(b.size()) < n) {
        x = x * 1103515245u + 12345u;
        const uint8_t c = uint8_t(x >> 16);
        if ((c == 0xAA && !b.empty() && b.back() == 0x00) || (c == 0x00 && int(b.size()) == n - 1))
            continue;
        b.push_back(c);
    }
    return b;
}

Bytes Join(const Bytes& a, const Bytes& b)
{
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

std::string Joined(const std::vector<std::string>& texts)
{
    std::string s;
    for (const std::string& t : texts)
        s += "\n    \"" + t + "\"";
    return s;
}
int Count(const std::vector<std::string>& texts, const std::string& t)
{
    int n = 0;
    for (const std::string& s : texts)
        n += s == t ? 1 : 0;
    return n;
}

// The hand sensor whose blocks and firmware text go out in bursts, behind `junk` bytes.
class RawSensor : public ::testing::Test {
protected:
    std::unique_ptr<HandSensor> sensor = std::make_unique<HandSensor>();
    std::atomic<int> burst{8};
    std::atomic<int> junk{0};
    std::atomic<unsigned> seed{1};
    // One block request (counted from 0 since the last ClearFault) answered wrongly:
    // with `faultJunk` bytes in front, twice, or after the reader's time-out.
    enum { FAULT_NONE, FAULT_JUNK, FAULT_TWICE, FAULT_LATE };
    std::atomic<int> faultMode{FAULT_NONE};
    std::atomic<int> faultAt{-1};
    std::atomic<int> faultJunk{0};
    std::atomic<int> blockRequests{0};
    // The most a burst of a reply went out behind its time since this was last cleared,
    // and the replies on their way (a reply taken too early may still be going out: how
    // late it went is known only once it is out).
    std::atomic<double> lateSeconds{0};
    std::atomic<int> sending{0};
    bool started = false;

    // A sensor of its own (sending by itself every `selfSendEvery` seconds) for the
    // program started on it; the one before, if any, is stopped first.
    void Open(double selfSendEvery)
    {
        if (started)
            StopProgram();
        started = false;
        sensor = std::make_unique<HandSensor>();
        HandSensor& hs = *sensor;
        hs.selfSendBurst = 8;
        hs.SetResponder([this](const Bytes& f) {
            const Bytes reply = sensor->Standard(f);
            const uint16_t code = WordAt(f, 1);
            if (code != 7 && code != 9)
                return reply;
            Bytes out = Join(Junk(junk, seed++), reply);
            if (code == 9 && blockRequests++ == faultAt) {
                if (faultMode == FAULT_JUNK)
                    out = Join(Junk(faultJunk, seed++), reply);
                else if (faultMode == FAULT_TWICE)
                    out = Join(reply, reply);
                else if (faultMode == FAULT_LATE)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1700));
            }
            double behind = 0;
            ++sending;
            sensor->peer.SendInBursts(out, burst, kByteSeconds, &behind);
            if (behind > lateSeconds)
                lateSeconds = behind;
            --sending;
            return Bytes();
        });
        ASSERT_TRUE(hs.Open(selfSendEvery));
        ASSERT_EQ(StartProgramOn(hs.path.c_str()), 0);
        started = true;
        hs.ClearReceived();
    }
    // Until the replies on their way are out, so that lateSeconds covers them.
    void AwaitRepliesOut()
    {
        EXPECT_TRUE(WaitUntil([this] { return sending == 0; }, 3.0)) << "the test's sensor is still sending";
    }
    void TearDown() override
    {
        if (started)
            StopProgram();
    }
    std::vector<int> Codes()
    {
        std::vector<int> codes;
        for (const Bytes& f : sensor->Frames())
            codes.push_back(WordAt(f, 1));
        return codes;
    }
    // A piece of the firmware text: shown only when the text was taken whole.
    std::string FirmwarePiece() const { return sensor->firmware.substr(0, 30); }
};

// ---- junk in front of a block or of the firmware text ----------------------------------------

// Every burst size against every junk length from 1 to 40 bytes, in front of the first
// block of the stored threshold and in front of the firmware text.  Each cell: nothing of
// the reply is taken, the operator is told ("More than 64 data-words !"; the firmware text
// is not shown), and the next read, of a reply without junk, is taken whole.  A cell in
// which the test's sensor thread was held up in the middle of a reply (a loaded machine)
// for longer than the reader may take for the reply's end is made again: that pause is
// no line's, and after it the bytes there are all that came.
TEST_F(RawSensor, JunkInFrontOfARawReplyIsRefusedHoweverTheBytesAreCut)
{
    Open(0);
    std::string table = "burst | junk 1..40: block / firmware text (T taken whole, R refused, S stored shifted)\n";
    for (int b : {1, 8, 32, 64}) {
        burst = b;
        std::string row;
        for (int n = 1; n <= 40; ++n) {
            SCOPED_TRACE("bursts of " + std::to_string(b) + ", " + std::to_string(n) + " junk bytes");
            junk = n;
            bool blockStored = false;
            std::string status;
            std::vector<int> codes;
            for (int attempt = 0;; ++attempt) {
                lateSeconds = 0;
                for (int i = 0; i < 256; ++i)
                    thdArrayEE[i] = 5;
                sensor->ClearReceived();
                GetEEThreshold();
                blockStored = false;
                for (int i = 0; i < 64; ++i)
                    blockStored = blockStored || thdArrayEE[i] != 5;
                status = Status();
                AwaitRepliesOut();
                codes = Codes();
                if (lateSeconds < kHeldUp || attempt == kAttempts)
                    break;
            }
            EXPECT_LT(lateSeconds, kHeldUp) << "the test's sensor could not keep pace";
            EXPECT_FALSE(blockStored) << "a block with junk in front was stored";
            EXPECT_EQ(status, "More than 64 data-words !");
            EXPECT_EQ(std::count(codes.begin(), codes.end(), 9), 1) << "the read went on after a refused block";

            int got = 0;
            std::vector<std::string> shown;
            for (int attempt = 0;; ++attempt) {
                lateSeconds = 0;
                StatusHistory();
                got = GetVERSIONInfo();
                shown = StatusHistory();
                AwaitRepliesOut();
                if (lateSeconds < kHeldUp || attempt == kAttempts)
                    break;
            }
            EXPECT_LT(lateSeconds, kHeldUp) << "the test's sensor could not keep pace";
            bool textShown = false;
            for (const std::string& s : shown)
                textShown = textShown || s.find(FirmwarePiece()) != std::string::npos;
            EXPECT_NE(got, 72);
            EXPECT_FALSE(textShown) << "a firmware text with junk in front was shown" << Joined(shown);
            row += std::string(blockStored ? "S" : "R") + (textShown ? "S" : "R") + " ";
        }
        // without junk, in the same bursts: the line is in step again and both are taken
        junk = 0;
        for (int i = 0; i < 256; ++i)
            thdArrayEE[i] = 5;
        GetEEThreshold();
        for (int i : {0, 63, 64, 200, 255})
            EXPECT_EQ(thdArrayEE[i], 1000 + i) << "bursts of " << b;
        EXPECT_EQ(GetVERSIONInfo(), 72);
        EXPECT_EQ(StatusLine().rfind(FirmwarePiece(), 0), 0u) << StatusLine();
        table += (b < 10 ? "    " : "   ") + std::to_string(b) + " | " + row +
            "| none: " + (thdArrayEE[200] == 1200 ? "T" : "R") +
            (StatusLine().rfind(FirmwarePiece(), 0) == 0 ? "T" : "R") + "\n";
    }
    std::printf("%s", table.c_str());
}

// ---- VIDEO: blocks taken as soon as they are there --------------------------------------------

// VIDEO takes each block as soon as its 128 bytes are there and asks for the next at once;
// a block with bytes in front of it is told only by the bytes that come behind it, which
// land while the next request is on its way (behind blocks 0 to 2 the next block's, behind
// block 3 the next cycle's measurement request).  One block of one cycle is answered
// wrongly: junk in front of it, the block twice, or the block after the reader's time-out.
// Every signal drawn is the sensor's signal, unshifted; the cycle with the wrong block is
// refused (the operator is told) and not drawn; the cycles after it are drawn again.
TEST_F(RawSensor, VideoDrawsNoSignalWithABlockLedByJunkDoubledOrLate)
{
    struct Cell {
        int mode, burst, junkBytes, block;
        const char* told;
    };
    const char* more = "More than 64 data-words !";
    const char* timeout = "Timeout-RS-232 while reading 64 data-words!";
    // clang-format off
    const Cell cells[] = {
        {FAULT_JUNK, 1, 1, 0, more},   {FAULT_JUNK, 1, 40, 3, more},
        {FAULT_JUNK, 8, 16, 1, more},  {FAULT_JUNK, 8, 8, 3, more},   {FAULT_JUNK, 8, 40, 2, more},
        {FAULT_JUNK, 32, 16, 0, more}, {FAULT_JUNK, 32, 32, 3, more}, {FAULT_JUNK, 32, 5, 2, more},
        {FAULT_JUNK, 64, 40, 3, more}, {FAULT_JUNK, 64, 16, 1, more}, {FAULT_JUNK, 64, 1, 0, more},
        {FAULT_TWICE, 8, 0, 0, more},  {FAULT_TWICE, 8, 0, 3, more},  {FAULT_TWICE, 64, 0, 2, more},
        {FAULT_LATE, 8, 0, 1, timeout}, {FAULT_LATE, 32, 0, 3, timeout},
    };
    // clang-format on
    const char* modeName[] = {"", "junk", "twice", "late"};
    constexpr int kCycles = 5, kFaultyCycle = 1;
    Open(0);
    std::string table = "fault | burst | junk | block | drawn of 5 | refused as\n";
    for (const Cell& c : cells) {
        const std::string what = std::string(modeName[c.mode]) + ", bursts of " + std::to_string(c.burst) + ", " +
            std::to_string(c.junkBytes) + " junk bytes, block " + std::to_string(c.block);
        SCOPED_TRACE(what);
        burst = c.burst;
        faultMode = c.mode;
        faultJunk = c.junkBytes;
        blockRequests = 0;
        faultAt = 4 * kFaultyCycle + c.block;
        sensor->ClearReceived();
        StatusHistory();
        for (int i = 0; i < 256; ++i)
            adcbuf[i] = 5;
        GraphDeleteAllPlots(pPA, GRAPHVideo);

        // every signal drawn is looked at before the next can be; the loop is stopped once
        // the sensor was asked for its fifth measurement frame
        const long cycles0 = videoCycles;
        long looked = cycles0;
        int wrong = 0;
        std::string firstWrong;
        std::function<void()> look;
        look = [&] {
            if (videoCycles != looked) {
                looked = videoCycles;
                int kind = 0, rgb = 0, n = 0, thick = 0;
                double x1, y1, x2, y2, xs[256], ys[256];
                GraphGetPlot(pPA, GRAPHVideo, 0, &kind, &rgb, &x1, &y1, &x2, &y2, xs, ys, 256, &n, &thick);
                bool same = n == 256;
                for (int i = 0; same && i < 256; ++i)
                    same = ys[i] == double(i);
                if (!same && wrong++ == 0)
                    firstWrong = "signal " + std::to_string(videoCycles - cycles0) + ": " +
                        std::to_string(n > 0 ? ys[0] : -1) + ", " + std::to_string(n > 1 ? ys[1] : -1) + " ...";
            }
            const std::vector<int> codes = Codes();
            if (std::count(codes.begin(), codes.end(), 8) >= kCycles)
                stop_flag = 1;
            if (stop_flag == 0 || videoCycles != looked)
                After(2, look);
        };
        After(2, look);
        src_flag = 0;
        PushVIDEO();
        look();  // the signal drawn as the loop ended
        CancelPendingAfters();
        const std::vector<std::string> texts = StatusHistory();
        const int drawn = int(videoCycles - cycles0);

        EXPECT_EQ(wrong, 0) << "a signal was drawn shifted or mixed: " << firstWrong;
        EXPECT_EQ(drawn, kCycles - 1) << "the cycle with the wrong block is not drawn, every other one is";
        EXPECT_GE(Count(texts, c.told), 1) << Joined(texts);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(adcbuf[i], i) << "video sample " << i << " after the loop";
        char line[120];
        std::snprintf(line, sizeof line, "%5s | %5d | %4d | %5d | %10d | %s\n", modeName[c.mode], c.burst, c.junkBytes,
                      c.block, drawn,
                      Count(texts, more)          ? "more"
                          : Count(texts, timeout) ? "timeout"
                                                  : "-");
        table += line;
    }
    faultMode = FAULT_NONE;
    std::printf("%s", table.c_str());
}

// STOP while the blocks are read: the last signal is drawn once the line stayed quiet
// behind it, unless bytes that are no frame came behind its last block.
TEST_F(RawSensor, VideoStoppedDrawsItsLastSignalOnlyWhenNothingCameBehindIt)
{
    Open(0);
    for (int tailJunk : {0, 24}) {
        SCOPED_TRACE(std::to_string(tailJunk) + " junk bytes in front of the last block");
        burst = 8;
        faultMode = tailJunk ? FAULT_JUNK : FAULT_NONE;
        faultJunk = tailJunk;
        blockRequests = 0;
        faultAt = 3;  // the first cycle's last block
        for (int i = 0; i < 256; ++i)
            adcbuf[i] = 5;
        const long cycles0 = videoCycles;
        // STOP once the last block was asked for: the cycle finishes its reads, then ends
        std::function<void()> stopAtLastBlock;
        stopAtLastBlock = [this, &stopAtLastBlock] {
            if (blockRequests >= 4)
                stop_flag = 1;
            else
                After(1, stopAtLastBlock);
        };
        After(1, stopAtLastBlock);
        StatusHistory();
        src_flag = 0;
        PushVIDEO();
        CancelPendingAfters();
        const std::vector<std::string> texts = StatusHistory();
        EXPECT_EQ(blockRequests, 4) << "one cycle";
        if (tailJunk == 0) {
            EXPECT_EQ(videoCycles - cycles0, 1);
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(adcbuf[i], i) << "video sample " << i;
        } else {
            EXPECT_EQ(videoCycles - cycles0, 0);
            EXPECT_EQ(adcbuf[200], 5) << "a refused signal was stored";
            EXPECT_GE(Count(texts, "More than 64 data-words !"), 1) << Joined(texts);
        }
    }
    faultMode = FAULT_NONE;
}

// ---- a sensor that sends frames by itself ----------------------------------------------------

// A sensor in a serial mode sends compact frames by itself, 20 or 50 a second, and hands
// them on, its blocks and its firmware text too, in bursts of 8 (the flush before a
// request may cut a frame in two): the link start identifies it and reads
// its firmware text, VIDEO reads every block of every cycle, and the stored threshold is
// read whole, time after time; no self-sent frame is taken for a reply or any part of one.
TEST_F(RawSensor, ASelfSendingSensorIsServedInEveryExchangeOfRawReplies)
{
    struct Cell {
        const char* operation;
        int framesPerSecond;
    };
    // clang-format off
    const Cell cells[] = {
        {"link start", 20}, {"link start", 50},
        {"VIDEO", 20},      {"VIDEO", 50},
        {"stored threshold", 20}, {"stored threshold", 50},
    };
    // clang-format on
    std::string table = "operation        | frames/s | taken | refused | seen by the operator\n";
    for (const Cell& c : cells) {
        const std::string what = std::string(c.operation) + " at " + std::to_string(c.framesPerSecond) + " frames/s";
        SCOPED_TRACE(what);
        Open(1.0 / c.framesPerSecond);
        if (HasFatalFailure())
            return;
        const long self0 = sensor->selfSent;
        int taken = 0, refused = 0;
        std::string seen;
        const std::string op = c.operation;
        if (op == "link start") {
            for (int run = 0; run < 6; ++run) {
                StatusHistory();
                InitRS232(com);
                const std::vector<std::string> texts = StatusHistory();
                const bool ok = Count(texts, "Echo Check - Line Ok!") == 1 &&
                    Count(texts, "Error reading HARDWARE-info!") == 0 &&
                    Count(texts, "Error reading firmware-info!") == 0 && StatusLine().rfind(FirmwarePiece(), 0) == 0 &&
                    thdArrayEE[200] == 1200;
                EXPECT_TRUE(ok) << Joined(texts) << "\n  now: " << StatusLine();
                (ok ? taken : refused)++;
                seen = StatusLine().substr(0, 30);
            }
        } else if (op == "VIDEO") {
            const long cycles0 = videoCycles;
            for (int i = 0; i < 256; ++i)
                adcbuf[i] = 5;
            StatusHistory();
            After(2500, [] { stop_flag = 1; });
            src_flag = 0;  // as the VIDEO button sets it
            PushVIDEO();
            const std::vector<std::string> texts = StatusHistory();
            refused =
                Count(texts, "More than 64 data-words !") + Count(texts, "Timeout-RS-232 while reading 64 data-words!");
            taken = Count(texts, "Data[64] block received!");
            EXPECT_EQ(refused, 0) << Joined(texts);
            EXPECT_GE(videoCycles - cycles0, 3);
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(adcbuf[i], i) << "video sample " << i;
            seen = std::to_string(videoCycles - cycles0) + " signals drawn";
        } else {
            for (int run = 0; run < 6; ++run) {
                for (int i = 0; i < 256; ++i)
                    thdArrayEE[i] = 5;
                StatusHistory();
                GetEEThreshold();
                const std::vector<std::string> texts = StatusHistory();
                bool whole = true;
                for (int i = 0; i < 256; ++i)
                    whole = whole && thdArrayEE[i] == 1000 + i;
                EXPECT_TRUE(whole) << Joined(texts);
                (whole ? taken : refused)++;
                seen = Status();
            }
        }
        EXPECT_GT(sensor->selfSent - self0, 5) << "the sensor sent too few frames by itself to judge";
        char line[200];
        std::snprintf(line, sizeof line, "%-16s | %8d | %5d | %7d | %s\n", c.operation, c.framesPerSecond, taken,
                      refused, seen.c_str());
        table += line;
    }
    std::printf("%s", table.c_str());
}

}  // namespace
