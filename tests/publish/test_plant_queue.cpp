// The plant link's queue on its own: while the broker is unreachable the measurements
// wait, at most 100,000 of them; the oldest go when it is full, their count is published
// (retained) and shown, their numbers leave a gap of the same size, and the rest go out
// in order once the broker is there.
#include <gtest/gtest.h>

#include <string>

#include "plant/plant.h"
#include "tests/publish/broker.h"
#include "tests/support/harness.h"

namespace {

TEST(PlantQueue, AFullQueueDropsTheOldestAndTheRestGoOutInOrderAfterTheConnect)
{
    const std::string dir = TempDir();
    Broker broker(dir);  // its port is chosen, the broker not yet started
    const std::string url = broker.Url("q");
    PlantConfig c{url.c_str(), "queue", "", "", "", "test-host"};
    char error[300];
    ASSERT_EQ(PlantStart(&c, error, sizeof error), 1) << error;
    struct Ends {
        ~Ends() { PlantStop(0); }
    } ends;  // also when an assertion ends the test early

    constexpr long kExtra = 7;
    for (long i = 0; i < kPlantQueueSize + kExtra; ++i) {
        PlantSample s{};
        s.epochMs = 1700000000000 + i;
        s.umValue = uint32_t(i);
        s.mvalue = uint16_t(i % 4096);
        PlantQueue(&s);
    }
    PlantStatus st;
    PlantGetStatus(&st);
    EXPECT_EQ(st.queued, kPlantQueueSize);
    EXPECT_EQ(st.dropped, kExtra);
    char text[300];
    PlantStatusText(&st, text, sizeof text);
    EXPECT_NE(std::string(text).find("dropped 7"), std::string::npos) << text;

    ASSERT_TRUE(broker.Start());
    Subscriber sub(broker.Port(), "q/queue/#");
    ASSERT_TRUE(sub.WaitSubscribed());
    ASSERT_TRUE(WaitFor([&] { return long(sub.On("/measurement").size()) >= kPlantQueueSize; }, 120))
        << sub.On("/measurement").size();
    const std::vector<Message> got = sub.On("/measurement");
    ASSERT_EQ(long(got.size()), kPlantQueueSize);
    // the first kExtra went, and their numbers with them: a subscriber sees the gap; the
    // others came once each, in order
    for (long i = 0; i < kPlantQueueSize; i += 997) {
        SCOPED_TRACE(i);
        EXPECT_EQ(JsonNumber(got[size_t(i)].payload, "seq"), i + 1 + kExtra);
        EXPECT_EQ(JsonText(got[size_t(i)].payload, "value_mm"),
                  std::to_string((i + kExtra) / 1000) + "." +
                      std::string(3 - std::to_string((i + kExtra) % 1000).size(), '0') +
                      std::to_string((i + kExtra) % 1000));
    }
    EXPECT_EQ(JsonNumber(got.back().payload, "seq"), kPlantQueueSize + kExtra);
    EXPECT_EQ(JsonNumber(got.front().payload, "seq") - 1, kExtra) << "the gap is the count dropped";
    const std::vector<Message> dropped = sub.On("/dropped");
    ASSERT_FALSE(dropped.empty());
    EXPECT_EQ(JsonNumber(dropped.back().payload, "dropped"), kExtra);
    EXPECT_TRUE(dropped.back().retained || dropped.size() == 1);
}

}  // namespace
