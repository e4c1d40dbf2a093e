// The program's side of the link to the plant (plant/plant.h): the settings, the copy of
// each measurement the loops hand over, and the state shown in the status line's tooltip
// and in the trace.  Everything here runs on the user-interface thread.
//
// Settings (platform/settings; each read as the user wrote it, see SettingTextAsWritten):
// publish/url (mqtt://HOST:PORT/PREFIX, mqtts:// for TLS; empty: no publishing),
// publish/name (the sensor's name in the topics; default the host name and the port's
// name), publish/user, the password (the environment variable QTAM_PUBLISH_PASSWORD, else
// the first line of the file publish/password_file, else publish/password),
// publish/cafile (the CA file the broker's certificate is checked against; empty: the
// system's certificates).
#pragma once

#include <cstdint>

// Starts publishing when a broker is set: `url` (the command line's --publish) or, when
// it is nullptr, the setting publish/url.  1 when publishing runs, 0 when no broker is
// set, -1 when it cannot start (the reason in `error`, which never holds the password).
int PublishStart(const char* url, char* error, int size);
// What the last PublishStart returned.
int PublishStartResult();
// Ends publishing; what is queued goes out while the broker takes it, for at most
// `drainSeconds`.  How many measurements did not reach the broker is said (the trace,
// the watcher) and kept for PublishUndelivered.
void PublishStop(double drainSeconds);
int PublishRunning();
// The measurements of the last publishing that the broker did not confirm.
long PublishUndelivered();
// 1 when the broker refused the login (it is not asked again).
int PublishRefused();

// One RUN frame shown (the measurement variables now hold it).
void PublishFrame();
// One recorder sample written (the measurement variables hold it); `number` counts from 1.
void PublishSample(int32_t number);
// The firmware text the identification read ("" when it read none).
void PublishFirmware(const char* text);
// The port changed: the sensor's info goes out again, and a name taken from the port
// follows it.
void PublishPortChanged();

// The state in one line ("mqtt://host:1883/plant: connected"), as the tooltip shows it.
const char* PublishStateText();
// Looks at the link's state now: the tooltip, the trace, the sensor's info.  Runs every
// half second by itself while publishing.
void PublishRefresh();
// `fn` hears every change of the state's kind or reason (connected, unreachable,
// refused ...), with `warning` 0, and every warning, the beginning of drops and the count
// not delivered at the end, with `warning` 1; one line each; nullptr ends it.  The
// command line prints them.
void WatchPublishState(void (*fn)(const char* line, int warning));
