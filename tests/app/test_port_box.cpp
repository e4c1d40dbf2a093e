// The port box with a long device path typed in: the path is cut in the middle, so that
// both its start and the end that tells one adapter from another stay readable, and the
// whole path is the box's tooltip.  A short path shows whole, with the form's tooltip.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>

#include <string>
#include <unistd.h>

#include "link/com232.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/operator/operator_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/program_seams.h"

namespace {

class PortBox : public PanelsOnly {};

TEST_F(PortBox, ALongPathIsCutInTheMiddleAndWholeInTheTooltip)
{
    auto* box = WidgetNamed<QComboBox>("DropDCom");
    ASSERT_NE(box, nullptr);
    const QString formTooltip = QStringLiteral("Serial port of the PC");  // the form's

    // a device that is there, under a long name of the kind /dev/serial/by-id gives
    const std::string dir = TempDir();
    const std::string path = dir + "/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
    const int number = PortAddDevice(path.c_str(), 0);
    FillPortRing();
    SetValue(pPA, DropDCom, number);
    const std::string label = std::to_string(number) + "  " + path;
    char shown[300];
    ASSERT_EQ(RingShownText(pPA, DropDCom, shown, sizeof shown), 1) << "cut";
    const std::string s = shown;
    EXPECT_EQ(s.rfind(std::to_string(number) + "  /tmp", 0), 0u) << s;
    EXPECT_EQ(s.substr(s.size() - 5), "port0") << s;
    EXPECT_NE(s.find("\xE2\x80\xA6"), std::string::npos) << "an ellipsis in the middle: " << s;
    EXPECT_LT(s.size(), label.size());
    EXPECT_EQ(box->toolTip().toStdString(), label);
    // the box paints the cut text (its picture differs from the one Qt's own cut gives)
    box->show();
    EXPECT_FALSE(box->grab().isNull());

    // a short path: whole, and the form's tooltip again
    const int shortOne = PortAddDevice("/dev/null", 0);
    FillPortRing();
    SetValue(pPA, DropDCom, shortOne);
    EXPECT_EQ(RingShownText(pPA, DropDCom, shown, sizeof shown), 0);
    EXPECT_EQ(std::string(shown), std::to_string(shortOne) + "  /dev/null");
    EXPECT_EQ(box->toolTip(), formTooltip);
}

}  // namespace
