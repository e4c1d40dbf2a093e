// The info command: the connected sensor's firmware text, the lines of its type and its
// pixel count.

#include <cstdio>
#include <cstring>

#include "app/cli_common.h"
#include "link/line.h"
#include "state/controls.h"
#include "state/globals.h"
#include "platform/ui.h"

namespace {

constexpr char kFirmwareError[] = "Error reading firmware-info!";

// Prints a text of the sensor without surrounding blanks, control bytes as '?'.
void printTrimmed(const char* label, const char* text)
{
    const char* a = text;
    while (*a == ' ')
        ++a;
    size_t n = std::strlen(a);
    while (n > 0 && (a[n - 1] == ' ' || a[n - 1] == '\r' || a[n - 1] == '\n'))
        --n;
    if (n == 0)
        return;
    std::printf("%s: ", label);
    for (size_t i = 0; i < n; ++i)
        std::putchar(static_cast<unsigned char>(a[i]) < 0x20 ? '?' : a[i]);
    std::putchar('\n');
}

}  // namespace

int CliInfo()
{
    // the link start ends with the firmware text in the status buffer
    if (!cliSeen.firmwareRead)
        return CliFail(CLI_FAILED, "%s: %s", cliDevice, kFirmwareError);
    printTrimmed("firmware", FirmwareText());
    for (int line = 0; line < 4; ++line) {
        char text[200];
        TextBoxGetLine(pCalib, TEXTBOXHardware, line, text, sizeof text);
        printTrimmed("type", text);
    }
    std::printf("pixels: %u\n", unsigned(ccdvirtpixel));
    return std::fflush(stdout) == 0 ? CLI_OK : CLI_FAILED;
}
