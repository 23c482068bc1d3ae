#pragma once

#include "platform/registry/registryapi.h"

#include <optional>
#include <string>

// Finding and probing the port of the meter's USB-to-serial bridge (a CP210x).
// Plain C++ over the operating system's own calls, no Qt.

// The bridge's port: on Windows its name from the registry's
// HARDWARE\DEVICEMAP\SERIALCOMM (e.g. "COM4"); elsewhere the device path of
// the first terminal whose driver is cp210x, found below sysfsRoot (e.g.
// "/dev/ttyUSB0"). Nothing when no bridge is present.
#ifdef _WIN32
std::optional<std::string> findBridgePort();
#else
std::optional<std::string> findBridgePort(const std::string& sysfsRoot = "/sys");
#endif

// The registry lookup behind findBridgePort on Windows, on any registry: the
// value "\Device\silabser0", else "\Device\slabser0".
std::optional<std::string> findBridgePortInRegistry(RegistryApi& registry);

// 1 to 16 for exactly "COM1" to "COM16"; nothing for any other text.
std::optional<int> portNumberFromText(const std::string& text);

// True when the port of that name exists and can be opened for exclusive
// reading and writing at this moment; it is closed again at once. Elsewhere
// than on Windows the name is a device path; only a character device of a
// terminal driver that can be a port is opened at all, and no other program
// may hold it: neither by an exclusive lock on the device nor by a lock file
// "LCK..<name>" in lockDir that Qt's serial port would respect (its writer
// may still be running; a stale lock holds nothing).
#ifdef _WIN32
bool probePort(const std::string& name);
#else
bool probePort(const std::string& name, const std::string& lockDir = "/var/lock");
#endif

// The same probe, and when it fails, why: the system's words for the failure
// with the port's name (e.g. "/dev/ttyUSB0: Permission denied"), on a line of
// their own a hint where the user can do something about it (the rights to
// the port, another program holding it).
#ifdef _WIN32
bool probePort(const std::string& name, std::string& reason);
#else
bool probePort(const std::string& name, std::string& reason, const std::string& lockDir = "/var/lock");
#endif
