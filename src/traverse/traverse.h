#pragma once

// What the other windows call of the traverse window. Asking never creates it,
// except openTraverseWindow.

#include <cstdint>

struct FrameReading;

// The data log's traverse button and Ctrl+T: create the window or bring it up.
void openTraverseWindow();
// Every stored reading, with the number the store gave it (frame reception).
void traverseReading(std::int32_t sample_no, const FrameReading& reading);
// The meter's line was lost: a dwell under way ends, finished points stay.
void traverseMeterLost();
// Destroys the window if it exists (the main window's unload).
void closeTraverseWindow();
