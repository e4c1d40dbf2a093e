// The end of a recording whose last flush to the disk fails: every line was handed to the
// operating system, but the file may not be on the disk.  The operator is told exactly as
// for a write that failed, and the page does not say the recording completed.
#include "platform/recfile_io.h"
#include "tests/recorder/rec_support.h"
#include "tests/support/program_seams.h"

namespace {

struct Ending {
    int stopFlag;
    std::string box, status;
    int boxColour;
    bool startDimmed;
};

Ending endingOf(const std::string& file)
{
    Ending e;
    e.stopFlag = stop_flag;
    e.box = BoxText();
    e.status = StatusLine();
    e.boxColour = GetTextBgColor(pRec, TEXTBOXRecStatus);
    e.startDimmed = IsDimmed(pRec, CBTNStartRecord) != 0;
    // the path in the status text is the one file of each run
    for (size_t at; (at = e.status.find(file)) != std::string::npos;)
        e.status.replace(at, file.size(), "FILE");
    return e;
}

TEST(RecorderSync, AFinalFlushThatFailsIsReportedLikeAFailedWrite)
{
    Harness h;
    ASSERT_TRUE(StartProgram(h));
    const std::string dir = TempDir();
    RecordingSetup s;
    s.count = 5;
    s.increment = 0.01;

    // a recording that works, and one whose last write fails, as on a full disk
    s.file = dir + "/GOOD.DAT";
    Record(s);
    ASSERT_EQ(stop_flag, REC_COMPLETED);
    EXPECT_EQ(BoxText(), "DATA-RECORDER COMPLETED!");
    const long size = long(ReadBytes(s.file).size());
    s.file = dir + "/WRITE.DAT";
    RecFileFailAfter(size / 2);  // the disk full part way
    Record(s);
    RecFileFailAfter(-1);
    const Ending write = endingOf(s.file);
    ASSERT_EQ(write.stopFlag, REC_FILE_ERROR) << "the write seam did not fail the recording";

    // every write works, the flush at the end does not
    s.file = dir + "/SYNC.DAT";
    RecFileFailSync(1);
    Record(s);
    RecFileFailSync(0);
    const Ending sync = endingOf(s.file);
    EXPECT_EQ(sync.stopFlag, write.stopFlag);
    EXPECT_EQ(sync.box, write.box);
    EXPECT_EQ(sync.box, "DATA-REC. ERROR - FILE NOT WRITTEN!");
    EXPECT_EQ(sync.status, write.status);
    EXPECT_EQ(sync.boxColour, write.boxColour);
    EXPECT_EQ(sync.startDimmed, write.startDimmed);
    EXPECT_EQ(LinesOf(ReadBytes(s.file)).size(), 7u + 5u) << "the lines themselves were written";

    // and with the flush working again the same recording completes
    s.file = dir + "/AGAIN.DAT";
    Record(s);
    EXPECT_EQ(stop_flag, REC_COMPLETED);

    StopProgram(h);
}

}  // namespace
