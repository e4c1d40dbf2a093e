// The program's settings: values a site may change without a new build, kept with
// Qt's settings in the ordinary place of the platform (the registry on Windows, an
// .ini-style file under ~/.config on Linux).
#pragma once

// The value stored under `key` ("group/name"), or `fallback` when none is stored or the
// stored text is no whole number.
int SettingInt(const char* key, int fallback);
// A text setting (UTF-8) into `out`; `fallback` when none is stored.  1 when it fits
// `out`, else 0 and `out` is empty (a value is never handed out cut).
int SettingText(const char* key, const char* fallback, char* out, int size);
void SetSettingText(const char* key, const char* value);
// A text setting exactly as the user wrote it into the settings file: to the line's
// end, blanks at both ends taken off, no comma, semicolon or other character taken for
// anything else (a line beginning with ; or # is a comment); a value in double quotes
// is taken without them, with \" \\ \t \n inside.  (Where the settings are no file,
// as the registry, the stored text.)  The whole length of the value, which may be more
// than fits in `out`; -1 when it is not set.
long SettingTextAsWritten(const char* key, char* out, int size);
// 1 when the settings are a file that others than its owner may read (the path in `out`).
int SettingsFileOpenToOthers(char* out, int size);
// 1 when the file at `path` may be read by others than its owner.
int FileOpenToOthers(const char* path);
// Keeps the settings in the file `path` (the .ini form) instead of the ordinary place: a
// service's settings under /etc, a portable installation, a test; nullptr goes back to
// the ordinary place.
void SettingsUseFile(const char* path);
