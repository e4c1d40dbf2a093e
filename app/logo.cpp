// The title area: coloured band, logo and the maker's and program's lines.
#include "app/app.h"
#include "platform/ui.h"
#include "platform/util.h"
#include "state/controls.h"
#include "state/globals.h"

namespace {
const int kTitleBlue = 0x0080FF;  // (0, 128, 255)
const char kPhone[] = "Tel. +49 (0)000 000000-0";
const char kWeb[] = "www.orvena.example";
}  // namespace

void ShowInfoText(int, int bgRgb, int textRgb, const char* text, int left, int top, int pointSize)
{
    CreateTextMsg(pPA, text, left, top, pointSize, textRgb, bgRgb);
}

void ShowLogo(int style)
{
    // the title area of a window that is never shown (the command line) is not drawn
    if (style != 2 || !windowShown)
        return;
    SetDecoColor(pPA, DECOTitle, kTitleBlue);
    SetCtrlPos(pPA, PICTURELogo, 300, 10);
    char logo[300];
    // beside the program, or installed; a path too long to hold is not loaded (a cut one
    // names another file): the picture stays empty, as for a missing bitmap
    if (FindDataFile("ov.bmp", logo, sizeof logo) >= 0)
        PictureLoad(pPA, PICTURELogo, logo);
    ShowInfoText(0, kTitleBlue, COLOR_WHITE, "Orvena GmbH", 15, 10, 11);
    ShowInfoText(0, kTitleBlue, COLOR_WHITE, kPhone, 15, 25, 11);
    ShowInfoText(0, kTitleBlue, COLOR_WHITE, kWeb, 15, 40, 11);
    ShowInfoText(0, kTitleBlue, COLOR_WHITE, szSoftName, 300, 35, 18);
    ShowInfoText(0, kTitleBlue, COLOR_WHITE, szSoftVersion, 450, 40, 11);
}
