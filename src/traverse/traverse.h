#pragma once

// What the other windows call of the traverse window. Asking never creates it,
// except openTraverseWindow.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct FrameReading;
struct lxw_workbook;

// The data log's traverse button and Ctrl+T: create the window or bring it up.
void openTraverseWindow();
// Opens the window on the run's traverse at this place of its list, at its
// next point (a traverse offered back at start).
void continueTraverse(int index);
// Every stored reading, with the number the store gave it (frame reception).
void traverseReading(std::int32_t sample_no, const FrameReading& reading);
// The meter's line was lost: a dwell under way ends, finished points stay.
void traverseMeterLost();
// Destroys the window if it exists (the main window's unload).
void closeTraverseWindow();
// The sheets the data log's Excel workbook adds for the traverses: one for
// each of the run's traverses with a point taken or skipped. Each writes from a copy
// taken now, on the workbook's writing thread.
std::vector<std::function<bool(lxw_workbook* book, std::string& reason)>> traverseWorkbookSheets();
