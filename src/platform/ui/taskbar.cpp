#include "platform/ui/taskbar.h"

#include <QWidget>
#include <QWindow>

#ifdef Q_OS_WIN
void keepOffTaskBar(QWidget* window)
{
    // Created, never shown, never deleted: it lives as long as the process,
    // as the windows it owns may. Qt makes a window's transient parent its
    // owner, and sets the owner anew each time the window is shown.
    static QWindow* const owner = [] {
        auto* hidden = new QWindow;
        hidden->create();
        return hidden;
    }();
    window->winId();
    window->windowHandle()->setTransientParent(owner);
}
#else
void keepOffTaskBar(QWidget*) {}
#endif
