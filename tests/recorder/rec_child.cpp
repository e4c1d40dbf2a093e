// The program recording in a process of its own, for the tests that kill it part way or
// limit the size of the files it may write:
//
//   rec-child DEVICE FILE COUNT INCREMENT [FILE-SIZE-LIMIT]
//
// starts the program on DEVICE, records COUNT samples at INCREMENT into FILE, prints
// the state box and the status line on one line each, and ends.
#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

#include "app/app.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "state/controls.h"
#include "state/globals.h"
#include "tests/support/program_seams.h"

namespace {
int answerNo(const char*, const char*) { return 0; }
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: rec-child DEVICE FILE COUNT INCREMENT [FILE-SIZE-LIMIT]\n");
        return 2;
    }
    if (argc > 5) {
        // writes beyond the limit fail with EFBIG instead of ending the process
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit r{};
        r.rlim_cur = r.rlim_max = rlim_t(std::atol(argv[5]));
        setrlimit(RLIMIT_FSIZE, &r);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    SetConfirmAnswerer(answerNo);
    PortSetDevice(1, argv[1]);
    if (StartUp() != 0)
        return 3;
    std::snprintf(rec_fname, sizeof rec_fname, "%s", argv[2]);
    SetValue(pRec, DROPrs232mode, 0);
    SetValue(pRec, NUMsample, std::atoi(argv[3]));
    SetValue(pRec, NUMinctime, std::atof(argv[4]));
    std::printf("recording\n");
    std::fflush(stdout);
    UiClick(pRec, CBTNStartRecord);
    char box[200], status[400];
    GetText(pRec, TEXTBOXRecStatus, box, sizeof box);
    GetText(pPA, TEXTStatus, status, sizeof status);
    std::printf("%s\n%s\n", box, status);
    std::fflush(stdout);
    ShutDown();
    return 0;
}
