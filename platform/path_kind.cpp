#include "platform/path_kind.h"

#include "platform/qt_text.h"
#include "platform/windows_names.h"
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace {
enum Kind { NOTHING, REGULAR, LINK_TO_NOTHING, SOMETHING_ELSE };

// The one look at the path; a link is followed.
Kind kindOf(const char* path)
{
#ifdef _WIN32
    // "NUL", "COM3.dat" or "\\.\COM3": a device under a file's name, in any folder
    if (WindowsDevicePath(path))
        return SOMETHING_ELSE;
#endif
    const QFileInfo fi(TextFromC(path));
    if (fi.exists())
        return fi.isFile() ? REGULAR : SOMETHING_ELSE;
    return fi.isSymLink() ? LINK_TO_NOTHING : NOTHING;
}
}  // namespace

int PathKind(const char* path)
{
    switch (kindOf(path)) {
    case NOTHING: return PATH_NONE;
    case REGULAR: return PATH_FILE;
    default: return PATH_OTHER;
    }
}

int FileIsRegular(const char* path)
{
    switch (kindOf(path)) {
    case REGULAR: return 1;
    case SOMETHING_ELSE: return -1;
    default: return 0;
    }
}

int FolderOfPathExists(const char* path)
{
    const QFileInfo fi(TextFromC(path));
    return QFileInfo(fi.absolutePath()).isDir() ? 1 : 0;
}

int FileWritableOrNew(const char* path)
{
    switch (kindOf(path)) {
    case NOTHING: return WRITE_OK;
    case REGULAR: break;
    default: return WRITE_OTHER;
    }
    const QFileInfo fi(TextFromC(path));  // a link: the file it points at
    const QFile::Permissions anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return (fi.permissions() & anyWrite) && fi.isWritable() ? WRITE_OK : WRITE_READ_ONLY;
}
