// The options the window and the commands share: one parser for both.
#include <cstdio>
#include <cstring>

#include "app/cli.h"
#include "platform/path_kind.h"
#include "platform/settings.h"

int PortArgumentBlank(const char* port) { return port && port[std::strspn(port, " \t\r\n")] == '\0'; }

int TakeCommonOption(int argc, char** argv, int* i, int strictValues, CommonOptions* options)
{
    const char* a = argv[*i];
    // an option's value is the next word (with `strictValues` unless that is another
    // option; "-" alone is a value: the standard output)
    auto value = [&](const char** v) {
        if (*i + 1 >= argc || (strictValues && argv[*i + 1][0] == '-' && argv[*i + 1][1] == '-'))
            return false;
        *v = argv[++*i];
        return true;
    };
    if (!std::strcmp(a, "--port")) {
        if (!value(&options->port))
            return OPTION_NO_VALUE;
        return PortArgumentBlank(options->port) ? OPTION_BLANK_PORT : OPTION_TAKEN;
    }
    if (!std::strcmp(a, "--simulate")) {
        options->simulate = true;
        return OPTION_TAKEN;
    }
    if (!std::strcmp(a, "--sensor-type"))
        return value(&options->sensorType) ? OPTION_TAKEN : OPTION_NO_VALUE;
    if (!std::strcmp(a, "--sim-no-pace")) {
        options->simPaced = false;
        return OPTION_TAKEN;
    }
    if (!std::strcmp(a, "--trace"))
        return value(&options->trace) ? OPTION_TAKEN : OPTION_NO_VALUE;
    if (!std::strcmp(a, "--settings"))
        return value(&options->settings) ? OPTION_TAKEN : OPTION_NO_VALUE;
    return OPTION_OTHER;
}

int UseSettingsOption(const CommonOptions* options)
{
    if (!options->settings)
        return 1;
    // a file named but not there would quietly give the user's settings instead
    const int kind = FileIsRegular(options->settings);
    if (kind <= 0) {
        std::fprintf(stderr, "qtam-vuroz: --settings %s: %s\n", options->settings,
                     kind == 0 ? "no such file" : "no plain file");
        return 0;
    }
    SettingsUseFile(options->settings);
    return 1;
}
