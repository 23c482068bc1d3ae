#pragma once

// What the other windows call of the graph window. "Visible" means the window
// exists and is shown; asking never creates it.

#include <QString>

bool graphWindowVisible();
// The live display's graph button: create and show the window, then its
// opening steps (scale from the live display's list, axis captions).
void openGraphWindow();
// While visible: the x-axis captions from PageFirst, then the chart refresh.
void graphShowPage();
// Writes the text into the graph window's scale list and runs its
// Combo1_Clicktwo; nothing is passed back.
void applyScaleToGraphWindow(const QString& text);
// Destroys the window if it exists (the main window's unload).
void closeGraphWindow();
