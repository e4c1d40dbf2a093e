// Values changed on the panels but not yet sent, against the simulated sensor: the changed
// control is framed, the threshold line is dashed and NOT SENT stands above SEND, until a
// SEND or a GET makes the panels and the sensor equal again; a change sends nothing.
#include "tests/params/params_support.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cstdio>

#include "app/app.h"
#include "platform/util.h"
#include "state/parameter.h"
#include "tests/support/program_seams.h"

namespace {

struct Control {
    const char* name;
    int panel;
    int id;
};

std::vector<Control> parameterControls()
{
    return {
        {"NEDITEdgeLeft", pPA, NEDITEdgeLeft},
        {"NEDITEdgeRight", pPA, NEDITEdgeRight},
        {"DROPevalmode", pPara1, DROPevalmode},
        {"DROPtrigmode", pPara1, DROPtrigmode},
        {"DROPaverage", pPara1, DROPaverage},
        {"DROPpolarity", pPara1, DROPpolarity},
        {"DROPanaMode", pPara1, DROPanaMode},
        {"DROPhardware", pPara1, DROPhardware},
        {"NEDITToleranceUP", pPara1, NEDITToleranceUP},
        {"NEDITTolerance", pPara1, NEDITTolerance},
        {"SLIDEpower", pPara2, SLIDEpower},
        {"SLIDEVideoThreshold", pPara2, SLIDEVideoThreshold},
        {"DROPvthdmode", pPara2, DROPvthdmode},
        {"DROP_Filtertype", pPara2, DROP_Filtertype},
        {"NEDITTeach", pPara2, NEDITTeach},
        {"BINSWopmode", pPara2, BINSWopmode},
        {"DROPrs232mode", pRec, DROPrs232mode},
        {"NUMSlopeValue", pCalib, NUMSlopeValue},
        {"NUMOffsetValue", pCalib, NUMOffsetValue},
    };
}

// The names of the marked controls, joined by blanks.
std::string marked()
{
    std::string out;
    for (const Control& c : parameterControls())
        if (GetCtrlMark(c.panel, c.id) >= 0)
            out += (out.empty() ? "" : " ") + std::string(c.name);
    return out;
}

bool thresholdDashed() { return GraphPlotDashed(pPA, GRAPHVideo, 1) == 1; }

class Unsent : public ProgramOnSim {
protected:
    void SetUp() override
    {
        ProgramOnSim::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(parameter.vthdmode, 0) << "the threshold fixed";
        SimClearReceived(h.sim);
        ClearPopups();
    }
    void TearDown() override
    {
        if (target != RAM)
            UiClick(pPA, RBTRam);
        ProgramOnSim::TearDown();
    }
    // Nothing went to the sensor since the last look.
    bool nothingSent()
    {
        const bool none = SimReceived(h.sim).empty();
        SimClearReceived(h.sim);
        return none;
    }
};

TEST_F(Unsent, AChangeMarksItsControlAloneAndSendsNothingUntilItIsTakenBack)
{
    EXPECT_EQ(marked(), "") << "the link start read the sensor's sets";
    EXPECT_FALSE(IsVisible(pPA, TEXTNotSent));
    EXPECT_FALSE(thresholdDashed());
    struct Case {
        int panel, id;
        double value;
        const char* name;
        bool line;  // the threshold line is drawn as not sent
    } cases[] = {
        {pPara2, SLIDEVideoThreshold, 60, "SLIDEVideoThreshold", true},
        {pPara2, DROPvthdmode, 1, "DROPvthdmode", true},
        {pPara2, SLIDEpower, 700, "SLIDEpower", false},
        {pPara1, DROPtrigmode, 2, "DROPtrigmode", false},
        {pPara1, DROPpolarity, 0, "DROPpolarity", false},
        {pPA, NEDITEdgeLeft, 300, "NEDITEdgeLeft", false},
        {pRec, DROPrs232mode, 2, "DROPrs232mode", false},
        {pPara2, NEDITTeach, 700, "NEDITTeach", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double before = GetDouble(c.panel, c.id);
        UiUserSetValue(c.panel, c.id, c.value);
        ASSERT_EQ(GetDouble(c.panel, c.id), c.value);
        EXPECT_EQ(marked(), c.name);
        EXPECT_EQ(GetCtrlMark(c.panel, c.id), COLOR_ORANGE);
        EXPECT_TRUE(IsVisible(pPA, TEXTNotSent));
        EXPECT_EQ(thresholdDashed(), c.line);
        EXPECT_TRUE(nothingSent());

        // the old value again: equal to the sensor's, nothing marked
        UiUserSetValue(c.panel, c.id, before);
        EXPECT_EQ(marked(), "");
        EXPECT_FALSE(IsVisible(pPA, TEXTNotSent));
        EXPECT_FALSE(thresholdDashed());
        EXPECT_TRUE(nothingSent());
    }
}

TEST_F(Unsent, SendOrGetMakesThePanelsAndTheSensorEqualAgain)
{
    UiUserSetValue(pPara2, SLIDEVideoThreshold, 60);
    UiUserSetValue(pPara1, DROPtrigmode, 2);
    EXPECT_EQ(marked(), "DROPtrigmode SLIDEVideoThreshold");
    EXPECT_TRUE(thresholdDashed());

    UiClick(pPA, BTNSend);
    EXPECT_EQ(marked(), "");
    EXPECT_FALSE(IsVisible(pPA, TEXTNotSent));
    EXPECT_FALSE(thresholdDashed());
    // SEND awaits no reply: the sensor stores the frames once they have come
    EXPECT_TRUE(WaitUntil([&] { return SensorRam(h.sim)[15] == 60 && SensorRam(h.sim)[10] == 2; }, 5.0))
        << "vthdfix " << SensorRam(h.sim)[15] << ", trigmode " << SensorRam(h.sim)[10] << " in the sensor";

    // a change, then GET: the sensor's value is shown, nothing marked
    UiUserSetValue(pPara1, DROPtrigmode, 1);
    EXPECT_EQ(marked(), "DROPtrigmode");
    UiClick(pPA, BTNGet);
    EXPECT_EQ(StatusLine(), "Parameter-frame received! - Line Ok!");
    EXPECT_EQ(GetInt(pPara1, DROPtrigmode), 2);
    EXPECT_EQ(marked(), "");
    EXPECT_FALSE(IsVisible(pPA, TEXTNotSent));
}

// A parameter file loaded is not what the sensor has: what differs is marked until SEND.
TEST_F(Unsent, AFileLoadedIsMarkedWhereItDiffersFromTheSensor)
{
    auto words = RecordWords();
    words[10] = 1;   // trigmode
    words[15] = 55;  // vthdfix
    std::string text;
    for (uint16_t w : words)
        text += std::to_string(w) + "\n";
    const std::string path = TempDir() + "/other.cfg";
    ASSERT_EQ(WriteFileSafely(path.c_str(), text.data(), int(text.size())), 1);

    UiClick(pPA, RBTFile);
    ASSERT_EQ(target, DATFILE);
    AnswerFile(path);
    UiClick(pPA, BTNGet);
    EXPECT_EQ(marked(), "DROPtrigmode SLIDEVideoThreshold");
    EXPECT_TRUE(IsVisible(pPA, TEXTNotSent));
    EXPECT_TRUE(thresholdDashed());
    EXPECT_TRUE(nothingSent());

    UiClick(pPA, RBTRam);
    UiClick(pPA, BTNSend);
    EXPECT_EQ(marked(), "");
    EXPECT_TRUE(WaitUntil([&] { return SensorRam(h.sim)[10] == 1 && SensorRam(h.sim)[15] == 55; }, 5.0))
        << "trigmode " << SensorRam(h.sim)[10] << ", vthdfix " << SensorRam(h.sim)[15] << " in the sensor";
}

// On the screen: an orange frame around the changed slider and an orange threshold line,
// neither once sent.
TEST_F(Unsent, TheMarksAreOnTheScreen)
{
    ShowPage(1);
    SetVisible(pPA, GRAPHRaw, 0);
    SetVisible(pPA, GRAPHVideo, 1);
    QWidget* slider = nullptr;
    QWidget* video = nullptr;
    for (QWidget* w : QApplication::allWidgets()) {
        if (w->objectName() == "SLIDEVideoThreshold")
            slider = w;
        if (w->objectName() == "GRAPHVideo")
            video = w;
    }
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(video, nullptr);
    auto orange = [](QWidget* w, const QRect& area) {
        UiFlushDrawing();
        Pump(0.05);
        const QImage img = w->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb p = img.pixel(x, y);
                n += qRed(p) > 200 && qGreen(p) > 100 && qGreen(p) < 180 && qBlue(p) < 60;
            }
        return n;
    };
    const QRect around = slider->geometry().adjusted(-4, -4, 4, 4);
    QWidget* page = slider->parentWidget();
    EXPECT_EQ(orange(page, around), 0);
    EXPECT_EQ(orange(video, video->rect()), 0);

    UiUserSetValue(pPara2, SLIDEVideoThreshold, 60);
    EXPECT_GT(orange(page, around), 2 * slider->width()) << "a frame around the slider";
    EXPECT_GT(orange(video, video->rect()), 50) << "the threshold line";

    UiClick(pPA, BTNSend);
    EXPECT_EQ(orange(page, around), 0);
    EXPECT_EQ(orange(video, video->rect()), 0);
    ShowPage(0);
}

}  // namespace
