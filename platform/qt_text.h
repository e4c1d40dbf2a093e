// Texts across the Qt boundary.  Every text the program hands to Qt or gets back from it
// (control texts, labels, titles, file and device paths) is UTF-8, on every system.  A
// file whose format names another encoding converts at the file, never at a widget.
#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstring>

// The program's text `text` (UTF-8) as a QString; a null pointer is the empty text.
inline QString TextFromC(const char* text) { return QString::fromUtf8(text ? text : ""); }

// Copies `bytes` into `buf` of `size` bytes, always terminated (nothing when `buf` is
// null or `size` is not positive).  1 when the text went in whole, 0 when it was too
// long: it is then cut before the character that would not fit whole, so the copy is
// still valid UTF-8.  A cut copy is for display only; a path, a name or a value that the
// program acts on is refused by its caller when this returns 0.
inline int CopyOut(const QByteArray& bytes, char* buf, int size)
{
    if (!buf || size <= 0)
        return 0;
    int n = std::min<int>(int(bytes.size()), size - 1);
    if (n < int(bytes.size()))
        while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(buf, bytes.constData(), size_t(n));
    buf[n] = '\0';
    return n == int(bytes.size()) ? 1 : 0;
}

// Copies `text` as UTF-8 into `buf`, as CopyOut does (1 whole, 0 cut).
inline int CopyText(const QString& text, char* buf, int size) { return CopyOut(text.toUtf8(), buf, size); }
