// The simulated sensor seen from the line: every command's reply byte by
// byte, identification of every type, parameter sets, blocks, self-sent
// frames, frame sync and the X-FLASH.
#include "sim/sim.h"
#include "tests/sim/sim_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

using namespace simtest;

namespace {

// Sends command frames to a simulated sensor over its pty and compares the replies with frames
// built by hand. The Sim calls reach the same sensor from the other side: they place the object
// and the parameter sets before a request, or read sets, video and the received bytes after it, so
// that the line and the model check each other. The fixture gives each of its tests a fresh
// sensor, with an object standing still from pixel 1000 to 1500. A write command has no reply, so
// a test follows it with a request that is answered before it looks at the result.
struct SensorFixture : ::testing::Test {
    SimSensor* sim = nullptr;
    std::unique_ptr<Client> c;

    void Start(const std::string& type = "m8", uint32_t seed = 1)
    {
        SimOptions o;
        o.sensorType = type;
        o.pace = false;
        o.seed = seed;
        sim = SimStart(o);
        ASSERT_NE(sim, nullptr);
        // Left edge 1000, width 500, speed 0: the edges lie at 1000 and 1500 until a test moves
        // the object.
        SimSetObject(sim, 1000, 500, 0);
        c = std::make_unique<Client>(SimDevicePath(sim));
        ASSERT_GE(c->fd, 0);
    }
    void SetUp() override { Start(); }
    void TearDown() override
    {
        c.reset();
        SimStop(sim);
    }
    // Reads a set from the sensor directly, not over the line. mem is 0 for RAM and 1 for EEPROM,
    // set is 0 or 1.
    std::vector<uint16_t> Set(int mem, int set)
    {
        std::vector<uint16_t> w(15);
        SimGetSet(sim, mem, set, w.data());
        return w;
    }
};

// The power-up set 0. The tests change some of its words by index: 0 power, 3 evaluation mode (1
// is the right edge), 4 and 5 the window, 6 the set-point, 7 the tolerance, 14 the AUTO threshold.
const std::vector<uint16_t> kSet0 = {500, 1, 1, 1, 1, 4096, 512, 100, 100, 1, 0, 0, 0, 1, 0};
// the M8's power-up set 1: its slope is its pixel pitch, 1.95 um x 1024 = 1997
const std::vector<uint16_t> kSet1 = {40, 70, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1997, 0, 32767, 0};

}  // namespace

// ---------------------------------------------------------------------------
// Replies byte by byte, m8 sensor at power-up.

struct ReplyCase {
    const char* name;
    uint16_t code, arg;
    std::vector<uint16_t> payload;
    Bytes expected;
};

TEST_F(SensorFixture, AnswerRepliesByteByByte)
{
    // Fifteen different values fill the payload, so the echo shows a lost or swapped word, and a
    // reply that copied the request's payload by mistake would stand out in the other rows.
    std::vector<uint16_t> seq(15);
    for (int i = 0; i < 15; ++i)
        seq[i] = uint16_t(i + 1);
    const std::vector<ReplyCase> cases = {
        {"echo", 5, 0, seq, AnswerFrame(5, 0, seq)},
        {"echo keeps the argument", 5, 7, {0xABCD}, AnswerFrame(5, 7, {0xABCD})},
        {"identification", 10, 0, {9, 9, 9}, AnswerFrame(10, 1, {2048, 2, 101, 4096, 4096, 1, 2048, 303, 80, 1024})},
        {"RAM set 0", 2, 0, seq, AnswerFrame(2, 0, kSet0)},
        {"RAM set 1", 2, 1, seq, AnswerFrame(2, 1, kSet1)},
        {"EEPROM set 0", 4, 0, {}, AnswerFrame(4, 0, kSet0)},
        {"EEPROM set 1", 4, 1, {}, AnswerFrame(4, 1, kSet1)},
        {"reset max/min", 11, 0, seq, AnswerFrame(11, 0, {})},
        {"calibration start", 12, 1, seq, AnswerFrame(12, 1, {1997, 32767, 1})},
        {"calibration store", 12, 2, {34052, 32712}, AnswerFrame(12, 2, {34052, 32712, 1})},
        {"calibration end", 12, 0, seq, AnswerFrame(12, 0, {34052, 32712, 0})},
        {"X-FLASH write echoes offset and page",
         102,
         248,
         {9, 1, 2, 3, 4, 5, 6, 7, 8},
         AnswerFrame(102, 248, {248, 9})},
    };
    // The rows run in order on one sensor and the calibration rows build on each other: start
    // reports the power-up slope and offset, store replaces them, end reports the stored pair with
    // its last word back at 0.
    for (const ReplyCase& k : cases) {
        SCOPED_TRACE(k.name);
        Bytes r = c->Ask(k.code, k.arg, k.payload);
        EXPECT_EQ(r, k.expected);
    }
    // The calibration values went into RAM set 1 (slope and offset words).
    auto s1 = Set(0, 1);
    // Slope and offset take two words each, low word first. Both stored values fit in 16 bits, so
    // the high words are 0.
    EXPECT_EQ(s1[11], 34052);
    EXPECT_EQ(s1[12], 0);
    EXPECT_EQ(s1[13], 32712);
    EXPECT_EQ(s1[14], 0);
}

TEST_F(SensorFixture, NoReplyToWritesNorToUnknownCodes)
{
    for (uint16_t code : {1, 3, 0, 14, 99, 200}) {
        SCOPED_TRACE(code);
        c->Send(code, 0, kSet0);
        // Asking for one byte is enough: any reply at all would fill the read and fail the check.
        EXPECT_TRUE(c->Read(1, 0.15).empty());
    }
    // The line still works afterwards.
    EXPECT_EQ(c->Ask(5, 0).size(), 36u);
}

TEST_F(SensorFixture, FirmwareTextIs72BytesInTheLayoutOfThePcbType)
{
    Bytes r = c->Ask(7, 0, {}, 72);
    ASSERT_EQ(r.size(), 72u);
    // No further byte follows the 72, as this reply has neither header nor padding to a frame.
    EXPECT_TRUE(c->Read(1, 0.05).empty());
    EXPECT_EQ(r, SimFirmwareBytes("m8"));
    EXPECT_EQ(std::string(r.begin(), r.begin() + 8), "Q-TAM-M8");  // pcbtype 101: a byte a character

    SimSetSensorType(sim, "m5");  // pcbtype 0: one character in the low byte of each word
    r = c->Ask(7, 0, {}, 72);
    ASSERT_EQ(r.size(), 72u);
    std::string text;
    // Words travel high byte first, so each pair is a zero followed by the character; 72 bytes
    // hold 36 characters in this layout.
    for (size_t i = 0; i < 72; i += 2) {
        EXPECT_EQ(r[i], 0) << "high byte of word " << i / 2;
        text += char(r[i + 1]);
    }
    EXPECT_EQ(text.substr(0, 8), "Q-TAM-M5");
}

TEST_F(SensorFixture, MeasurementFrameLayout)
{
    SimSetObject(sim, 1000, 500, 0);
    struct ModeCase {
        uint16_t evalmode;
        std::function<void(uint16_t ledge, uint16_t redge, uint16_t mvalue)> check;
    };
    const std::vector<ModeCase> modes = {
        {0, [](uint16_t l, uint16_t, uint16_t m) { EXPECT_EQ(m, l); }},
        {1, [](uint16_t, uint16_t r, uint16_t m) { EXPECT_EQ(m, r); }},
        {2, [](uint16_t l, uint16_t r, uint16_t m) { EXPECT_EQ(m, r - l); }},
        {3, [](uint16_t l, uint16_t r, uint16_t m) { EXPECT_EQ(m, (l + r) / 2); }},
        {4, [](uint16_t l, uint16_t r, uint16_t m) { EXPECT_NEAR(m, r - l, 3); }},
    };
    uint16_t slope1[15];
    std::copy(kSet1.begin(), kSet1.end(), slope1);
    // The slope is split into words, low one first: 1 x 65536 + 4464 = 70000. It needs more than
    // 16 bits, so the test fails if the high word is ignored.
    slope1[11] = 4464;  // slope 70000 = 68.36 um per pixel
    slope1[12] = 1;
    // The offset is stored with 32767 standing for zero, so that it can go below zero in an
    // unsigned word.
    slope1[13] = 32767 + 100;  // offset +100 um
    SimSetSet(sim, 0, 1, slope1);
    uint16_t prevHelp = 0;
    for (const ModeCase& k : modes) {
        SCOPED_TRACE(k.evalmode);
        std::vector<uint16_t> s0 = kSet0;
        s0[3] = k.evalmode;
        // The mode, set-point and power are changed in the sensor's RAM, while the request below
        // carries kSet0. A sensor that took the payload would answer with 512 and 500 in place of
        // 777 and 650.
        s0[6] = 777;  // teachval
        s0[0] = 650;  // power
        uint16_t w[15];
        std::copy(s0.begin(), s0.end(), w);
        SimSetSet(sim, 0, 0, w);
        Bytes r = c->Ask(8, 0, kSet0);  // the payload of a measurement request is not taken
        ASSERT_EQ(r.size(), 36u);
        EXPECT_EQ(WordAt(r, 0), 0x00AA);
        EXPECT_EQ(WordAt(r, 1), 8);
        uint16_t ledge = WordAt(r, 2), redge = WordAt(r, 3), mvalue = WordAt(r, 4);
        EXPECT_NEAR(ledge, 1000, 8);  // within the blur of the shadow's edge
        EXPECT_NEAR(redge, 1500, 8);
        k.check(ledge, redge, mvalue);
        // The micrometre value also comes low word first.
        uint32_t um = WordAt(r, 5) | (uint32_t(WordAt(r, 6)) << 16);
        // Pixels times slope over 1024, cut to a whole number, then the offset. A width of 500
        // gives 70000 x 500 / 1024 = 34179, plus 100 is 34279. The product is formed in 64 bits
        // because a 16-bit value times 70000 can pass 32 bits.
        EXPECT_EQ(um, uint32_t(70000ull * mvalue / 1024 + 100));
        EXPECT_EQ(WordAt(r, 7), 777);  // teachval
        EXPECT_EQ(WordAt(r, 8), 100);  // tolerance at the sensor
        EXPECT_EQ(WordAt(r, 9), 2);    // edges
        EXPECT_EQ(WordAt(r, 10), 0);   // lit at both window ends
        EXPECT_EQ(WordAt(r, 11), 0);
        EXPECT_EQ(WordAt(r, 12), 650);  // power in use
        uint16_t videoMax = WordAt(r, 16);
        // 40 percent of full scale is the fixed threshold of set 1, here 409. The brightest video
        // has to lie above it for edges to exist, and below 1024 so that the signal is not
        // clipped.
        EXPECT_GT(videoMax, 1024 * 40 / 100);
        EXPECT_LT(videoMax, 1024);
        // Compared with the scan before; in the first round with 0, so the first count must
        // already differ from that.
        EXPECT_NE(WordAt(r, 17), prevHelp);  // scan counter moves
        prevHelp = WordAt(r, 17);
    }
}

TEST_F(SensorFixture, CompactFrameLayoutAndOneEdge)
{
    Bytes r = c->Ask(18, 0, kSet0);
    ASSERT_EQ(r.size(), 36u);
    EXPECT_EQ(WordAt(r, 0), 0x00AA);
    EXPECT_EQ(WordAt(r, 1), 18);
    // The compact frame puts the value before the two edges, where the code 8 frame has the edges
    // first.
    uint16_t mvalue = WordAt(r, 2), ledge = WordAt(r, 3), redge = WordAt(r, 4);
    EXPECT_NEAR(ledge, 1000, 4);
    EXPECT_NEAR(redge, 1500, 4);
    EXPECT_EQ(mvalue, redge);                                               // evaluation mode 1 at power-up
    // With the right edge at 1500 this is 1997 x 1500 / 1024 = 2925.
    EXPECT_EQ(WordAt(r, 5) | (WordAt(r, 6) << 16), 1997u * mvalue / 1024);  // slope 1997, offset 0 um
    EXPECT_EQ(WordAt(r, 7), 2);
    for (size_t w = 9; w < 18; ++w)
        EXPECT_EQ(WordAt(r, w), 0) << w;

    // An object across the right end of the window: one falling edge only.
    SimSetObject(sim, 3000, 2000, 0);
    r = c->Ask(8, 0);
    ASSERT_EQ(r.size(), 36u);
    // The object reaches from 3000 to 5000 and the window ends at 4096, so the shadow has no right
    // edge and that word is 0.
    EXPECT_NEAR(WordAt(r, 2), 3000, 4);
    EXPECT_EQ(WordAt(r, 3), 0);
    EXPECT_EQ(WordAt(r, 9), 1);
    EXPECT_LT(WordAt(r, 10), WordAt(r, 11));  // dark towards the end: start mark below end mark
    // No object: no edges.
    SimSetObject(sim, 0, 0, 0);
    r = c->Ask(8, 0);
    EXPECT_EQ(WordAt(r, 9), 0);
    // Without an edge the value falls to 0 and does not keep the last measurement.
    EXPECT_EQ(WordAt(r, 4), 0);
}

TEST_F(SensorFixture, AnalogMaxMinFollowTheValueUntilReset)
{
    SimSetObject(sim, 1000, 500, 0);
    // The reply is not needed, but the value 1500 has to enter the minimum before the object moves
    // on.
    c->Ask(8, 0);
    SimSetObject(sim, 1200, 500, 0);
    Bytes r = c->Ask(8, 0);
    EXPECT_NEAR(WordAt(r, 13), 1700, 4);  // max of the right edge
    EXPECT_NEAR(WordAt(r, 14), 1500, 4);  // min
    // The reset drops the range from 1500 to 1700; the next measurement then sets both ends to its
    // own value.
    c->Ask(11, 0);
    r = c->Ask(8, 0);
    EXPECT_EQ(WordAt(r, 13), WordAt(r, 4));
    EXPECT_EQ(WordAt(r, 14), WordAt(r, 4));
}

TEST_F(SensorFixture, TeachTakesTheMeasuredPositionIntoRam)
{
    std::vector<uint16_t> s0 = kSet0;
    s0[3] = 0;    // left edge
    s0[6] = 55;   // the set-point the PC holds
    s0[7] = 222;  // edited tolerance travels with the teach
    Bytes r = c->Ask(6, 0, s0);
    ASSERT_EQ(r.size(), 36u);
    EXPECT_EQ(WordAt(r, 1), 6);
    // Sync word, code and argument come first, so word 3 + 6 of the frame is word 6 of the set,
    // the set-point.
    uint16_t taught = WordAt(r, 3 + 6);
    EXPECT_NEAR(taught, 1000, 4);
    auto ram0 = Set(0, 0);
    EXPECT_EQ(ram0[6], taught);
    EXPECT_EQ(ram0[7], 222);
    // Set 0 in the EEPROM still has its power-up 512, so a taught value has to be stored there by
    // a separate write.
    EXPECT_EQ(Set(1, 0)[6], 512);  // the EEPROM keeps its set-point
    r = c->Ask(8, 0);
    EXPECT_EQ(WordAt(r, 7), taught);
}

// ---------------------------------------------------------------------------
// Identification of every type.

struct TypeRow {
    const char* name;
    uint16_t ccdtype, hwtype, virtpixel;
};
// Written out by hand and not taken from SimTypeInfoFor, so an error in the simulator's table
// shows up. The order counts too: the names are compared with SimSensorTypes as a list.
const TypeRow kRows[] = {
    {"m5", 1, 150, 1024},   {"m8", 1, 80, 4096},      {"m4", 4, 20200, 1024},  {"m7", 4, 60, 2048},
    {"m2", 4, 10522, 2048}, {"m3", 101, 20160, 1024}, {"m9", 102, 500, 1536},  {"m6", 103, 750, 3072},
    {"m1", 104, 750, 6144}, {"hx400", 1, 400, 2048},  {"unknown", 7, 1, 1024},
};

TEST(SimTypes, NamesAreTheRowsOfTheTypeTable)
{
    std::vector<std::string> names;
    for (const TypeRow& r : kRows)
        names.push_back(r.name);
    EXPECT_EQ(SimSensorTypes(), names);
    SimOptions o;
    o.sensorType = "no-such-sensor";
    // A name outside the table gives no sensor. "unknown" is a row of its own and does start.
    EXPECT_EQ(SimStart(o), nullptr);
}

TEST_F(SensorFixture, IdentificationOfEveryType)
{
    // Record that the table holds types with pcbtype 0 and types with another one, as the layout
    // of the firmware text depends on it.
    bool pcbZero = false, pcbOther = false;
    for (const TypeRow& row : kRows) {
        SCOPED_TRACE(row.name);
        // The type changes on the running sensor, so the client keeps its open port.
        SimSetSensorType(sim, row.name);
        Bytes r = c->Ask(10, 0);
        ASSERT_EQ(r.size(), 36u);
        EXPECT_EQ(WordAt(r, 0), 0x00AA);
        EXPECT_EQ(WordAt(r, 1), 10);
        EXPECT_EQ(WordAt(r, 2), row.ccdtype);
        EXPECT_EQ(WordAt(r, 11), row.hwtype);
        EXPECT_EQ(WordAt(r, 6), row.virtpixel);
        SimTypeInfo ti;
        ASSERT_TRUE(SimTypeInfoFor(row.name, &ti));
        const uint16_t words[11] = {ti.ccdtype,      ti.ccdmaxpixel, ti.ccdresolution, ti.pcbtype,
                                    ti.ccdvirtpixel, ti.ccdsubpixel, ti.ccdpixB,       ti.ccdpixE,
                                    ti.softversion,  ti.hwtype,      ti.adcmax};
        // Words 2 to 12 of the reply follow the order of this array; the loop after it checks that
        // the remaining words are 0.
        for (int i = 0; i < 11; ++i)
            EXPECT_EQ(WordAt(r, 2 + i), words[i]) << "word " << 2 + i;
        for (int i = 13; i < 18; ++i)
            EXPECT_EQ(WordAt(r, i), 0);
        EXPECT_TRUE(ti.adcmax == 256 || ti.adcmax == 1024);
        (ti.pcbtype == 0 ? pcbZero : pcbOther) = true;
        // The evaluation window of the power-up set fits the line.
        auto s0 = Set(1, 0);
        EXPECT_EQ(s0[4], 1);
        EXPECT_EQ(s0[5], row.virtpixel);
        EXPECT_EQ(Set(0, 0), s0);  // RAM loaded from the EEPROM
        // Edges are found on every line: an object in the middle.
        double n = row.virtpixel;
        // The position scales with the line so that the object fits every type: on 1024 pixels the
        // edges are at about 410 and 512, on 6144 at about 2458 and 3072.
        SimSetObject(sim, n * 0.4, n * 0.1, 0);
        r = c->Ask(8, 0);
        EXPECT_EQ(WordAt(r, 9), 2);
        EXPECT_NEAR(WordAt(r, 2), n * 0.4, 4);
        EXPECT_NEAR(WordAt(r, 3), n * 0.5, 4);
        EXPECT_LT(WordAt(r, 16), ti.adcmax);
    }
    EXPECT_TRUE(pcbZero);
    EXPECT_TRUE(pcbOther);
}

// The power-up slope is the pixel pitch of the type's data (x 1024), so that the
// micrometres of a measurement are true ones: 300 pixels of the M8 are 585 um.
TEST_F(SensorFixture, PowerUpSlopeIsThePixelPitchOfTheType)
{
    // clang-format off
    const struct { const char* type; double pitch; } kPitch[] = {
        {"m5", 7.8}, {"m8", 1.95}, {"m4", 6.25}, {"m7", 3.125}, {"m2", 1500.0 / 2048.0},
        {"m3", 15.875}, {"m9", 15.875}, {"m6", 15.875}, {"m1", 15.875}, {"hx400", 1.0}, {"unknown", 1.0}};
    // clang-format on
    for (const auto& k : kPitch) {
        SCOPED_TRACE(k.type);
        SimStop(sim);
        c.reset();
        // A new start and not SimSetSensorType, since the check is about what the sets hold at
        // power-up.
        Start(k.type);
        const std::vector<uint16_t> s1 = Set(1, 1);
        const uint32_t slope = s1[11] | (uint32_t(s1[12]) << 16);
        // Rounded to the nearest whole number: 7.8 x 1024 = 7987.2 gives 7987, and 1.95 x 1024 =
        // 1996.8 gives 1997.
        EXPECT_EQ(slope, uint32_t(std::lround(k.pitch * 1024.0)));
        EXPECT_EQ(Set(0, 1), s1) << "RAM from the EEPROM";
    }
    SimStop(sim);
    c.reset();
    Start("m8");
    std::vector<uint16_t> s0 = kSet0;
    s0[3] = 2;  // the width
    c->Send(1, 0, s0);
    SimSetObject(sim, 1000, 300, 0);
    const Bytes r = c->Ask(8, 0);
    ASSERT_EQ(r.size(), 36u);
    const uint32_t um = WordAt(r, 5) | (uint32_t(WordAt(r, 6)) << 16);
    // Compared with the width actually measured, so one micrometre is enough for the rounded slope
    // and the cut-off fraction.
    EXPECT_NEAR(double(um), 1.95 * WordAt(r, 4), 1.0);
    // Compared with the true width, so the tolerance also has to cover the error of the edges: 12
    // um are about six pixels.
    EXPECT_NEAR(double(um), 585.0, 12.0);
}

// ---------------------------------------------------------------------------
// Parameter sets in RAM and EEPROM.

TEST_F(SensorFixture, ParameterSetsKeptApartInRamAndEeprom)
{
    // Four sets with ranges of their own, from 100, 200, 300 and 400, so that a set stored or read
    // in the wrong place is seen at once.
    std::vector<uint16_t> a(15), b(15), e(15), f(15);
    for (int i = 0; i < 15; ++i) {
        a[i] = uint16_t(100 + i);
        b[i] = uint16_t(200 + i);
        e[i] = uint16_t(300 + i);
        f[i] = uint16_t(400 + i);
    }
    c->Send(1, 0, a);
    c->Send(1, 1, b);
    c->Send(3, 0, e);
    c->Send(3, 1, f);
    // The sensor takes the line in order, so this answer also shows that the four writes before it
    // have been carried out and the sets can be read directly below.
    EXPECT_EQ(c->Ask(2, 0, kSet1), AnswerFrame(2, 0, a));  // the request's payload is not taken
    EXPECT_EQ(c->Ask(2, 1), AnswerFrame(2, 1, b));
    EXPECT_EQ(c->Ask(4, 0), AnswerFrame(4, 0, e));
    EXPECT_EQ(c->Ask(4, 1), AnswerFrame(4, 1, f));
    EXPECT_EQ(Set(0, 0), a);
    EXPECT_EQ(Set(0, 1), b);
    EXPECT_EQ(Set(1, 0), e);
    EXPECT_EQ(Set(1, 1), f);
    // Sets placed from the test side travel the other way.
    uint16_t w[15];
    for (int i = 0; i < 15; ++i)
        w[i] = uint16_t(i * 1000);
    SimSetSet(sim, 1, 1, w);
    EXPECT_EQ(c->Ask(4, 1), AnswerFrame(4, 1, std::vector<uint16_t>(w, w + 15)));
    // Placing EEPROM set 1 leaves RAM set 1 as it was written over the line.
    EXPECT_EQ(c->Ask(2, 1), AnswerFrame(2, 1, b));
}

// ---------------------------------------------------------------------------
// Blocks and the AUTO threshold.

TEST_F(SensorFixture, VideoBlocksAreTheModelsVideoSignal)
{
    Bytes all;
    // The argument is the first sample of a block of 64 words, so four requests of 128 bytes cover
    // the 256 samples.
    for (uint16_t first : {0, 64, 128, 192}) {
        Bytes r = c->Ask(9, first, {0}, 128);
        ASSERT_EQ(r.size(), 128u) << first;
        EXPECT_TRUE(c->Read(1, 0.05).empty());  // exactly 128 bytes, no header
        all.insert(all.end(), r.begin(), r.end());
    }
    uint16_t video[256];
    // The object stands still, so the signal read from the model now must equal the blocks sent
    // before.
    SimGetVideo(sim, video);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(WordAt(all, i), video[i]) << i;
    // The shadow of the object (pixels 1000 to 1500, 16 pixels a sample) is dark.
    EXPECT_LT(video[78], 1024 * 40 / 100);
    // Samples 40 and 120 are pixels 640 and 1920, one on each side of the shadow, while sample 78
    // is pixel 1248 inside it.
    EXPECT_GT(video[40], 1024 * 40 / 100);
    EXPECT_GT(video[120], 1024 * 40 / 100);
}

TEST_F(SensorFixture, AutoThresholdStoredFromThePresentVideo)
{
    uint16_t before[256], profile[256], video[256];
    SimGetThresholdProfile(sim, before);
    SimSetObject(sim, 0, 0, 0);  // free light path
    // The argument is the percentage of the present video to store, and payload word 0 the filter,
    // 0 for none. The object has to be out of the light first, or its shadow would become part of
    // the threshold.
    Bytes r = c->Ask(13, 50, {0});
    EXPECT_EQ(r, AnswerFrame(13, 50, {50, 0}));
    SimGetThresholdProfile(sim, profile);
    SimGetVideo(sim, video);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(profile[i], video[i] * 50 / 100) << i;
    EXPECT_NE(std::memcmp(before, profile, sizeof before), 0);
    // The percentage is entered in word 1 of set 1 in both memories.
    EXPECT_EQ(Set(0, 1)[1], 50);  // vthdauto
    EXPECT_EQ(Set(1, 1)[1], 50);

    // Block kind 1 reads the stored profile back.
    Bytes all;
    for (uint16_t first : {0, 64, 128, 192}) {
        Bytes b = c->Ask(9, first, {1}, 128);
        ASSERT_EQ(b.size(), 128u);
        all.insert(all.end(), b.begin(), b.end());
    }
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(WordAt(all, i), profile[i]) << i;

    // With a filter the stored profile is smoother than the bare one.
    c->Ask(13, 50, {3});
    uint16_t filtered[256];
    SimGetThresholdProfile(sim, filtered);
    // Sums how far each sample lies off the straight line between its neighbours. An even slope
    // adds nothing, so the sum measures noise and not the shape of the light profile.
    auto roughness = [](const uint16_t* p) {
        long s = 0;
        for (int i = 1; i < 255; ++i)
            s += std::abs(2 * p[i] - p[i - 1] - p[i + 1]);
        return s;
    };
    EXPECT_LT(roughness(filtered), roughness(profile));

    // AUTO mode finds the object's edges against the stored profile.
    SimSetObject(sim, 2000, 400, 0);
    std::vector<uint16_t> s0 = kSet0;
    // Word 14 switches from the fixed level to the stored profile. The object is put back after
    // the profile was taken, so its shadow falls below it.
    s0[14] = 1;
    c->Send(1, 0, s0);
    r = c->Ask(8, 0);
    EXPECT_EQ(WordAt(r, 9), 2);
    EXPECT_NEAR(WordAt(r, 2), 2000, 4);
    EXPECT_NEAR(WordAt(r, 3), 2400, 4);
}

TEST_F(SensorFixture, FixedThresholdLevelMovesTheEdges)
{
    // A higher threshold cuts the blurred shadow edge further out.
    std::vector<uint16_t> s1 = kSet1;
    // Word 0 of set 1 is the fixed threshold in percent of full scale.
    s1[0] = 15;
    c->Send(1, 1, s1);
    Bytes low = c->Ask(8, 0);
    s1[0] = 35;
    c->Send(1, 1, s1);
    Bytes high = c->Ask(8, 0);
    EXPECT_EQ(WordAt(low, 9), 2);
    EXPECT_EQ(WordAt(high, 9), 2);
    // The signal rises gradually on the way out of the shadow, so a higher level is reached
    // further from its middle: the left edge moves down and the right edge up.
    EXPECT_LT(WordAt(high, 2), WordAt(low, 2));
    EXPECT_GT(WordAt(high, 3), WordAt(low, 3));
    // Above the whole light profile: everything is dark, no edges.
    s1[0] = 200;
    c->Send(1, 1, s1);
    EXPECT_EQ(WordAt(c->Ask(8, 0), 9), 0);
}

TEST(SimModel, DeterministicForASeed)
{
    // Starts a new sensor for each run and joins the replies of three measurements and three video
    // blocks. The object has speed 0, so the time a run takes cannot change the bytes and the seed
    // is the one thing that varies.
    auto frames = [](uint32_t seed) {
        SimOptions o;
        o.pace = false;
        o.seed = seed;
        SimSensor* s = SimStart(o);
        SimSetObject(s, 1500, 300, 0);
        Client c(SimDevicePath(s));
        Bytes out;
        for (int i = 0; i < 3; ++i) {
            Bytes r = c.Ask(8, 0);
            out.insert(out.end(), r.begin(), r.end());
            r = c.Ask(9, 0, {0}, 128);
            out.insert(out.end(), r.begin(), r.end());
        }
        SimStop(s);
        return out;
    };
    Bytes a = frames(7), b = frames(7), d = frames(8);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, d);
}

TEST_F(SensorFixture, ObjectMovesAtItsSpeed)
{
    SimSetObject(sim, 1000, 300, 2000);  // 2000 pixels a second
    Bytes a = c->Ask(8, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Bytes b = c->Ask(8, 0);
    int moved = int(WordAt(b, 2)) - int(WordAt(a, 2));
    // 100 ms at 2000 pixels a second are 200 pixels. The upper limit allows 200 ms between the two
    // scans, as a sleep may last longer than asked.
    EXPECT_GT(moved, 150);
    EXPECT_LT(moved, 400);
}

// ---------------------------------------------------------------------------
// Self-sent compact frames in serial mode 1.

TEST_F(SensorFixture, SerialModeSendsCompactFramesByItself)
{
    // The trigger rate alone sends nothing; word 2 of RAM set 1 has to select mode 1 as well.
    SimSetTriggerRate(sim, 100);
    EXPECT_TRUE(c->Read(1, 0.1).empty());  // mode 0: silent
    std::vector<uint16_t> s1 = kSet1;
    s1[2] = 1;
    c->Send(1, 1, s1);
    Bytes r = c->Read(36 * 20, 2.0);
    ASSERT_EQ(r.size(), 36u * 20);
    int n18 = 0, n19 = 0;
    for (size_t f = 0; f < 20; ++f) {
        // The stream is cut every 36 bytes, so one lost or surplus byte would move the sync word
        // of the frames behind it.
        Bytes fr(r.begin() + long(36 * f), r.begin() + long(36 * f + 36));
        EXPECT_EQ(WordAt(fr, 0), 0x00AA);
        uint16_t code = WordAt(fr, 1);
        EXPECT_TRUE(code == 18 || code == 19) << code;
        (code == 18 ? n18 : n19)++;
        EXPECT_NEAR(WordAt(fr, 3), 1000, 4);  // left edge in word 1 of the compact payload
        EXPECT_EQ(WordAt(fr, 7), 2);
    }
    // Both codes have to turn up among the twenty frames; how they alternate is left open.
    EXPECT_GT(n18, 0);
    EXPECT_GT(n19, 0);
    // Commands are still answered in between; mode 0 ends the stream.
    s1[2] = 0;
    c->Send(1, 1, s1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Frames sent before the mode change may still be waiting or on their way. The second pause
    // and flush take those that came in around the first, so the silence check starts on an empty
    // line.
    tcflush(c->fd, TCIFLUSH);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tcflush(c->fd, TCIFLUSH);
    EXPECT_TRUE(c->Read(1, 0.15).empty());
    EXPECT_EQ(c->Ask(5, 0), AnswerFrame(5, 0, {}));
}

// ---------------------------------------------------------------------------
// Frame sync on the receive side.

TEST_F(SensorFixture, DummyByteBeforeAFrameIsLoggedAsAStrayRun)
{
    SimClearReceived(sim);
    // A zero byte is also the first half of the sync word 0x00AA. On 00 00 AA the receiver must
    // give up the first zero and still find the frame at the second.
    Bytes b = {0x00};
    Bytes f = CommandFrame(5, 0, {1, 2, 3});
    b.insert(b.end(), f.begin(), f.end());
    c->Write(b);
    EXPECT_EQ(c->Read(36), AnswerFrame(5, 0, {1, 2, 3}));
    auto log = SimReceived(sim);
    // The log keeps the stray run and the frame as two entries in order of arrival.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].bytes, Bytes{0x00});
    EXPECT_EQ(log[1].bytes, f);
    EXPECT_LE(log[0].t, log[1].t);
}

TEST_F(SensorFixture, StrayBytesAndAbandonedHalfFramesAreDropped)
{
    SimClearReceived(sim);
    Bytes f = CommandFrame(5, 0, {7});
    Bytes half = CommandFrame(2, 0);
    // 17 of 36 bytes. Without the pause, the first 19 bytes of the next frame would complete it as
    // a false frame.
    half.resize(17);
    struct Case {
        const char* name;
        Bytes before;
        int pauseMs;
    };
    // The noise has AA 00, the sync word the wrong way round, and ends in two zeros, so the true
    // start lies across the join with the frame. The 160 ms pauses are long enough for the
    // receiver to abandon what it has begun.
    const std::vector<Case> cases = {
        {"noise before the sync word", {0x12, 0x55, 0xAA, 0x00, 0x00}, 0},
        {"half a frame, then a pause", half, 160},
        {"a lone dummy byte, then a pause", {0x00}, 160},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SimClearReceived(sim);
        c->Write(k.before);
        if (k.pauseMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(k.pauseMs));
        c->Write(f);
        EXPECT_EQ(c->Read(36), AnswerFrame(5, 0, {7}));
        // The abandoned bytes must not bring a reply of their own.
        EXPECT_TRUE(c->Read(1, 0.05).empty());
        auto log = SimReceived(sim);
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].bytes, k.before);
        EXPECT_EQ(log[1].bytes, f);
    }
}

// ---------------------------------------------------------------------------
// X-FLASH.

TEST_F(SensorFixture, XFlashClearNeedsTheGuardWordEverywhere)
{
    std::vector<uint16_t> guard(15, SIM_XFLASH_ERASE_GUARD);
    std::vector<uint16_t> almost = guard;
    // The last word is off, so a sensor that checks just the first words would clear the table.
    almost[14] = 0x55AB;
    uint16_t t[SIM_XFLASH_WORDS];

    // The reply says 0 for refused, and the table must keep the 32767 it holds at the start.
    EXPECT_EQ(c->Ask(101, 0, almost), AnswerFrame(101, 0, {0}));
    SimGetXFlash(sim, t, SIM_XFLASH_WORDS);
    EXPECT_TRUE(std::all_of(t, t + SIM_XFLASH_WORDS, [](uint16_t w) { return w == 32767; }));

    EXPECT_EQ(c->Ask(101, 0, guard), AnswerFrame(101, 0, {1}));
    SimGetXFlash(sim, t, SIM_XFLASH_WORDS);
    // A cleared word reads 0xFFFF, which the next test uses to tell words that were not written.
    EXPECT_TRUE(std::all_of(t, t + SIM_XFLASH_WORDS, [](uint16_t w) { return w == 0xFFFF; }));
}

TEST_F(SensorFixture, XFlashWholeTableWrittenAndReadBack)
{
    struct Case {
        const char* type;
        int words;
    };
    for (Case k : {Case{"m8", 2048}, Case{"hx400", 1024}}) {
        SCOPED_TRACE(k.type);
        SimSetSensorType(sim, k.type);
        // The table is cleared for each type, or the values of the type before would still stand
        // in the words checked as unwritten.
        c->Ask(101, 0, std::vector<uint16_t>(15, SIM_XFLASH_ERASE_GUARD));
        // Pages 2 to 9 with 256 words each are 2048 words, sent eight at a time at offsets 0 to
        // 248.
        for (uint16_t page = 2; page <= 9; ++page)
            for (uint16_t off = 0; off <= 248; off += 8) {
                // The page comes first, then eight data words, each the word's place in the table
                // plus 5. Page 3, offset 8, first word: 256 + 8 + 0 + 5 = 269. The six words left
                // over are filled with the guard value.
                std::vector<uint16_t> p = {page};
                for (int j = 0; j < 8; ++j)
                    p.push_back(uint16_t((page - 2) * 256 + off + j + 5));
                p.resize(15, SIM_XFLASH_ERASE_GUARD);
                Bytes r = c->Ask(102, off, p);
                ASSERT_EQ(r, AnswerFrame(102, off, {off, page}));
            }
        std::vector<uint16_t> t(SIM_XFLASH_WORDS);
        SimGetXFlash(sim, t.data(), SIM_XFLASH_WORDS);
        // The hx400 confirms pages 6 to 9 like the others, but its table ends at word 1024, so
        // those words stay 0xFFFF.
        for (int i = 0; i < SIM_XFLASH_WORDS; ++i)
            ASSERT_EQ(t[i], i < k.words ? uint16_t(i + 5) : uint16_t(0xFFFF)) << i;
    }
}

TEST_F(SensorFixture, FrameInPiecesWithShortPausesIsOneFrame)
{
    SimClearReceived(sim);
    Bytes f = CommandFrame(5, 0, {9, 8});
    // Three pieces of 12 bytes, each followed by 30 ms. The receiver must bridge such gaps, while
    // the 160 ms of the stray byte test make it drop a half frame.
    for (size_t at = 0; at < 36; at += 12) {
        c->Write(Bytes(f.begin() + long(at), f.begin() + long(at + 12)));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_EQ(c->Read(36), AnswerFrame(5, 0, {9, 8}));
    auto log = SimReceived(sim);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].bytes, f);
}

// The paced line never runs ahead of 19200 baud: a request counts only once
// its 36 bytes have crossed, and the reply's 36 bytes take their time too.
// (Lower bounds only; the achieved pace is measured by bench-sim-pacing.)
TEST(SimPaced, RepliesNeverArriveBeforeTheLineCouldCarryThem)
{
    // The options keep their defaults here, as this test needs the pacing that the others switch
    // off.
    SimOptions o;
    SimSensor* s = SimStart(o);
    ASSERT_NE(s, nullptr);
    Client c(SimDevicePath(s));
    // Ten bits a byte with start and stop bit, about 0.52 ms.
    const double byteTime = 10.0 / 19200.0;
    for (uint16_t code : {5, 8, 10}) {
        SCOPED_TRACE(code);
        SimClearReceived(s);
        // Started before the request is written, so its 36 bytes are part of the time measured.
        auto t0 = std::chrono::steady_clock::now();
        c.Send(code, 0);
        Bytes r = c.Read(36, 2.0);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ASSERT_EQ(r.size(), 36u);
        EXPECT_EQ(WordAt(r, 0), 0x00AA);
        EXPECT_EQ(WordAt(r, 1), code);
        // 72 bytes, there and back, take 37.5 ms; one percent is allowed off, which makes the
        // limit about 37.1 ms.
        EXPECT_GE(took, 72 * byteTime * 0.99);
        auto log = SimReceived(s);
        ASSERT_EQ(log.size(), 1u);
    }
    SimStop(s);
}
