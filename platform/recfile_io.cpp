// The recorder file on the disk.
#include "platform/recfile_io.h"

#include "platform/qt_text.h"
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <memory>
#ifdef _WIN32
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif
#include <cerrno>

namespace {
std::unique_ptr<QFile> g_file;
int g_fd = -1;        // the open file's descriptor, which the file object closes with itself
long g_budget = -1;   // bytes the test seam still lets through, -1: no limit
int g_syncFails = 0;  // test seam: the flush to the disk at the end fails

// Opens for appending and takes the file for this program alone; -1 when it cannot be
// opened, -2 when another program holds it.
int openForAppend(const QString& path)
{
#ifdef _WIN32
    // the system keeps every other writer out while the file is open
    const int fd =
        _wsopen(reinterpret_cast<const wchar_t*>(path.utf16()),
                _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _SH_DENYWR, _S_IREAD | _S_IWRITE);
    if (fd < 0 && errno == EACCES && QFileInfo::exists(path))
        return -2;
    return fd;
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    // The lock sits on the file itself, so a second program that reaches it through a
    // link is refused too, the superuser as well; it ends with the process, so a program
    // that was killed leaves nothing behind.  (A file system without locks: unlocked.)
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return -2;
    }
    return fd;
#endif
}

int syncToDisk(int fd)
{
#ifdef _WIN32
    return _commit(fd) == 0 ? 1 : 0;
#else
    return ::fsync(fd) == 0 ? 1 : 0;
#endif
}

void closeFd(int fd)
{
#ifdef _WIN32
    _close(fd);
#else
    ::close(fd);
#endif
}
}  // namespace

int RecFileOpen(const char* path)
{
    RecFileClose();
    // The file is opened by descriptor, so that it can be flushed to the disk at the end
    // on every platform.
    const int fd = openForAppend(TextFromC(path));
    if (fd == -2)
        return REC_FILE_HELD;
    if (fd < 0)
        return 0;
    auto f = std::make_unique<QFile>();
    if (!f->open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        closeFd(fd);
        return 0;
    }
    g_file = std::move(f);
    g_fd = fd;
    return 1;
}

int RecFileEmpty() { return g_file && g_file->resize(0) ? 1 : 0; }

int RecFileRemove(const char* path)
{
    const QString file = TextFromC(path);
    const QFileInfo fi(file);
    if (!fi.exists())
        return fi.isSymLink() ? 0 : 1;
    const int held = RecFileOpen(path);
    if (held != 1)
        return held;
    if (fi.isSymLink()) {
        const int ok = RecFileEmpty();
        return RecFileClose() && ok ? 1 : 0;
    }
#ifdef _WIN32
    RecFileClose();  // an open file cannot be removed there
    return QFile::remove(file) ? 1 : 0;
#else
    const int ok = QFile::remove(file) ? 1 : 0;  // removed while held
    RecFileClose();
    return ok;
#endif
}

int RecFileWrite(const char* bytes, int n)
{
    if (!g_file || n < 0)
        return 0;
    const qint64 before = g_file->size();
    int allowed = n;
    if (g_budget >= 0 && g_budget < n)
        allowed = int(g_budget);
    // unbuffered: the bytes are with the operating system when write returns
    bool ok = g_file->write(bytes, allowed) == allowed;
    if (g_budget >= 0)
        g_budget -= allowed;
    if (allowed < n)
        ok = false;
    if (!ok)
        g_file->resize(before);
    return ok ? 1 : 0;
}

int RecFileClose()
{
    if (!g_file)
        return 1;
    // The descriptor the file was opened with, kept from the open: the flush does not
    // depend on what the file object reports as its handle on each platform.
    bool ok = !g_syncFails && syncToDisk(g_fd);
    g_file->close();
    ok = ok && g_file->error() == QFileDevice::NoError;
    g_file.reset();
    g_fd = -1;
    return ok ? 1 : 0;
}

void RecFileFailAfter(long bytes) { g_budget = bytes; }

void RecFileFailSync(int fail) { g_syncFails = fail; }
