// The recorder file on the disk.
#include "platform/recfile_io.h"

#include "platform/qt_text.h"
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <memory>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <unistd.h>
#endif

namespace {
std::unique_ptr<QFile> g_file;
int g_fd = -1;        // the open file's descriptor, which the file object closes with itself
long g_budget = -1;   // bytes the test seam still lets through, -1: no limit
int g_syncFails = 0;  // test seam: the flush to the disk at the end fails

int openForAppend(const QString& path)
{
#ifdef _WIN32
    return _wopen(reinterpret_cast<const wchar_t*>(path.utf16()),
                  _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
#else
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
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
