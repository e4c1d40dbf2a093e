// The context help on the panels alone: where each box goes, the toggle, a second control,
// a click on a box, the two tolerance texts, and boxes kept inside the main panel.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "platform/help_boxes.h"
#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "state/help.h"
#include "tests/support/harness.h"
#include "tests/support/program_seams.h"

namespace {

class Help : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(StartProgramOn(nullptr), 0); }
    static void TearDownTestSuite()
    {
        Harness h;
        StopProgram(h);
    }
    void SetUp() override { InitGUI(); }  // both boxes hidden at their start place
};

std::string textOf(int box)
{
    char buf[600];
    GetText(pPA, box, buf, sizeof buf);
    return buf;
}

struct Place {
    int left, top;
};
Place placeOf(int box)
{
    int t = 0, l = 0, h = 0, w = 0;
    GetCtrlRect(pPA, box, &t, &l, &h, &w);
    return {l, t};
}

// Places in the main panel (1000 x 700; both boxes 330 x 140; the parameter pages at
// left 8, top 105).  Where the control's own place puts the box partly outside the
// panel, the box is moved inside by the least distance; where the box would then cover
// its own control, it goes beside it: right of it, else left of it (10 pixels from it,
// its top 10 above the control's), else below or above it.
struct PlaceCase {
    int id;
    int box;
    int left, top;
    const char* firstLine;
};
const PlaceCase kPlaces[] = {
    {BTNRun, HelpText1, 1000 - 330, 46 - 10, "RUN-BUTTON:"},          // 604 + 62 + 10 = 676 would leave the panel
    {BTNVideo, HelpText1, 736 - 330 - 10, 46 - 10, "VIDEO-BUTTON:"},  // at 670 it would cover 736..798
    {ButtonReset, HelpText1, 926 - 330 - 10, 497 - 10, "RESET-BUTTON:"},
    {TOGGButtonZoom, HelpText1, 930 - 330 - 10, 103 - 10, "ZOOM-TOGGLE-BUTTON:"},
    {BTNGet, HelpText1, 810 - 330 - 10, 46 - 10, "GET-BUTTON:"},
    {NEDITEdgeLeft, HelpText1, 12 + 80 + 10, 700 - 140, "E-BEG:"},         // 598 - 20 + 140 is below the panel
    {NEDITEdgeRight, HelpText1, 908 - 330 - 10, 700 - 140, "E-END:"},      // 908 - 80 - 100 = 728 covers it
    {DropDCom, HelpText2, 646 - 330 - 10, 11 - 10, "DROP-DOWN-CONNECT:"},  // 11 - 90 is above the panel
    // the large graph area: the box inside it covers the graph, so it goes left of it
    {GRAPHRaw, HelpText2, 504 - 330 - 10, 128 - 10, "ROLL-GRAPH-WINDOW:"},
    {GRAPHVideo, HelpText2, 504 - 330 - 10, 128 - 10, "VIDEO-GRAPH-WINDOW:"},
    {GRAPHData, HelpText2, 504 - 330 - 10, 128 - 10, "VIDEO-GRAPH-WINDOW:"},
    {DROPevalmode, HelpText1, 8 + 180 + 290 + 20, 105 + 30 - 10, "EVALUATION-MODE:"},
    {DROPaverage, HelpText2, 8 + 180 + 290 + 20, 105 + 90 - 10, "AVERAGE:"},
    {NEDITTolerance, HelpText1, 8 + 180 + 100 + 20, 105 + 296 - 10, "TOLERANCE-"},
    {SLIDEpower, HelpText1, 8 + 180 + 226 + 160, 105 + 28 - 10, "POWER:"},
    {SLIDEVideoThreshold, HelpText1, 8 + 180 + 226 + 35, 105 + 118 - 10, "V-THD:"},
    {BINSWopmode, HelpText1, 8 + 180 + 290 + 65, 105 + 268 - 10, "CCD-OPERATION-MODE:"},
    {CBTNSaveThreshold, HelpText1, 8 + 380 + 90 + 165, 105 + 90 - 10, "SAVE V-THD:"},
    {ButtonTeach, HelpText1, 8 + 370 + 100, 105 + 210 - 10, "TEACH-BUTTON:"},
};

TEST_F(Help, EachControlPlacesItsBoxAndShowsItsText)
{
    for (const PlaceCase& c : kPlaces) {
        SCOPED_TRACE(CtrlName(c.id));
        InitGUI();
        const int other = c.box == HelpText1 ? HelpText2 : HelpText1;
        const Place otherBefore = placeOf(other);
        UiRightClick(CtrlPanel(c.id), c.id);
        EXPECT_TRUE(IsVisible(pPA, c.box));
        const Place p = placeOf(c.box);
        EXPECT_EQ(p.left, c.left);
        EXPECT_EQ(p.top, c.top);
        EXPECT_EQ(textOf(c.box).rfind(c.firstLine, 0), 0u) << textOf(c.box);
        // the other box is not touched
        EXPECT_FALSE(IsVisible(pPA, other));
        EXPECT_EQ(placeOf(other).left, otherBefore.left);
        EXPECT_EQ(textOf(other), other == HelpText1 ? "HELPTEXT1" : "HELPTEXT2");
    }
}

// No help box covers the control it explains: every control with help, on the main panel
// and on the parameter pages, finds its box beside it.
TEST_F(Help, NoBoxCoversItsOwnControl)
{
    int checked = 0;
    for (int id = 0; id < CTRL_COUNT; ++id) {
        const int box = ControlHelpBox(id);
        if (box < 0)
            continue;
        SCOPED_TRACE(CtrlName(id));
        InitGUI();
        if (CtrlPanelIndex(id) == 1 || CtrlPanelIndex(id) == 2)
            UiClick(pPA, CtrlPanelIndex(id) == 1 ? TOGGBTN_Para1 : TOGGBTN_Para2);
        UiRightClick(CtrlPanel(id), id);
        ASSERT_TRUE(IsVisible(pPA, box));
        int t = 0, l = 0, h = 0, w = 0, pt = 0, pl = 0;
        GetCtrlRect(CtrlPanel(id), id, &t, &l, &h, &w);
        if (CtrlPanelIndex(id) != 0)
            UiGetPanelPos(CtrlPanel(id), &pt, &pl);
        int bt = 0, bl = 0, bh = 0, bw = 0, ph = 0, pw = 0;
        GetCtrlRect(pPA, box, &bt, &bl, &bh, &bw);
        UiGetPanelSize(pPA, &ph, &pw);
        const bool covers = bl < pl + l + w && pl + l < bl + bw && bt < pt + t + h && pt + t < bt + bh;
        EXPECT_FALSE(covers) << "box at " << bl << "," << bt << " over the control at " << pl + l << "," << pt + t;
        EXPECT_TRUE(bl >= 0 && bt >= 0 && bl + bw <= pw && bt + bh <= ph) << "inside the panel";
        ++checked;
    }
    EXPECT_GE(checked, 20);
}

TEST_F(Help, TextsKeepTheirLineBreaks)
{
    UiRightClick(pPA, DropDCom);
    EXPECT_EQ(textOf(HelpText2),
              "DROP-DOWN-CONNECT:\nSelect the port-number of the serial RS232 comunication interface of the PC.\n\n"
              "The port-number can be found under:\n<Start>/System-Settings/Hardware/...");
    UiRightClick(pPA, GRAPHData);  // hides HelpText2 again, with the video graph's text
    EXPECT_FALSE(IsVisible(pPA, HelpText2));
    EXPECT_EQ(textOf(HelpText2),
              "VIDEO-GRAPH-WINDOW:\nVisualizes the actual video signal\nof the CCD-sensor. The video signal\n"
              "represents the analog-value of each pixel.\nBecause of the limited baudrate of the\n"
              "serial RS232 interface, the graph is\nrefreshed slowly.\n");
    UiRightClick(pPara2, ButtonTeach);
    EXPECT_EQ(textOf(HelpText1),
              "TEACH-BUTTON:\nStart teach procedure at Q-TAM-sensor.\nThe actual pixel-position == teach value");
}

TEST_F(Help, SecondRightClickHidesAndAnotherControlMovesTheBoxHidden)
{
    UiRightClick(pPA, BTNStop);
    EXPECT_TRUE(IsVisible(pPA, HelpText1));
    UiRightClick(pPA, BTNStop);
    EXPECT_FALSE(IsVisible(pPA, HelpText1));

    UiRightClick(pPA, BTNStop);
    ASSERT_TRUE(IsVisible(pPA, HelpText1));
    UiRightClick(pPara2, ButtonTeach);  // visible box: moved there and hidden
    EXPECT_FALSE(IsVisible(pPA, HelpText1));
    EXPECT_EQ(placeOf(HelpText1).left, 8 + 370 + 100);
    EXPECT_EQ(textOf(HelpText1).rfind("TEACH-BUTTON:", 0), 0u);
    UiRightClick(pPara2, ButtonTeach);
    EXPECT_TRUE(IsVisible(pPA, HelpText1));
}

TEST_F(Help, AClickOnEitherBoxHidesBoth)
{
    for (int clicked : {HelpText1, HelpText2}) {
        for (bool right : {false, true}) {
            SCOPED_TRACE(testing::Message() << CtrlName(clicked) << (right ? " right" : " left"));
            UiRightClick(pPA, BTNRun);
            UiRightClick(pPara1, DROPaverage);
            ASSERT_TRUE(IsVisible(pPA, HelpText1));
            ASSERT_TRUE(IsVisible(pPA, HelpText2));
            if (right)
                UiRightClick(pPA, clicked);
            else
                UiClick(pPA, clicked);
            EXPECT_FALSE(IsVisible(pPA, HelpText1));
            EXPECT_FALSE(IsVisible(pPA, HelpText2));
        }
    }
}

TEST_F(Help, ToleranceTextFollowsTheFirmwareVersion)
{
    const uint16_t saved = softversion;
    struct Case {
        uint16_t version;
        const char* text;
    } cases[] = {
        {302,
         "TOLERANCE-VALUE:\nNumerical input field to preset the lower\nand upper tolerance limit in [pixel] \n"
         "at the hardware."},
        {303, "TOLERANCE-LOW:\nNumerical input field to preset the lower\ntolerance limit in [pixel] at the hardware."},
    };
    for (const Case& c : cases) {
        softversion = c.version;
        InitGUI();
        UiRightClick(pPara1, NEDITTolerance);
        EXPECT_EQ(textOf(HelpText1), c.text) << c.version;
    }
    softversion = saved;
}

TEST_F(Help, EveryBoxLiesInsideTheMainPanel)
{
    int ph = 0, pw = 0;
    UiGetPanelSize(pPA, &ph, &pw);
    ASSERT_GT(pw, 0);
    for (int id = 0; id < CTRL_COUNT; ++id) {
        const int box = ControlHelpBox(id);
        if (box < 0)
            continue;
        SCOPED_TRACE(CtrlName(id));
        InitGUI();
        UiRightClick(CtrlPanel(id), id);
        int t = 0, l = 0, h = 0, w = 0;
        GetCtrlRect(pPA, box, &t, &l, &h, &w);
        EXPECT_GE(l, 0);
        EXPECT_GE(t, 0);
        EXPECT_LE(l + w, pw);
        EXPECT_LE(t + h, ph);
    }
}

TEST_F(Help, ControlsWithoutHelpShowNothing)
{
    for (int id : {TOGGButtonRaw, NEDITTeach, RBTRam, TOGGBTN_Para1, NUMValuePixel, CBTNStartRecord, ButtonDoFit}) {
        SCOPED_TRACE(CtrlName(id));
        EXPECT_EQ(ControlHelpBox(id), -1);
        UiRightClick(CtrlPanel(id), id);
        EXPECT_FALSE(IsVisible(pPA, HelpText1));
        EXPECT_FALSE(IsVisible(pPA, HelpText2));
    }
}

}  // namespace
