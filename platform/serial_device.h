// The device under a serial port (platform/serial.cpp opens it through these): what the
// system offers beside the port itself.
#pragma once

#include <string>

// Why an open failed, as the operator reads it after "Cannot open port" or "No serial
// port found".
inline constexpr char kInUse[] = "in use by another program";
inline constexpr char kNoPermission[] = "no permission";
inline constexpr char kNoDevice[] = "no such device";
inline constexpr char kNoSerialPort[] = "not a serial port";
inline constexpr char kIoError[] = "input/output error";
inline constexpr char kRefused[] = "refused by the system";

#ifndef _WIN32
// The device a path leads to (a link such as /dev/serial/by-id/... followed to its end).
std::string DeviceResolvedPath(const std::string& path);
// Takes the device for this program alone; 0 when held (the descriptor that holds it in
// *lockFd), else a PORT_ERR_ code with the reason.
int DeviceHold(const std::string& path, int* lockFd, const char** reason);
#endif
// Lets a held device go (*lockFd becomes -1).
void DeviceRelease(int* lockFd);
// Asks the driver of the open port `fd` for low latency, where it offers it.
void DeviceAskLowLatency(int fd);
