// Publishing to the plant, end to end: the program's commands as processes of their own
// against a sensor written apart (tests/support/plant_sensor.h), Debian's mosquitto
// broker started by the test, and a subscriber of the test's own.  What reached the
// plant is compared with what the sensor sent, frame by frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sys/stat.h>

#include "tests/cli/cli_run.h"
#include "tests/publish/broker.h"
#include "tests/publish/publish_cli.h"
#include "tests/support/harness.h"
#include "tests/support/plant_sensor.h"

namespace {

// Runs the program's watch and record commands against a simulated sensor and checks three views
// of the same frames against each other: what the sensor sent, what the subscriber received and,
// for a recording, the file written. Each test starts the broker, waits until its subscriber is
// subscribed, starts the sensor and only then the command, because measurements are not retained
// and early ones would be missed. A callback passed to RunCli observes the running command and
// signals it or stops the broker. The command's exit code, its standard error stream and the
// broker's retained messages are checked after it ends.
void useSettings(const std::string& dir, const std::string& extra = "") { UseSettings(dir, extra); }

// Integer division and remainder keep the text exact, with no floating-point rounding; the
// remainder is padded to three digits. For um of zero or more: 2222 gives "2.222", 5000 gives
// "5.000" and 45 gives "0.045".
std::string micrometresAsMm(long um)
{
    char text[32];
    std::snprintf(text, sizeof text, "%ld.%03ld", um / 1000, um % 1000);
    return text;
}

// Takes the value in pixels, not micrometres. The comparisons are strict, so a value exactly on
// either limit still counts as "ok".
const char* toleranceOf(long value)
{
    if (value > PlantSensor::kSetPoint + PlantSensor::kTolUp)
        return "upper";
    if (value < PlantSensor::kSetPoint - PlantSensor::kTolLow)
        return "lower";
    return "ok";
}

// The measurements arrived exactly once, in order, each with the values the sensor sent.
void expectTheSensorsValues(const std::vector<Message>& got, const std::vector<PlantSensor::Sent>& sent, bool recording)
{
    // The sizes must agree before the loop, which indexes got by the positions of sent. A failed
    // ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(got[i].payload);
        const std::string& j = got[i].payload;
        EXPECT_TRUE(StrictJson(j));
        // Numbers count from 1 while the index counts from 0, so the first message must carry 1.
        // This catches a lost, repeated or swapped message even when neighbouring frames hold
        // equal values.
        EXPECT_EQ(JsonNumber(j, "seq"), long(i + 1));
        EXPECT_EQ(JsonNumber(j, "value_px"), sent[i][0]);
        EXPECT_EQ(JsonNumber(j, "left"), sent[i][1]);
        EXPECT_EQ(JsonNumber(j, "right"), sent[i][2]);
        EXPECT_EQ(JsonNumber(j, "edges"), sent[i][3]);
        // The fifth value of a sent frame is in micrometres, so 2222 there must arrive as 2.222.
        EXPECT_EQ(JsonText(j, "value_mm"), micrometresAsMm(sent[i][4]));
        EXPECT_EQ(JsonText(j, "tolerance"), toleranceOf(sent[i][0]));
        // In a recording the sample number runs along with seq. A watch expects -1, which no
        // sample can have since they count from 1.
        EXPECT_EQ(JsonNumber(j, "sample"), recording ? long(i + 1) : -1L);
        // Only the form of the time is checked, over the whole text: the sensor's list holds no
        // time to compare it with.
        EXPECT_TRUE(std::regex_match(JsonText(j, "time"),
                                     std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-5][0-9]"
                                                "\\.[0-9]{3}Z")));
        // A measurement must come as a live message; a retained one would be handed to later
        // subscribers as if it were new.
        EXPECT_FALSE(got[i].retained);
    }
}

// The sample lines of a recorder file: the five values of each.
std::vector<PlantSensor::Sent> sampleLines(const std::string& path)
{
    std::vector<PlantSensor::Sent> out;
    std::istringstream s(FileBytes(path));
    std::string line;
    // Counts lines from 1, so the first seven lines of the file are passed over and the eighth is
    // the first sample.
    int n = 0;
    while (std::getline(s, line))
        if (++n > 7) {
            // Zeroed first, so a line with fewer than five numbers leaves zeros in the rest and
            // shows up as a difference from the sensor's values.
            PlantSensor::Sent v{};
            std::sscanf(line.c_str(), "%ld\t%ld\t%ld\t%ld\t%ld", &v[0], &v[1], &v[2], &v[3], &v[4]);
            out.push_back(v);
        }
    return out;
}

bool hasLine(const CliResult& r, const std::string& pattern) { return HasLine(r, pattern); }

// The test framework builds a new fixture for each test, so dir is set before SetUp writes
// settings into it. TearDown also runs after a failed ASSERT, so one test's settings do not carry
// over into the next.
struct PublishTest : ::testing::Test {
    std::string dir = TempDir();
    void SetUp() override { useSettings(dir); }
    void TearDown() override { UseOwnSettings(); }
};

TEST_F(PublishTest, WatchPublishesEveryFrameOnceInOrderWithTheSensorsValuesAndRetainsInfoAndStatus)
{
    Broker broker(dir);
    ASSERT_TRUE(broker.Start());
    Subscriber sub(broker.Port(), "plant/#");
    ASSERT_TRUE(sub.WaitSubscribed());
    PlantSensor sensor;
    ASSERT_TRUE(sensor.Start());

    bool onlineWhileRunning = false;
    const CliResult r =
        RunCli({"watch", "--port", sensor.Device(), "--publish", broker.Url("plant")}, [&](pid_t pid, double t) {
            // The status may not have come yet when the callback first runs, so the list is
            // checked for being empty before its last entry is read.
            if (!sub.On("/status").empty() && StatusState(sub.On("/status").back()) == "online")
                onlineWhileRunning = true;
            // Both conditions must hold: enough time for the link to come up and more than 40
            // frames to compare. SIGTERM is an orderly end here, hence the exit code 0 expected
            // below.
            if (t > 2.5 && sensor.SentMeasurements().size() > 40)
                kill(pid, SIGTERM);
        });
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(onlineWhileRunning);
    EXPECT_TRUE(hasLine(r, "^qtam-vuroz watch: mqtt://127.0.0.1:[0-9]+/plant: connected(, queued [0-9]+)?$")) << r.err;

    const std::vector<PlantSensor::Sent> sent = sensor.SentMeasurements();
    // The command has ended, but the broker may still be passing messages on, so the comparison
    // waits for the subscriber to catch up.
    ASSERT_TRUE(WaitFor([&] { return sub.On("line1/measurement").size() >= sent.size(); }, 10));
    ASSERT_TRUE(
        WaitFor([&] { return !sub.On("/status").empty() && StatusState(sub.On("/status").back()) == "offline"; }, 10));
    expectTheSensorsValues(sub.On("plant/line1/measurement"), sent, false);

    // a subscriber that comes later finds the sensor's info and the status kept
    Subscriber late(broker.Port(), "plant/line1/+");
    ASSERT_TRUE(WaitFor([&] { return late.Messages().size() >= 3; }, 10));
    std::vector<Message> kept = late.Messages();
    // Exactly three: the filter also covers the measurement topic, so a retained measurement would
    // arrive as a fourth message.
    ASSERT_EQ(kept.size(), 3u);
    // The order in which retained messages arrive is not relied on; sorted by topic they are
    // dropped, info, status.
    std::sort(kept.begin(), kept.end(), [](const Message& a, const Message& b) { return a.topic < b.topic; });
    for (const Message& m : kept)
        EXPECT_TRUE(StrictJson(m.payload)) << m.payload;
    EXPECT_EQ(kept[0].topic, "plant/line1/dropped");
    EXPECT_TRUE(kept[0].retained);
    EXPECT_EQ(JsonNumber(kept[0].payload, "dropped"), 0);
    // With dropped removed, index 0 is info and index 1 is status.
    kept.erase(kept.begin());
    EXPECT_EQ(kept[0].topic, "plant/line1/info");
    EXPECT_TRUE(kept[0].retained);
    EXPECT_EQ(JsonText(kept[0].payload, "firmware"), "PLANT-TEST sensor firmware 4.2");
    EXPECT_EQ(JsonNumber(kept[0].payload, "pixels"), 4096);
    // The slope is compared as text, digit for digit. 33.25390625 is 8513/256, which binary
    // floating point holds exactly, so no rounding tolerance is needed.
    EXPECT_EQ(JsonText(kept[0].payload, "slope_um_per_px"), "33.25390625");
    EXPECT_EQ(JsonText(kept[0].payload, "offset_um"), "-1250");
    EXPECT_EQ(JsonText(kept[0].payload, "program_version"), "3.03");
    EXPECT_EQ(kept[1].topic, "plant/line1/status");
    EXPECT_TRUE(kept[1].retained);
    EXPECT_EQ(StatusState(kept[1]), "offline");
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // rest of the id open.
    EXPECT_EQ(JsonText(kept[1].payload, "client_id").rfind("qtam-vuroz-line1-", 0), 0u) << kept[1].payload;
}

TEST_F(PublishTest, ARecordingPublishesEverySampleWithItsNumberAndWritesTheSameFile)
{
    Broker broker(dir);
    ASSERT_TRUE(broker.Start());
    Subscriber sub(broker.Port(), "rec/#");
    ASSERT_TRUE(sub.WaitSubscribed());
    PlantSensor sensor;
    ASSERT_TRUE(sensor.Start());
    const std::string file = dir + "/RECORD.DAT";
    const CliResult r = RunCli({"record", "--port", sensor.Device(), "--samples", "40", "--increment", "0.05", "--out",
                                file, "--quiet", "--publish", broker.Url("rec")});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::vector<PlantSensor::Sent> sent = sensor.SentCompact();
    // Stops the test unless the sensor sent as many samples as were asked for; otherwise the file
    // and the messages could agree on too few.
    ASSERT_EQ(sent.size(), 40u);
    EXPECT_EQ(sampleLines(file), sent);
    ASSERT_TRUE(WaitFor([&] { return sub.On("/measurement").size() >= 40; }, 10));
    expectTheSensorsValues(sub.On("rec/line1/measurement"), sent, true);
}

// SIGKILL cannot be caught, so the program has no chance to publish its own end; the offline
// status has to come from the broker.
TEST_F(PublishTest, AProgramKilledWithSignalNineLeavesOfflineAsTheBrokersLastWill)
{
    Broker broker(dir);
    ASSERT_TRUE(broker.Start());
    Subscriber sub(broker.Port(), "plant/line1/status");
    ASSERT_TRUE(sub.WaitSubscribed());
    PlantSensor sensor;
    ASSERT_TRUE(sensor.Start());
    bool killed = false;
    const CliResult r =
        RunCli({"watch", "--port", sensor.Device(), "--publish", broker.Url("plant")}, [&](pid_t pid, double t) {
            const std::vector<Message> s = sub.Messages();
            if (!killed && !s.empty() && StatusState(s.back()) == "online") {
                kill(pid, SIGKILL);
                killed = true;
            }
            // A way out if online never shows up: killed stays false, so the ASSERT after the run
            // fails instead of the test hanging.
            if (t > 20)
                kill(pid, SIGKILL);
        });
    ASSERT_TRUE(killed) << r.err;
    EXPECT_EQ(r.code, -1);
    // Reading the last message is allowed because killed is set only after a status was received.
    ASSERT_TRUE(WaitFor([&] { return StatusState(sub.Messages().back()) == "offline"; }, 10));
    // A second, later subscriber shows that the will was stored as retained and replaced the
    // online status.
    Subscriber late(broker.Port(), "plant/line1/status");
    ASSERT_TRUE(WaitFor([&] { return !late.Messages().empty(); }, 10));
    EXPECT_EQ(StatusState(late.Messages()[0]), "offline");
    EXPECT_TRUE(late.Messages()[0].retained);
}

TEST_F(PublishTest, TheBrokerStoppedForThreeSecondsDuringARecordingLosesNoSampleAndLeavesTheFileAlone)
{
    Broker broker(dir);
    ASSERT_TRUE(broker.Start());
    auto sub = std::make_unique<Subscriber>(broker.Port(), "rec/#", "plant-historian");
    ASSERT_TRUE(sub->WaitSubscribed());
    PlantSensor sensor;
    ASSERT_TRUE(sensor.Start());
    const std::string file = dir + "/RECORD.DAT";
    // -1 means not happened yet. The callback uses the two times as its state, so the broker is
    // stopped once and started once.
    double stoppedAt = -1, restartedAt = -1;
    const CliResult r = RunCli({"record", "--port", sensor.Device(), "--samples", "150", "--increment", "0.05", "--out",
                                file, "--quiet", "--publish", broker.Url("rec")},
                               [&](pid_t, double t) {
                                   // At 0.05 s a sample, 150 samples take about 7.5 s. The stop
                                   // comes after 30, near 1.5 s, and the restart near 4.5 s, which
                                   // leaves samples to be taken both during the outage and after
                                   // it.
                                   if (stoppedAt < 0 && sensor.SentCompact().size() >= 30) {
                                       broker.Stop();
                                       stoppedAt = t;
                                   } else if (stoppedAt >= 0 && restartedAt < 0 && t - stoppedAt >= 3.0) {
                                       broker.Start();
                                       restartedAt = t;
                                   }
                               });
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_GT(restartedAt, 0) << "the recording outlasted the broker's stop";
    EXPECT_TRUE(hasLine(r, "rec: unreachable")) << r.err;
    const std::vector<PlantSensor::Sent> sent = sensor.SentCompact();
    ASSERT_EQ(sent.size(), 150u);
    EXPECT_EQ(sampleLines(file), sent);

    // every sample came, in order; QoS 1 may bring one the broker took just before it
    // stopped a second time, never with other values
    ASSERT_TRUE(WaitFor([&] { return JsonNumber(sub->On("/measurement").back().payload, "seq") == 150; }, 20));
    std::vector<Message> got;
    for (const Message& m : sub->On("rec/line1/measurement")) {
        const long seq = JsonNumber(m.payload, "seq");
        // got holds numbers 1 to its size without gaps, so its size is the highest number seen.
        // With 30 held, another 30 is compared with got[29] and skipped, 31 is appended, and 32
        // fails the ASSERT below.
        if (seq <= long(got.size())) {
            EXPECT_EQ(m.payload, got[size_t(seq - 1)].payload) << "a repeat is the same message";
            continue;
        }
        ASSERT_EQ(seq, long(got.size() + 1)) << "in order, none missing";
        got.push_back(m);
    }
    expectTheSensorsValues(got, sent, true);
}

TEST_F(PublishTest, WithNoBrokerAtStartTheRecordingWorksAsWithoutAndShowsUnreachable)
{
    PlantSensor sensor;
    ASSERT_TRUE(sensor.Start());
    const std::string file = dir + "/RECORD.DAT";
    const std::string url = "mqtt://127.0.0.1:" + std::to_string(FreePort()) + "/plant";
    const CliResult r = RunCli({"record", "--port", sensor.Device(), "--samples", "20", "--increment", "0.05", "--out",
                                file, "--quiet", "--publish", url});
    // the recording is whole; that none of it reached the plant is said, and the exit
    // code says so too
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_EQ(sampleLines(file), sensor.SentCompact());
    EXPECT_EQ(sensor.SentCompact().size(), 20u);
    EXPECT_TRUE(hasLine(r, "^qtam-vuroz record: " + url + ": unreachable \\(Connection refused\\)")) << r.err;
    EXPECT_TRUE(hasLine(r, "^qtam-vuroz record: " + url + ": 20 of 20 measurements not delivered")) << r.err;
    // The recording itself takes about 20 * 0.05 = 1 s, so the whole run must end within 7 s.
    EXPECT_LT(r.seconds, 20 * 0.05 + 6) << "the end does not wait for a broker that is not there";
}

TEST_F(PublishTest, BadBrokerUrlsAreRefusedAtOnceWithTheReason)
{
    struct Case {
        const char* url;
        const char* reason;
    };
    // clang-format off
    const Case cases[] = {
        {"tcp://127.0.0.1:1883/p",       "it must begin with mqtt:// or mqtts://"},
        {"mqtt://",                      "the host is missing"},
        {"mqtt://host:0/p",              "the port must be a number from 1 to 65535"},
        {"mqtt://host:70000/p",          "the port must be a number from 1 to 65535"},
        {"mqtt://host:12ab/p",           "the port must be a number from 1 to 65535"},
        {"mqtt://user:pw@host/p",        "a password does not belong in the URL; set publish/password"},
        {"mqtt://host/plant/#",          "the topic prefix may not hold \\+ or #"},
        {"",                             "it is empty"},
    };
    // clang-format on
    PlantSensor sensor;
    // A working sensor is on the port, so the URL is left as the cause of the refusal.
    ASSERT_TRUE(sensor.Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // No callback is passed to stop this watch; it is expected to end by itself with code 2.
        const CliResult r = RunCli({"watch", "--port", sensor.Device(), "--publish", c.url});
        EXPECT_EQ(r.code, 2);
        // The reason is used as part of a regular expression, which is why the + in the table is
        // escaped.
        EXPECT_TRUE(hasLine(r, std::string("^qtam-vuroz watch: --publish: .* is no broker URL: ") + c.reason)) << r.err;
        EXPECT_EQ(r.err.find("pw@"), std::string::npos) << "the password is not repeated";
    }
}

TEST_F(PublishTest, TlsWithALoginPublishesAndTheBrokersCertificateAndThePasswordAreChecked)
{
    TlsFiles tls;
    ASSERT_TRUE(tls.Make(dir)) << FileBytes(dir + "/log");
    Broker broker(dir, &tls);
    ASSERT_TRUE(broker.Start()) << FileBytes(dir + "/mosquitto.log");
    Subscriber sub(broker.Port(), "tls/#", "", &tls);
    ASSERT_TRUE(sub.WaitSubscribed());
    PlantSensor sensor;
    ASSERT_TRUE(sensor.Start());
    // The URL carries only the user name; the password comes from the settings written for each
    // case.
    const std::string url =
        "mqtts://" + std::string(TlsFiles::kUser) + "@127.0.0.1:" + std::to_string(broker.Port()) + "/tls";

    struct Case {
        const char* what;
        std::string settings;
        const char* state;  // the line on the standard error stream
        bool published;
        int code;
    };
    const std::string ca = "cafile=" + tls.ca + "\n";
    // Each case changes one thing: the first has both the CA file and the right password, the
    // second a wrong password, the third no CA file, so the certificate made for this test has no
    // trusted signer.
    const Case cases[] = {
        {"the CA file and the password", ca + "password=" + TlsFiles::kPassword + "\n",
         ": connected(, queued [0-9]+)?$", true, 0},
        {"a wrong password", ca + "password=wrong-one\n",
         ": refused: the broker does not accept the login \\(Connection Refused: not authorised\\.\\)$", false, 3},
        {"the system's certificates only", std::string("password=") + TlsFiles::kPassword + "\n",
         ": unreachable \\(the broker's certificate is not signed by a CA trusted here", false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useSettings(dir, c.settings);
        const std::string file = dir + "/RECORD.DAT", trace = dir + "/trace.txt";
        // The trace of the case before is removed, so that what is found in it belongs to this
        // run.
        std::remove(trace.c_str());
        // One subscriber serves all the cases, so arrivals are counted from here: ten more for the
        // accepted login, none for the others.
        const size_t before = sub.On("/measurement").size();
        const CliResult r = RunCli({"record", "--port", sensor.Device(), "--samples", "10", "--increment", "0.1",
                                    "--out", file, "--quiet", "--trace", trace, "--publish", url});
        EXPECT_EQ(r.code, c.code) << r.err;
        // The recording is complete in each case, whether or not the broker took the login.
        EXPECT_EQ(sampleLines(file).size(), 10u);
        const std::string traced = FileBytes(trace);
        // --quiet keeps a working link's lines off the standard error stream (the trace
        // has them); a broker out of reach or refusing is said all the same
        if (c.published) {
            EXPECT_EQ(r.err, "");
            bool traceSays = false;
            std::istringstream lines(traced);
            // One and the same trace line must hold both the PUBLISH mark and the state. Reading
            // line by line also lets the $ in the pattern stand for the end of that line.
            for (std::string l; std::getline(lines, l);)
                traceSays = traceSays ||
                    (l.find(" PUBLISH ") != std::string::npos && std::regex_search(l, std::regex(c.state)));
            EXPECT_TRUE(traceSays) << traced;
        } else {
            EXPECT_TRUE(hasLine(r, c.state)) << r.err;
        }
        if (c.published)
            EXPECT_TRUE(WaitFor([&] { return sub.On("/measurement").size() == before + 10; }, 10));
        else
            EXPECT_EQ(sub.On("/measurement").size(), before);
        EXPECT_NE(traced.find("PUBLISH"), std::string::npos);
        // Both passwords are looked for in every case, in the trace and on the standard error
        // stream, also where the login was refused.
        for (const char* secret : {TlsFiles::kPassword, "wrong-one"}) {
            EXPECT_EQ(traced.find(secret), std::string::npos);
            EXPECT_EQ(r.err.find(secret), std::string::npos);
        }
    }
}

}  // namespace
