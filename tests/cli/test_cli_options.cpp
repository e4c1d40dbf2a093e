// The one parser of the options the window and the commands share: what it takes, the
// value rules of the two callers, and the blank --port that would open the machine's
// first port.
#include <gtest/gtest.h>

#include <vector>

#include "app/cli.h"

namespace {

struct Case {
    const char* name;
    std::vector<const char*> words;  // argv without the program's name
    int strict;                      // the commands' value rule
    int expected;                    // what TakeCommonOption says of the first word
    int nextIndex;                   // where the index stands afterwards
};

TEST(CommonOptions, EachWordAsTheWindowAndTheCommandsTakeIt)
{
    const Case cases[] = {
        {"port", {"--port", "/dev/ttyS0"}, 1, OPTION_TAKEN, 2},
        {"port missing", {"--port"}, 0, OPTION_NO_VALUE, 1},
        {"blank port", {"--port", " \t"}, 1, OPTION_BLANK_PORT, 2},
        {"empty port", {"--port", ""}, 0, OPTION_BLANK_PORT, 2},
        {"option as value, commands", {"--trace", "--quiet"}, 1, OPTION_NO_VALUE, 1},
        {"option as value, window", {"--trace", "--quiet"}, 0, OPTION_TAKEN, 2},
        {"dash alone is a value", {"--sensor-type", "-"}, 1, OPTION_TAKEN, 2},
        {"simulate", {"--simulate"}, 1, OPTION_TAKEN, 1},
        {"no pace", {"--sim-no-pace"}, 0, OPTION_TAKEN, 1},
        {"settings", {"--settings", "/etc/qtam-vuroz/dev-ttyUSB0.conf"}, 1, OPTION_TAKEN, 2},
        {"settings missing", {"--settings"}, 1, OPTION_NO_VALUE, 1},
        {"not shared", {"--quiet"}, 1, OPTION_OTHER, 1},
        {"Qt's own", {"-platform", "offscreen"}, 0, OPTION_OTHER, 1},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv{const_cast<char*>("qtam-vuroz")};
        for (const char* w : c.words)
            argv.push_back(const_cast<char*>(w));
        int i = 1;
        CommonOptions o;
        EXPECT_EQ(TakeCommonOption(int(argv.size()), argv.data(), &i, c.strict, &o), c.expected) << c.name;
        EXPECT_EQ(i, c.nextIndex) << c.name;
    }
}

TEST(CommonOptions, ValuesLandInTheirFields)
{
    const char* words[] = {"qtam-vuroz",    "--port",  "COM3",  "--simulate", "--sensor-type", "m8",
                           "--sim-no-pace", "--trace", "t.log", "--settings", "s.ini"};
    constexpr int n = int(sizeof words / sizeof words[0]);
    char* argv[n];
    for (int k = 0; k < n; ++k)
        argv[k] = const_cast<char*>(words[k]);
    CommonOptions o;
    for (int i = 1; i < n; ++i)
        ASSERT_EQ(TakeCommonOption(n, argv, &i, 1, &o), OPTION_TAKEN) << words[i];
    EXPECT_STREQ(o.port, "COM3");
    EXPECT_TRUE(o.simulate);
    EXPECT_STREQ(o.sensorType, "m8");
    EXPECT_FALSE(o.simPaced);
    EXPECT_STREQ(o.trace, "t.log");
    EXPECT_STREQ(o.settings, "s.ini");
}

}  // namespace
