// User-interface runtime: the yes/no popup and the file dialog, and the one seam where a
// test installs its own answerers instead of the real popups.
#include "platform/qt_text.h"
#include "platform/ui.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

namespace {
ConfirmAnswerer g_confirm = nullptr;
FileAnswerer g_file = nullptr;
TextAnswerer g_text = nullptr;
}  // namespace

// ---- popups ----------------------------------------------------------------------------------------

int ConfirmPopup(const char* title, const char* message)
{
    if (g_confirm)
        return g_confirm(title, message) ? 1 : 0;
    const auto r = QMessageBox::question(nullptr, TextFromC(title), TextFromC(message),
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return r == QMessageBox::Yes ? 1 : 0;
}

namespace {
// The extension a filter "*.ext" names, with its dot; empty for any other filter.
QString filterExtension(const char* filter)
{
    const QString f = TextFromC(filter).trimmed();
    if (!f.startsWith(QLatin1String("*.")) || f.size() < 3 || f.contains(QLatin1Char(' ')))
        return QString();
    return f.mid(1);
}
}  // namespace

int PathWithFilterExtension(char* path, int size, const char* filter)
{
    const QString ext = filterExtension(filter);
    const QString p = TextFromC(path);
    if (ext.isEmpty() || p.isEmpty() || p.endsWith(QLatin1Char('/')) || p.endsWith(QLatin1Char('\\')))
        return 1;
    const QFileInfo fi(p);
    if (fi.isDir() || fi.fileName().lastIndexOf(QLatin1Char('.')) > 0)
        return 1;  // a folder (refused later as such), or a name with an extension
    const QByteArray with = (p + ext).toUtf8();
    if (with.size() >= size)
        return 0;
    CopyOut(with, path, size);
    return 1;
}

int PathMatchesFilter(const char* path, const char* filter)
{
    const QString ext = filterExtension(filter);
    if (ext.isEmpty())
        return 1;
    const QString name = QFileInfo(TextFromC(path)).fileName();
    return name.size() > ext.size() && name.endsWith(ext, Qt::CaseInsensitive) ? 1 : 0;
}

int FileSelectPopup(const char* startDir, const char* defaultName, const char* filter, const char* title, int mode,
                    const char* confirmText, char* path, int size)
{
    if (g_file)
        return g_file(startDir, defaultName, filter, title, mode, path, size);
    QFileDialog dlg(nullptr, TextFromC(title), TextFromC(startDir));
    dlg.setNameFilter(TextFromC(filter));
    dlg.selectFile(TextFromC(defaultName));
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);  // the program asks itself
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    if (mode == FILE_LOAD) {
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
    } else {
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        const QString ext = filterExtension(filter);
        if (!ext.isEmpty())
            dlg.setDefaultSuffix(ext.mid(1));  // a name typed without one gets the filter's
    }
    if (confirmText && *confirmText)
        dlg.setLabelText(QFileDialog::Accept, TextFromC(confirmText));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return 0;
    // in the form the machine writes paths, as the default paths are ("C:\data\RECORD.DAT"
    // on Windows, where the dialog gives "C:/data/RECORD.DAT")
    const QByteArray p = QDir::toNativeSeparators(dlg.selectedFiles().first()).toUtf8();
    if (!path || size <= p.size())
        return -1;
    CopyOut(p, path, size);
    return 1;
}

void SetConfirmAnswerer(ConfirmAnswerer fn) { g_confirm = fn; }
void SetFileAnswerer(FileAnswerer fn) { g_file = fn; }

int TextInputPopup(const char* title, const char* prompt, char* text, int size)
{
    if (!text || size <= 0)
        return 0;
    if (g_text) {
        const int r = g_text(title, prompt, text, size);
        return r < 0 ? -1 : r ? 1 : 0;
    }
    bool ok = false;
    const QString answer =
        QInputDialog::getText(nullptr, TextFromC(title), TextFromC(prompt), QLineEdit::Normal, TextFromC(text), &ok);
    if (!ok)
        return 0;
    const QByteArray a = answer.toUtf8();
    if (size <= a.size())
        return -1;
    CopyOut(a, text, size);
    return 1;
}

void SetTextAnswerer(TextAnswerer fn) { g_text = fn; }
