// The program's settings through QSettings.
#include "platform/settings.h"

#include "platform/qt_text.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>

#include <cstring>
#include <memory>

namespace {
// Read afresh by each openSettings call, so a change made through SettingsUseFile holds from the
// next setting read or written.
QString g_file;  // empty: the ordinary place

std::unique_ptr<QSettings> openSettings()
{
    if (!g_file.isEmpty())
        return std::make_unique<QSettings>(g_file, QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Q-TAM"),
                                       QStringLiteral("Q-TAM-VM-Vuroz"));
}
// The settings file, "" where the settings are no file (the registry).
QString settingsFile()
{
    auto s = openSettings();
#ifdef _WIN32
    // The registry has no file to open or to set permissions on; the empty path sends
    // SettingTextAsWritten to the stored value instead.
    if (s->format() == QSettings::NativeFormat)
        return QString();
#endif
    return s->fileName();
}

bool holdsPassword(QSettings* s) { return !s->value(QStringLiteral("publish/password")).toString().isEmpty(); }

// A settings file that holds a password is for its owner's eyes only: made so before
// the password goes in, and kept so.
void keepPrivate(QSettings* s, bool password)
{
#ifndef _WIN32
    const QString path = s->fileName();
    // Without a password to protect, a file that does not exist yet is not created here.
    if (!password && !QFileInfo::exists(path))
        return;
    // The stored password counts too: saving an unrelated number through SetSettingInt still
    // closes a file that already holds one.
    if (!password && !holdsPassword(s))
        return;
    // Permissions need a file to sit on, so an empty one is made first and closed to others while
    // nothing is in it.
    if (!QFileInfo::exists(path)) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.close();
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#else
    (void)s;
    (void)password;
#endif
}

// The value of `name` in `group` of an .ini text as written (see the header).
long valueAsWritten(const QByteArray& text, const QByteArray& group, const QByteArray& name, QByteArray* out)
{
    bool inGroup = group.isEmpty(), found = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith(';') || line.startsWith('#'))
            continue;  // a comment line
        if (line.startsWith('[') && line.endsWith(']')) {
            // Blanks inside the brackets are dropped, and a group that appears twice is read in
            // both places.
            inGroup = line.mid(1, line.size() - 2).trimmed() == group;
            continue;
        }
        // Only the first equals sign divides the line: "a=b=c" gives the name a and the value
        // "b=c". A line with no sign, or with nothing before it, is passed over.
        const int eq = int(line.indexOf('='));
        if (!inGroup || eq <= 0 || line.left(eq).trimmed() != name)
            continue;
        QByteArray v = line.mid(eq + 1).trimmed();
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"')) {
            QByteArray u;
            for (int i = 1; i + 1 < v.size(); ++i) {
                char c = v[i];
                // The bound keeps the closing quote from being taken as the escaped character. In
                // "a\tb" with its quotes (size 6) the backslash is at 2, 4 < 6 holds, and a tab
                // results; in "a\" (size 4) 4 < 4 fails and the backslash stays as text.
                if (c == '\\' && i + 2 < v.size()) {
                    c = v[++i];
                    c = c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
                }
                u.append(c);
            }
            v = u;
        }
        *out = v;  // the last one counts, as for the settings themselves
        found = true;
    }
    // A name with nothing after its equals sign gives 0, which callers can tell from -1 for a
    // missing one.
    return found ? long(out->size()) : -1;
}
}  // namespace

long SettingTextAsWritten(const char* key, char* out, int size)
{
    // Done before anything can fail, so `out` must have room for at least one byte even when the
    // result is -1.
    out[0] = '\0';
    const QString path = settingsFile();
    if (path.isEmpty()) {
        const QVariant v = openSettings()->value(QString::fromUtf8(key));
        if (!v.isValid())
            return -1;
        // toString would give an empty text for a list of several items, so they are joined again:
        // a and b become "a,b".
        const QByteArray bytes =
            (v.typeId() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(',')) : v.toString()).toUtf8();
        CopyOut(bytes, out, size);
        return long(bytes.size());
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray k(key);
    // "publish/password" is looked up as password under [publish]; a key without a slash is looked
    // up under [General], where the .ini form keeps such keys.
    const int slash = int(k.lastIndexOf('/'));
    QByteArray v;
    const long n = valueAsWritten(f.readAll(), slash < 0 ? QByteArray("General") : k.left(slash),
                                  slash < 0 ? k : k.mid(slash + 1), &v);
    if (n >= 0)
        CopyOut(v, out, size);
    return n;
}

int FileOpenToOthers(const char* path)
{
#ifndef _WIN32
    const QFileInfo info(QString::fromUtf8(path));
    // Either read bit is enough: mode 0640 gives 1, 0600 gives 0, and so does a directory or a
    // missing file.
    return info.isFile() && (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) ? 1 : 0;
#else
    (void)path;
    return 0;
#endif
}

int SettingsFileOpenToOthers(char* out, int size)
{
    const QString path = settingsFile();
    CopyText(path, out, size);
    return !path.isEmpty() && FileOpenToOthers(path.toUtf8().constData()) ? 1 : 0;
}

int SettingInt(const char* key, int fallback)
{
    const QVariant v = openSettings()->value(QString::fromUtf8(key));
    bool ok = false;
    const int n = v.toInt(&ok);
    return v.isValid() && ok ? n : fallback;
}

void SetSettingInt(const char* key, int value)
{
    auto s = openSettings();
    s->setValue(QString::fromUtf8(key), value);
    // Written out first, so that keepPrivate finds the file as it now stands on disk.
    s->sync();
    keepPrivate(s.get(), false);
}

int SettingText(const char* key, const char* fallback, char* out, int size)
{
    const QVariant v = openSettings()->value(QString::fromUtf8(key));
    if (CopyText(v.isValid() ? v.toString() : QString::fromUtf8(fallback ? fallback : ""), out, size))
        return 1;
    if (out && size > 0)
        out[0] = '\0';
    return 0;
}

void SetSettingText(const char* key, const char* value)
{
    auto s = openSettings();
    // An empty or null value is no password; storing it clears the old one, and the file's
    // permissions are then left as they are.
    const bool password = !std::strcmp(key, "publish/password") && value && *value;
    if (password)
        keepPrivate(s.get(), true);  // before the password is written
    s->setValue(QString::fromUtf8(key), QString::fromUtf8(value ? value : ""));
    s->sync();
    keepPrivate(s.get(), false);
}

void SettingsUseFile(const char* path) { g_file = path ? QString::fromUtf8(path) : QString(); }
