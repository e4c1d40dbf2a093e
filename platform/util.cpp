#include "platform/util.h"

#include "platform/path_kind.h"
#include "platform/qt_text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <thread>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {
const auto g_start = std::chrono::steady_clock::now();
QFile* g_trace = nullptr;

// A path handed out whole, or nothing: a cut path names another file.
int wholeOrEmpty(const QByteArray& bytes, char* out, int size)
{
    if (CopyOut(bytes, out, size))
        return 1;
    if (out && size > 0)
        out[0] = '\0';
    return 0;
}
}  // namespace

int CopyWhole(char* out, int size, const char* text)
{
    const size_t n = std::strlen(text ? text : "");
    if (!out || size <= 0 || n >= size_t(size))
        return 0;
    std::memcpy(out, text ? text : "", n + 1);
    return 1;
}

double Seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count(); }

void Delay(double seconds)
{
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void DateText(char* buf, int size)
{
    CopyOut(QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy")).toUtf8(), buf, size);
}

void TimeText(char* buf, int size)
{
    CopyOut(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toUtf8(), buf, size);
}

int FindDataFile(const char* name, char* out, int size)
{
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    const QString file = TextFromC(name);
    const QString places[] = {
        dir + QLatin1Char('/') + file,
#ifdef QTAM_DATA_REL
        // the installation's data folder, found from the program's own folder (a moved
        // installation keeps working) ...
        QDir::cleanPath(dir + QLatin1Char('/') + QLatin1String(QTAM_DATA_REL) + QLatin1Char('/') + file),
#endif
#ifdef QTAM_DATA_DIR
        // ... and where it was installed
        QLatin1String(QTAM_DATA_DIR) + QLatin1Char('/') + file,
#endif
    };
    for (const QString& p : places)
        if (QFileInfo(p).isFile())
            return wholeOrEmpty(QDir::toNativeSeparators(p).toUtf8(), out, size) ? 1 : -1;
    return wholeOrEmpty(QDir::toNativeSeparators(places[0]).toUtf8(), out, size) ? 0 : -1;
}

int ProgramDir(char* buf, int size)
{
    QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return wholeOrEmpty(QDir::toNativeSeparators(dir).toUtf8(), buf, size);
}

int FolderWritable(const char* dir)
{
    const QString d = TextFromC(dir);
    if (d.isEmpty() || !QFileInfo(d).isDir())
        return 0;
    QTemporaryFile probe(QDir(d).filePath(QStringLiteral("qtam-probe-XXXXXX")));
    return probe.open() ? 1 : 0;  // removed again when it goes
}

int DocumentsDir(char* buf, int size)
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty())
        dir = QDir::homePath();
    QDir().mkpath(dir);
    return wholeOrEmpty(QDir::toNativeSeparators(dir).toUtf8(), buf, size);
}

int MakePath(const char* dir, const char* file, char* out, int size)
{
    const QString p = QDir(TextFromC(dir)).filePath(TextFromC(file));
    return wholeOrEmpty(QDir::toNativeSeparators(p).toUtf8(), out, size);
}

int FileExists(const char* path, long* size)
{
    const QFileInfo fi(TextFromC(path));
    const bool e = fi.exists() && fi.isFile();
    if (size)
        *size = e ? long(fi.size()) : -1;
    return e ? 1 : 0;
}

int RemoveFile(const char* path) { return QFile::remove(TextFromC(path)) ? 1 : 0; }

int AppendToFile(const char* path, const char* bytes, int n)
{
    QFile f(TextFromC(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return 0;
    const bool ok = f.write(bytes, n) == n;
    f.close();
    return ok && f.error() == QFileDevice::NoError ? 1 : 0;
}

namespace {
// The new file takes the old one's place in one step.
bool replaceFile(const QString& from, const QString& to)
{
#ifdef _WIN32
    return MoveFileExW(reinterpret_cast<const wchar_t*>(from.utf16()), reinterpret_cast<const wchar_t*>(to.utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

bool syncFile(int fd)
{
#ifdef _WIN32
    return _commit(fd) == 0;
#else
    return ::fsync(fd) == 0;
#endif
}
}  // namespace

int WriteFileSafely(const char* path, const char* bytes, int n)
{
    if (FileWritableOrNew(path) != WRITE_OK)
        return 0;
    // A link is followed: the file it points at is replaced, and the link stays.
    QString target = TextFromC(path);
    const QFileInfo fi(target);
    if (fi.isSymLink())
        target = fi.canonicalFilePath();
    if (target.isEmpty())
        return 0;
    // The new content goes into a file of a fixed name beside the target first; one left
    // by a save that was cut off (the program killed) is removed by the next save.
    const QString temp = target + QString::fromLatin1(kSavingSuffix);
    QFile::remove(temp);
    QFile f(temp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    if (fi.exists())
        f.setPermissions(QFileInfo(target).permissions());
    // The bytes must reach the disk before the new file replaces the old one.
    bool ok = f.write(bytes, n) == n && f.flush() && syncFile(f.handle());
    f.close();
    ok = ok && f.error() == QFileDevice::NoError && replaceFile(temp, target);
    if (!ok)
        QFile::remove(temp);
    return ok ? 1 : 0;
}

long ReadWholeFile(const char* path, char* buf, long size)
{
    QFile f(TextFromC(path));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    if (f.size() > size)
        return -2;
    const qint64 n = f.read(buf, size);
    if (n < 0)
        return -1;
    if (!f.atEnd())
        return -2;
    return long(n);
}

long ReadFilePart(const char* path, long long from, char* buf, long size)
{
    QFile f(TextFromC(path));
    if (!f.open(QIODevice::ReadOnly) || (from > 0 && !f.seek(from)))
        return -1;
    const qint64 n = f.read(buf, size);
    return n < 0 ? -1 : long(n);
}

int TraceOpen(const char* path)
{
    TraceClose();
    if (FileWritableOrNew(path) != WRITE_OK)
        return 0;
    g_trace = new QFile(TextFromC(path));
    if (!g_trace->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        delete g_trace;
        g_trace = nullptr;
        return 0;
    }
    return 1;
}

void TraceClose()
{
    if (g_trace) {
        g_trace->close();
        delete g_trace;
        g_trace = nullptr;
    }
}

void TraceBytes(const char* kind, const void* bytes, int n)
{
    if (!g_trace || n <= 0)
        return;
    char head[48];
    std::snprintf(head, sizeof head, "%.3f %s ", Seconds(), kind);
    QByteArray line(head);
    line += QByteArray(static_cast<const char*>(bytes), n).toHex().toUpper();
    line += '\n';
    g_trace->write(line);
    g_trace->flush();
}

void TraceText(const char* kind, const char* text)
{
    if (!g_trace)
        return;
    char head[48];
    std::snprintf(head, sizeof head, "%.3f %s ", Seconds(), kind);
    QByteArray line(head);
    line += text;
    line += '\n';
    g_trace->write(line);
    g_trace->flush();
}

void ShiftArray(const double* in, int n, int shift, double* out)
{
    if (n <= 0)
        return;
    // one block move and one fill (the arrays may overlap: memmove copies as if through a
    // buffer, which is what the element-wise copy in this direction gives)
    const int s = shift < 0 ? -shift : shift;
    const int kept = s < n ? n - s : 0;
    if (shift <= 0) {
        if (kept > 0)
            std::memmove(out, in + s, size_t(kept) * sizeof(double));
        std::fill(out + kept, out + n, 0.0);
    } else {
        if (kept > 0)
            std::memmove(out + s, in, size_t(kept) * sizeof(double));
        std::fill(out, out + (n - kept), 0.0);
    }
}

int LinFit(const double* x, const double* y, int n, double* slope, double* intercept)
{
    if (n < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = 0; i < n; ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double d = n * sxx - sx * sx;
    if (d == 0.0)
        return 0;  // every x the same: no line
    *slope = (n * sxy - sx * sy) / d;
    *intercept = (sxx * sy - sx * sxy) / d;
    return 1;
}

double RoundedToDecimals(double v, int decimals)
{
    static const double kPowers[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const double a = std::fabs(v);
    if (!std::isfinite(v) || a >= 1e15)
        return v;
    const double p = kPowers[decimals < 0 ? 0 : decimals > 15 ? 15 : decimals];
    // a x p exactly: the product and what its rounding left out
    const double prod = a * p;
    const double err = std::fma(a, p, -prod);
    double k = std::floor(prod);
    const double frac = prod - k;  // exact
    // a fraction other than 0.5 is away from it by at least one unit of the product, so
    // the lost part cannot tip it; at 0.5 the lost part decides (just below a whole
    // number, the fraction is 0 and the value rounds to that number)
    if (frac > 0.5 || (frac == 0.5 && err >= 0))
        k += 1;
    // k and p are exact, so the quotient is the double nearest to the decimal number
    return std::copysign(k / p, v);
}
