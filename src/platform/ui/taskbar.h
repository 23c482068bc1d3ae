#pragma once

class QWidget;

// Keeps a top-level window off the task bar while leaving it free to go
// behind the main window. On Windows the window gets a hidden owner (its
// transient parent): every visible unowned window that is not a tool window
// has a task-bar button, and an owned one is kept above its owner only.
// Elsewhere the window keeps its entry: a window manager lists every normal
// top-level window, and a tool window or one made transient for the main
// window would be kept above the live display.
void keepOffTaskBar(QWidget* window);
