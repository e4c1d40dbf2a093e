// The program's settings: values a site may change without a new build, kept with
// Qt's settings in the ordinary place of the platform (the registry on Windows, an
// .ini-style file under ~/.config on Linux).
#pragma once

// The value stored under `key` ("group/name"), or `fallback` when none is stored or the
// stored text is no whole number.
int SettingInt(const char* key, int fallback);
// A text setting (UTF-8) into `out`; `fallback` when none is stored.
void SettingText(const char* key, const char* fallback, char* out, int size);
void SetSettingText(const char* key, const char* value);
// Keeps the settings in the file `path` (the .ini form) instead of the ordinary place: a
// service's settings under /etc, a portable installation, a test; nullptr goes back to
// the ordinary place.
void SettingsUseFile(const char* path);
