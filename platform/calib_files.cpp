#include "platform/calib_files.h"

#include <QFileInfo>
#include <QString>

int FileIsRegular(const char* path)
{
    const QFileInfo fi(QString::fromLocal8Bit(path ? path : ""));
    if (!fi.exists())
        return 0;
    return fi.isFile() ? 1 : -1;
}
