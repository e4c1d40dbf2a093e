// The program's settings through QSettings.
#include "platform/settings.h"

#include "platform/qt_text.h"

#include <QSettings>
#include <QString>

#include <memory>

namespace {
QString g_file;  // empty: the ordinary place

std::unique_ptr<QSettings> openSettings()
{
    if (!g_file.isEmpty())
        return std::make_unique<QSettings>(g_file, QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Q-TAM"),
                                       QStringLiteral("Q-TAM-VM-Vuroz"));
}
}  // namespace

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
    s->sync();
}

void SettingText(const char* key, const char* fallback, char* out, int size)
{
    const QVariant v = openSettings()->value(QString::fromUtf8(key));
    CopyText(v.isValid() ? v.toString() : QString::fromUtf8(fallback ? fallback : ""), out, size);
}

void SetSettingText(const char* key, const char* value)
{
    auto s = openSettings();
    s->setValue(QString::fromUtf8(key), QString::fromUtf8(value ? value : ""));
    s->sync();
}

void SettingsUseFile(const char* path) { g_file = path ? QString::fromUtf8(path) : QString(); }
