// The four page buttons: exactly one page visible and one page button on.
#include "app/app.h"
#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"

namespace {
// The index is the page number, 0 to 3; pageHandle and the callbacks at the end use the same
// order.
const int kButtons[4] = {TOGGBTN_Para1, TOGGBTN_Para2, TOGGBTN_Recorder, TOGGBTN_Calib};

// The array is built on each call because the handles are 0 until StartUp has loaded the panels.
// The page number is not checked here.
int pageHandle(int page)
{
    const int pages[4] = {pPara1, pPara2, pRec, pCalib};
    return pages[page];
}

void pressPage(int page)
{
    for (int i = 0; i < 4; ++i)
        if (i != page)
            SetValue(pPA, kButtons[i], 0);
}

void commitPage(int page)
{
    // A second click on the button that is on would switch it off; setting it to 1 keeps the
    // visible page marked.
    SetValue(pPA, kButtons[page], 1);
    for (int i = 0; i < 4; ++i)
        if (i != page)
            UiHidePanel(pageHandle(i));
    UiDisplayPanel(pageHandle(page));
}

int pageButton(int page, int event)
{
    if (event == EV_LEFT_PRESS)
        pressPage(page);
    else if (event == EV_COMMIT)
        commitPage(page);
    return 0;
}
}  // namespace

void ShowPage(int page)
{
    if (page < 0 || page > 3)
        return;
    // The same two steps as a mouse click, press and then commit, so both ways end in the same
    // state.
    pressPage(page);
    commitPage(page);
}

int CC_TOGGBTN_Para1(int, int, int event, void*, int, int) { return pageButton(0, event); }
int CC_TOGGBTN_Para2(int, int, int event, void*, int, int) { return pageButton(1, event); }
int CC_TOGGBTN_Recorder(int, int, int event, void*, int, int) { return pageButton(2, event); }
int CC_TOGGBTN_Calib(int, int, int event, void*, int, int) { return pageButton(3, event); }
