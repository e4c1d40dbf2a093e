// The plant link's texts and its ending, in the test's process: every text that goes out
// is strictly valid UTF-8 and JSON whatever a sensor's firmware text holds, the time
// stamps are UTC to the millisecond, and the end stays bounded while a connection waits
// for a name server that does not answer.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <netdb.h>

#include <atomic>
#include <string>

#include "plant/plant.h"
#include "tests/publish/broker.h"
#include "tests/support/harness.h"

// The name lookup of the test's process: the name "slow-lookup.test" waits as a name
// server that does not answer does; every other name is looked up as always.
std::atomic<int> g_slowLookups{0};
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res)
{
    using Fn = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node && !std::strcmp(node, "slow-lookup.test")) {
        ++g_slowLookups;
        std::this_thread::sleep_for(std::chrono::seconds(5));
        return EAI_AGAIN;
    }
    return real(node, service, hints, res);
}

namespace {

TEST(PlantTexts, EveryTextGoesOutAsStrictlyValidUtf8WithWhatIsNoUtf8Replaced)
{
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    struct Case {
        const char* what;
        std::string text, json;
    };
    // clang-format off
    const Case cases[] = {
        {"plain text",              "SN 4711 v2.0",            "\"SN 4711 v2.0\""},
        {"two- and four-byte forms", "Gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80", "\"Gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80\""},
        {"an overlong slash",       "a\xC0\xAF" "b",           "\"a" + r + r + "b\""},
        {"an overlong three bytes", "\xE0\x80\xAF",            "\"" + r + r + r + "\""},
        {"a surrogate",             "\xED\xA0\x80x",           "\"" + r + r + r + "x\""},
        {"beyond U+10FFFF",         "\xF4\x90\x80\x80",        "\"" + r + r + r + r + "\""},
        {"a byte no UTF-8 has",     "\xF5\xFF",                "\"" + r + r + "\""},
        {"a cut sequence at the end", "ok\xE2\x82",            "\"ok" + r + r + "\""},
        {"Latin-1 of a firmware",   "V1.2 \xB5m",              "\"V1.2 " + r + "m\""},
        {"quotes, backslash, controls", "a\"b\\c\x01\t",       "\"a\\\"b\\\\c\\u0001\\u0009\""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char out[200];
        PlantJsonString(c.text.c_str(), out, sizeof out);
        EXPECT_EQ(std::string(out), c.json);
        EXPECT_TRUE(StrictJson(out)) << out;

        // the retained info with the text as the firmware's
        PlantInfo info{};
        std::snprintf(info.sensorType, sizeof info.sensorType, "%s", c.text.c_str());
        std::snprintf(info.firmware, sizeof info.firmware, "%s", c.text.c_str());
        std::snprintf(info.version, sizeof info.version, "3.03");
        char json[1024];
        PlantInfoJson(&info, 0, json, sizeof json);
        EXPECT_TRUE(StrictJson(json)) << json;
        EXPECT_NE(std::string(json).find("\"firmware\":" + c.json + ","), std::string::npos) << json;
    }
    // a text longer than its room is cut between characters, never inside one
    const std::string many(300, 'x');
    for (int size = 3; size < 20; ++size) {
        char out[32];
        PlantJsonString(("\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80" + many).c_str(), out, size);
        EXPECT_TRUE(StrictJson(out)) << size << ": " << out;
    }
}

TEST(PlantTexts, TimeStampsAreUtcToTheMillisecond)
{
    struct Case {
        int64_t ms;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {0,             "1970-01-01T00:00:00.000Z"},
        {-1,            "1969-12-31T23:59:59.999Z"},
        {951782400000,  "2000-02-29T00:00:00.000Z"},
        {1798106049123, "2026-12-24T09:54:09.123Z"},
        {4102444800123, "2100-01-01T00:00:00.123Z"},
    };
    // clang-format on
    for (const Case& c : cases) {
        char out[40];
        PlantIsoTime(c.ms, out, sizeof out);
        EXPECT_EQ(std::string(out), c.text) << c.ms;
    }
    PlantSample s{};
    s.epochMs = 1798106049123;
    s.umValue = 2222;
    s.mvalue = 2222;
    char json[400];
    PlantMeasurementJson(&s, 12, "5f3a9c21-1", json, sizeof json);
    EXPECT_TRUE(StrictJson(json)) << json;
    EXPECT_EQ(std::string(json),
              "{\"time\":\"2026-12-24T09:54:09.123Z\",\"seq\":12,\"instance\":\"5f3a9c21-1\",\"value_px\":2222,"
              "\"value_mm\":2.222,\"left\":0,\"right\":0,\"edges\":0,\"tolerance\":\"ok\"}");
}

TEST(PlantEnd, TheEndStaysBoundedWhileAConnectionWaitsForANameServer)
{
    const std::string dir = TempDir();
    PlantConfig slow{"mqtt://slow-lookup.test:1883/x", "slow", "", "", "", "test-host"};
    char error[300];
    ASSERT_EQ(PlantStart(&slow, error, sizeof error), 1) << error;
    ASSERT_TRUE(WaitFor([] { return g_slowLookups.load() > 0; }, 5)) << "the lookup of this test is not in use";
    PlantSample s{};
    PlantQueue(&s);
    const auto t0 = std::chrono::steady_clock::now();
    const long undelivered = PlantStop(0.5);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(took, 2.5) << "the end waited for the name server";
    EXPECT_EQ(undelivered, 1);
    EXPECT_EQ(PlantRunning(), 0);

    // the link starts again at once, while the thread given up still waits, and works
    Broker broker(dir);
    ASSERT_TRUE(broker.Start());
    Subscriber sub(broker.Port(), "again/#");
    ASSERT_TRUE(sub.WaitSubscribed());
    const std::string url = broker.Url("again");
    PlantConfig c{url.c_str(), "line2", "", "", "", "test-host"};
    ASSERT_EQ(PlantStart(&c, error, sizeof error), 1) << error;
    for (int i = 0; i < 20; ++i) {
        s.umValue = uint32_t(1000 + i);
        PlantQueue(&s);
    }
    ASSERT_TRUE(WaitFor([&] { return sub.On("/measurement").size() >= 20; }, 10));
    // the thread given up ends meanwhile, without touching the link that runs now
    std::this_thread::sleep_for(std::chrono::seconds(5));
    s.umValue = 5000;
    PlantQueue(&s);
    EXPECT_EQ(PlantStop(5), 0);  // the broker confirmed all; the subscriber hears them a little later
    ASSERT_TRUE(WaitFor([&] { return sub.On("/measurement").size() >= 21; }, 10));
    const std::vector<Message> got = sub.On("/measurement");
    ASSERT_EQ(got.size(), 21u);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(JsonNumber(got[i].payload, "seq"), long(i + 1));
    EXPECT_EQ(JsonText(got.back().payload, "value_mm"), "5.000");
    ASSERT_FALSE(sub.On("/status").empty());
    EXPECT_EQ(StatusState(sub.On("/status").back()), "offline");
}

}  // namespace
