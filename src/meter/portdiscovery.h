#pragma once

// Finding and testing the meter's port with the operating system's own calls,
// without Qt.

#include <optional>
#include <string>

// The device of the first port whose driver is the CP210x bridge's, e.g.
// "/dev/ttyUSB0" (Linux, looked up below sysfsRoot) or "COM4" (Windows), or
// nothing.
std::optional<std::string> findBridgePort(const std::string& sysfsRoot = "/sys");
// 1 to 16 for exactly "COM1" to "COM16"; nothing for any other text.
std::optional<int> portNumberFromText(const std::string& text);
// True when the port exists and can be opened for exclusive reading and
// writing right now; it is closed again at once.
bool probePort(const std::string& name);
