#include "app/commandline.h"
#include "app/mainform.h"

#include "platform/ui/qtbridge.h"
#include "platform/print/qtprinter.h"
#include "store/store.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
// Qt aborts without a display; say so in one line instead.
bool displayAvailable()
{
#if defined(Q_OS_LINUX)
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform)
        return true;
    auto set = [](const char* name) { const char* v = std::getenv(name); return v && *v; };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
#else
    return true;
#endif
}
} // namespace

int main(int argc, char** argv)
{
    answerCommandLineWithoutDisplay(argc, argv);
    if (!displayAvailable()) {
        std::fputs("Brevanti needs a display: none is set (DISPLAY is empty). "
                   "Start it on a desktop, or under a virtual one: xvfb-run -a brevanti\n",
                   stderr);
        return 1;
    }
    setStartValues();
    QApplication app(argc, argv);
    checkCommandLine(app);
#ifdef BREVANTI_APP_ID
    // Lets the desktop match the window to the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(BREVANTI_APP_ID));
#endif
    setRegional(std::make_unique<QtRegional>());
    installSystemPrinter();
    // The faces it brings, from beside the program, before any window asks.
    broughtFamilies();

    MainForm form;
    form.show();
    form.connectAtStartup();
    const int status = app.exec();
    // Jobs still printing go on in the print system; nobody is left to tell.
    endPrintJobWatches();
    return status;
}
