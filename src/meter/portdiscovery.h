#pragma once

#include "platform/registry/registryapi.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Finding and probing the port of the meter's USB-to-serial bridge (a CP210x).
// Plain C++ over the operating system's own calls, no Qt.

// The bridge's port: on Windows the first of findBridgePortsInRegistry (e.g.
// "COM4"); elsewhere the device path of the first terminal whose driver is
// cp210x, found below sysfsRoot (e.g. "/dev/ttyUSB0"). Nothing when no bridge
// is present.
#ifdef _WIN32
std::optional<std::string> findBridgePort();
#else
std::optional<std::string> findBridgePort(const std::string& sysfsRoot = "/sys");
#endif

// The registry lookup behind findBridgePort on Windows, on any registry: the
// ports of every CP210x bridge the system lists under
// HARDWARE\DEVICEMAP\SERIALCOMM, whose values are named after the driver's
// devices ("\Device\silabser0", "\Device\slabser3"), by the devices'
// numbers, "silabser" before "slabser" of the same number: with one bridge
// "\Device\silabser0", else "\Device\slabser0", comes first. A name longer
// than 99 bytes is no port's.
std::vector<std::string> findBridgePortsInRegistry(RegistryApi& registry);
std::optional<std::string> findBridgePortInRegistry(RegistryApi& registry);

// Every port name the system lists under HARDWARE\DEVICEMAP\SERIALCOMM, in
// the registry's order.
std::vector<std::string> listedPortsInRegistry(RegistryApi& registry);

// The number of a COM port's name: 1 to 255 for "COM1" to "COM255", in any
// case, with or without the device-namespace prefix "\\.\" ("com12",
// "\\.\COM20"); nothing for any other text (a space, a leading zero, a
// number out of range).
std::optional<int> portNumberFromText(const std::string& text);

// The name a port text is opened under, commPort being the port number once
// the text has set it. Where the system names ports as Windows does
// (windowsNames), a COM port's name opens as "COM1" to "COM9", above COM9 as
// "\\.\COM10" to "\\.\COM255" (the only name Windows opens those under),
// whatever the text's case and prefix; any other text gets the prefix when
// commPort is above 9, unless it has it already. Elsewhere the text is
// opened as it is.
std::string portNameToOpen(const std::string& text, int commPort, bool windowsNames);

// The port list of the Windows connection bar: "COM1" to "COM16" in that
// order whatever ports exist, then every higher COM port of listed (the
// system's ports, the bridges found), by number, once each.
std::vector<std::string> windowsPortList(const std::vector<std::string>& listed);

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
// The port is opened on a thread of its own, waited for as long as the
// serial line's open waits at most (a driver may hold the open), running
// whileWaiting meanwhile; one that does not answer in time fails the probe.
bool probePort(const std::string& name, std::string& reason, const std::function<void()>& whileWaiting = {});
#else
bool probePort(const std::string& name, std::string& reason, const std::string& lockDir = "/var/lock");
#endif
