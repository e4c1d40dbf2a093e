/*
 * Sorts a path by its metadata alone, without opening it.
 */
#include "platform/calib_files.h"

#include "platform/qt_text.h"
#include <QFileInfo>
#include <QString>

int FileIsRegular(const char* path)
{
    const QFileInfo fi(TextFromC(path));
    // A link with a missing target gives 0 too.
    if (!fi.exists())
        return 0;
    return fi.isFile() ? 1 : -1;
}
