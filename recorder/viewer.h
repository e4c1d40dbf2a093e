// The viewer for recordings, opened from the recorder page or as `qtam-vuroz --view FILE`.
#pragma once

// Reads the recorder file `path` and shows it in the viewer window; a file that is not
// one of the recorder's shows the first bad line there instead, and no data.  1 when the
// file was read.
int OpenRecordViewer(const char* path);
// The button beside the recorder file's box: asks for a recorder file and opens it.
int CC_CBTNViewRecord(int panel, int control, int event, void* data, int ed1, int ed2);
// Whether the program is the viewer alone (`--view`): there is no parameter set, so the
// band cannot be taken from one.
void ViewerAlone(int on);
// The program as the viewer alone: the window until it is closed.  0, or 1 when the file
// could not be read (the reason is also printed on stderr).
int ViewerMain(int argc, char* argv[], const char* path);
// The text of the viewer's figures for samples first .. last and a band (also for tests).
struct ViewerBand;
void RecViewFigures(int first, int last, const ViewerBand* band, char* text, int size);
