// What the plant hears when things go wrong, end to end with the program's commands and
// Debian's mosquitto broker started by the test: a broker that stops confirming while the
// program ends, two programs under one name, a count of drops left from an earlier run,
// and the reasons a connection fails, each in words of its own.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tests/publish/broker.h"
#include "tests/publish/publish_cli.h"
#include "tests/support/harness.h"
#include "tests/support/plant_sensor.h"

namespace {

struct PublishFaults : ::testing::Test {
    std::string dir = TempDir();
    void SetUp() override { UseSettings(dir); }
    void TearDown() override { UseOwnSettings(); }
};

// The count on the line "N of M measurements not delivered", -1 when there is none.
long undeliveredOf(const CliResult& r, long* taken = nullptr)
{
    std::smatch m;
    for (const std::string& l : r.errLines())
        if (std::regex_search(l, m, std::regex(": ([0-9]+) of ([0-9]+) measurements not delivered"))) {
            if (taken)
                *taken = std::stol(m[2]);
            return std::stol(m[1]);
        }
    return -1;
}

TEST_F(PublishFaults, ABrokerThatStopsConfirmingIsLeftWithOfflineAndTheLossIsSaid)
{
    Broker broker(dir);
    ASSERT_TRUE(broker.Start());
    auto sub = std::make_unique<Subscriber>(broker.Port(), "plant/#", "plant-historian");
    ASSERT_TRUE(sub->WaitSubscribed());
    PlantSensor sensor;
    ASSERT_TRUE(sensor.Start());

    double pausedAt = -1, termAt = -1;
    const CliResult r =
        RunCli({"watch", "--port", sensor.Device(), "--publish", broker.Url("plant")}, [&](pid_t pid, double t) {
            if (pausedAt < 0 && sub->On("/measurement").size() >= 20) {
                broker.Pause();  // stalled: the connection stays, nothing is confirmed
                pausedAt = t;
            } else if (pausedAt >= 0 && termAt < 0 && t - pausedAt > 2.0) {
                kill(pid, SIGTERM);
                termAt = t;
            }
            if (t > 30)
                kill(pid, SIGKILL);
        });
    ASSERT_GT(termAt, 0) << r.err;
    EXPECT_LT(r.seconds - termAt, 5.0) << "the end is bounded by the drain time";
    // the job was done, but not everything reached the broker: exit code and the count
    EXPECT_EQ(r.code, 3) << r.err;
    long taken = 0;
    const long lost = undeliveredOf(r, &taken);
    EXPECT_GT(lost, 0) << r.err;
    EXPECT_EQ(taken, long(sensor.SentMeasurements().size()));

    broker.Resume();
    // the broker hears of the end at last: the retained status is "offline", not "online"
    ASSERT_TRUE(WaitFor(
        [&] { return !sub->On("/status").empty() && StatusState(sub->On("/status").back()) == "offline"; }, 20));
    Subscriber late(broker.Port(), "plant/line1/status");
    ASSERT_TRUE(WaitFor([&] { return !late.Messages().empty(); }, 10));
    EXPECT_EQ(StatusState(late.Messages()[0]), "offline") << late.Messages()[0].payload;
    EXPECT_TRUE(late.Messages()[0].retained);

    // what came and what was said lost cover what was taken; nothing came twice as new
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::set<long> seqs;
    for (const Message& m : sub->On("/measurement"))
        seqs.insert(JsonNumber(m.payload, "seq"));
    EXPECT_LE(long(seqs.size()), taken);
    EXPECT_GE(long(seqs.size()) + lost, taken) << "more were lost than said";
}

TEST_F(PublishFaults, TwoProgramsUnderOneNameKeepTheirConnectionsAndStreamsAndEachNamesTheOther)
{
    Broker broker(dir);
    ASSERT_TRUE(broker.Start());
    Subscriber sub(broker.Port(), "plant/#");
    ASSERT_TRUE(sub.WaitSubscribed());
    PlantSensor a, b;
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    const std::string url = broker.Url("plant");
    auto watch = [&](PlantSensor& s, double delay) {
        std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        return RunCli({"watch", "--port", s.Device(), "--publish", url}, [](pid_t pid, double t) {
            if (t > 10.0)
                kill(pid, SIGTERM);
        });
    };
    CliResult ra;
    std::thread first([&] { ra = watch(a, 0); });
    const CliResult rb = watch(b, 1.0);
    first.join();
    EXPECT_EQ(ra.code, 0) << ra.err;
    EXPECT_EQ(rb.code, 0) << rb.err;

    // no program took the other's connection
    EXPECT_EQ(broker.Log().find("already connected"), std::string::npos);
    // each warned, naming the other's client id
    const std::vector<Message> status = sub.On("/status");
    std::set<std::string> ids;
    for (const Message& m : status)
        ids.insert(JsonText(m.payload, "client_id"));
    ASSERT_EQ(ids.size(), 2u);
    const std::string idA = *ids.begin(), idB = *ids.rbegin();
    for (const CliResult* r : std::vector<const CliResult*>{&ra, &rb}) {
        EXPECT_TRUE(HasLine(*r, "warning: another program publishes as line1: qtam-vuroz-line1-")) << r->err;
        const bool namesA = r->err.find(idA + " on ") != std::string::npos;
        const bool namesB = r->err.find(idB + " on ") != std::string::npos;
        EXPECT_TRUE(namesA != namesB) << "names the other, not itself: " << r->err;
    }

    // both streams whole: each program's measurements once each, in order, told apart by
    // their instance
    ASSERT_TRUE(WaitFor(
        [&] { return sub.On("/measurement").size() >= a.SentMeasurements().size() + b.SentMeasurements().size(); },
        10));
    std::map<std::string, std::vector<long>> streams;
    for (const Message& m : sub.On("/measurement"))
        streams[JsonText(m.payload, "instance")].push_back(JsonNumber(m.payload, "value_px"));
    ASSERT_EQ(streams.size(), 2u);
    std::multiset<std::vector<long>> got, sent;
    for (const auto& s : streams)
        got.insert(s.second);
    for (PlantSensor* s : {&a, &b}) {
        std::vector<long> values;
        for (const PlantSensor::Sent& v : s->SentMeasurements())
            values.push_back(v[0]);
        sent.insert(values);
    }
    EXPECT_EQ(got, sent);
    for (const Message& m : sub.On("/measurement")) {
        static std::map<std::string, long> last;
        const std::string run = JsonText(m.payload, "instance");
        EXPECT_EQ(JsonNumber(m.payload, "seq"), ++last[run]) << m.payload;
    }
    // the one that ended last leaves its "offline"
    EXPECT_EQ(StatusState(status.back()), "offline");
}

TEST_F(PublishFaults, EveryStartPublishesItsOwnDroppedCountZeroToo)
{
    Broker broker(dir);
    ASSERT_TRUE(broker.Start());
    // an earlier run's count, kept by the broker
    ASSERT_TRUE(PublishRetained(broker.Port(), "plant/line1/dropped", "{\"dropped\":7}"));
    PlantSensor sensor;
    ASSERT_TRUE(sensor.Start());
    const CliResult r = RunCli({"record", "--port", sensor.Device(), "--samples", "5", "--increment", "0.05", "--out",
                                dir + "/R.DAT", "--quiet", "--publish", broker.Url("plant")});
    EXPECT_EQ(r.code, 0) << r.err;
    Subscriber late(broker.Port(), "plant/line1/dropped");
    ASSERT_TRUE(WaitFor([&] { return !late.Messages().empty(); }, 10));
    EXPECT_EQ(JsonNumber(late.Messages()[0].payload, "dropped"), 0) << late.Messages()[0].payload;
    EXPECT_TRUE(StrictJson(late.Messages()[0].payload));
}

TEST_F(PublishFaults, EachReasonAConnectionFailsHasItsOwnWords)
{
    TlsFiles tls;
    ASSERT_TRUE(tls.Make(dir)) << FileBytes(dir + "/log");
    // a certificate signed by the same CA for another host
    const std::string other = dir + "/other";
    ASSERT_EQ(std::system(("mkdir -p '" + other + "' && cd '" + other +
                           "' && { openssl req -newkey rsa:2048 -nodes -subj '/CN=plant-broker.example' "
                           "-keyout server.key -out server.csr && "
                           "printf 'subjectAltName=DNS:plant-broker.example\\n' > ext.cnf && "
                           "openssl x509 -req -in server.csr -CA ../ca.crt -CAkey ../ca.key -CAcreateserial -days 2 "
                           "-extfile ext.cnf -out server.crt; } >log 2>&1")
                              .c_str()),
              0);
    TlsFiles otherName = tls;
    otherName.cert = other + "/server.crt";
    otherName.key = other + "/server.key";
    const std::string goodDir = TempDir(), otherDir = TempDir();
    Broker right(goodDir, &tls), wrong(otherDir, &otherName);
    ASSERT_TRUE(right.Start()) << right.Log();
    ASSERT_TRUE(wrong.Start()) << wrong.Log();
    PlantSensor sensor;
    ASSERT_TRUE(sensor.Start());
    const std::string port = std::to_string(right.Port()), wrongPort = std::to_string(wrong.Port());
    const std::string login = "cafile=" + tls.ca + "\n", user = std::string(TlsFiles::kUser) + "@";
    struct Case {
        const char* what;
        std::string url, settings;
        const char* words;
    };
    const Case cases[] = {
        {"mqtt:// to the port of TLS", "mqtt://127.0.0.1:" + port + "/p", "",
         ": unreachable \\(the broker closed the connection without an answer \\(a port for TLS\\? then "
         "mqtts://\\)\\)"},
        {"a certificate for another host name", "mqtts://" + user + "127.0.0.1:" + wrongPort + "/p",
         login + "password=" + TlsFiles::kPassword + "\n",
         ": unreachable \\(the broker's certificate is made for another host name than 127\\.0\\.0\\.1"},
        {"a CA that did not sign the certificate", "mqtts://" + user + "127.0.0.1:" + port + "/p",
         "password=" + std::string(TlsFiles::kPassword) + "\n",
         ": unreachable \\(the broker's certificate is not signed by a CA trusted here"},
        {"a refused login", "mqtts://" + user + "127.0.0.1:" + port + "/p", login + "password=not-this-one\n",
         ": refused: the broker does not accept the login \\(Connection Refused: not authorised\\.\\)$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseSettings(dir, c.settings);
        // watch ends at once on a refused login, with exit code 3; on the others it goes on
        const CliResult r = RunCli({"watch", "--port", sensor.Device(), "--publish", c.url}, [](pid_t pid, double t) {
            if (t > 5.0)
                kill(pid, SIGTERM);
        });
        EXPECT_TRUE(HasLine(r, c.words)) << r.err;
        EXPECT_EQ(r.code, 3) << r.err;
        if (std::string(c.what) == "a refused login") {
            EXPECT_LT(r.seconds, 4.5) << "a refused login is not tried on and on";
        }
    }
}

}  // namespace
