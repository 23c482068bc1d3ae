#pragma once

// What the other windows call of the meter link.

#include <string>

// Stops frame acceptance and restarts the wait for a quiet line.
void startFrameSync();
// The main window's load: finds the bridge's port and, when there is one,
// opens it and starts the wait for a quiet line.
void connectAtStartup(const std::string& sysfsRoot = "/sys");
