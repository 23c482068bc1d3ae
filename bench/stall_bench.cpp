// How long the user-interface thread stays away from its event loop during
// each user command with a full store: the whole main window is up, a 1 ms
// heartbeat timer runs, and the longest gap between two of its ticks from the
// click until the command has settled is the command's stall. A modal dialog
// (a progress dialog, a message box) runs the event loop, so time spent in
// one is not a stall.
//
//   stall_bench [repeats=1]
//
// The print commands go to a PDF file written by Qt, and, when a print
// system answers (CUPS_SERVER, LPDEST), to its default printer as well; such
// a command starts on an empty queue and has settled when the queue holds no
// job any more (at most 180 s). With a print system whose server the bench
// may stop (CUPS_SERVER naming the socket in the folder of a server started
// by tests/support/privatecups.sh), both prints run once more with that
// server stopped (SIGSTOP): the hand-over waits its bound and fails.
//
// The saves run a second time on a slow disk (a USB stick, a network share):
// the file layer waits 40 ms before each piece it writes and 300 ms before
// each flush of a file or a folder. The workbook is written by its library's
// own file calls, which that seam does not reach, so it runs on the real
// disk only.

#include "app/mainform.h"
#include "datalog/datafiles.h"
#include "datalog/dataform.h"
#include "datalog/datalog.h"
#include "fullstore.h"
#include "graph/graph.h"
#include "graph/graphform.h"
#include "meter/framereception.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/qtbridge.h"
#include "platform/print/qtprinter.h"
#include "platform/text/regional.h"
#include "store/store.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTimer>

#ifdef BREVANTI_WITH_CUPS
#include "support/cupsqueues.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace {

struct Heartbeat {
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer timer;

    Heartbeat()
    {
        clock.start();
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        timer.start();
    }
    void reset()
    {
        last = clock.nsecsElapsed();
        longest = 0;
    }
};

// Lets the event loop run for the given time.
void runEvents(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

std::string defaultQueue()
{
#ifdef BREVANTI_WITH_CUPS
    if (QPrinterInfo::defaultPrinter().isNull())
        return {};
    return QPrinterInfo::defaultPrinter().printerName().section(u'/', 0, 0).toStdString();
#else
    return {};
#endif
}

// Runs the command from the event loop, then lets the loop run until
// `settled` says so, and prints the longest gap and the time taken.
void measure(Heartbeat& beat, const char* name, const std::function<void()>& command,
             const std::function<bool()>& settled = [] { return true; })
{
    QElapsedTimer before;
    before.start();
    while (!settled() && before.elapsed() < 180000)
        runEvents(100);
    runEvents(200);
    beat.reset();
    QElapsedTimer took;
    took.start();
    qint64 returned = -1;
    QTimer::singleShot(0, [&] {
        command();
        returned = took.elapsed();
    });
    while (returned < 0)
        runEvents(10);
    while (!settled() && took.elapsed() < 180000)
        runEvents(50);
    runEvents(100);
    std::printf("%-34s longest stall %8.1f ms   command returned after %8.1f ms, settled after %8.1f ms\n", name,
                beat.longest / 1e6, double(returned), double(took.elapsed()));
    std::fflush(stdout);
}

// A full store, and its rows in the grid as frame reception leaves them.
void fillStoreAndGrid()
{
    fillStore();
    for (std::int32_t n = 1; n <= SampleCount; ++n)
        addSampleRow(n);
}

void slowDisk(bool on)
{
    if (!on) {
        setFileLayerHook(nullptr);
        return;
    }
    setFileLayerHook([](FileStep step, const std::filesystem::path&, std::size_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(step == FileStep::Write ? 40 : 300));
    });
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    setRegional(std::make_unique<QtRegional>());
    restoreStartState();
    ScriptedDialogs& dialogs = installScriptedDialogs();

    MainForm mainWindow;
    mainWindow.show();
    Heartbeat beat;
    fillStoreAndGrid();

    const QString folder = QDir::temp().filePath(QStringLiteral("brevanti-stall-bench"));
    QDir().mkpath(folder);
    const QString text = folder + QStringLiteral("/log.txt");
    const QString csv = folder + QStringLiteral("/log.csv");
    const QString xlsx = folder + QStringLiteral("/log.xlsx");
    const QString pdf = folder + QStringLiteral("/report.pdf");
    const std::string queue = defaultQueue();
    auto queueEmpty = [&queue] {
#ifdef BREVANTI_WITH_CUPS
        return queue.empty() || jobsWaiting(queue) == 0;
#else
        return true;
#endif
    };
#ifdef BREVANTI_WITH_CUPS
    // The private server's folder, when CUPS_SERVER names its socket there.
    std::string stoppableServer;
    if (const char* server = std::getenv("CUPS_SERVER")) {
        const QFileInfo socket(QString::fromLocal8Bit(server));
        if (QFile::exists(socket.dir().filePath(QStringLiteral("cupsd.pid"))))
            stoppableServer = socket.dir().path().toStdString();
    }
#endif
    auto toPdf = [&pdf] { setPrinterFactory([&pdf] { return std::make_shared<QtPrinter>(pdf); }); };

    for (int run = 0; run < repeats; ++run) {
        measure(beat, "save (text report)", [&] {
            dialogs.chooseFile(text);
            dataForm()->Toolbar1_ButtonClick(QStringLiteral("save"));
        });
        measure(beat, "to_xls (CSV file)", [&] {
            dialogs.chooseFile(csv);
            dataForm()->Toolbar1_ButtonClick(QStringLiteral("to_xls"));
        });
        // The second type of the export's save dialog.
        measure(beat, "to_xls (Excel workbook)", [&] {
            dialogs.chooseFile(xlsx, 1);
            dataForm()->Toolbar1_ButtonClick(QStringLiteral("to_xls"));
        });
        toPdf();
        measure(beat, "print data report (PDF file)", [] { dataForm()->Toolbar1_ButtonClick(QStringLiteral("print")); });
        if (!queue.empty()) {
            installSystemPrinter();
            measure(
                beat, "print data report (print system)",
                [] { dataForm()->Toolbar1_ButtonClick(QStringLiteral("print")); }, queueEmpty);
        }
#ifdef BREVANTI_WITH_CUPS
        if (!queue.empty() && !stoppableServer.empty()) {
            installSystemPrinter();
            StoppedPrintServer stopped(stoppableServer);
            if (stopped.stopped())
                measure(beat, "print data report (server stopped)",
                        [] { dataForm()->Toolbar1_ButtonClick(QStringLiteral("print")); });
        }
#endif
        measure(beat, "open graph window", [] { openGraphWindow(); });
        toPdf();
        measure(beat, "print graph (PDF file)", [] { graphForm()->Command1->click(); });
        if (!queue.empty()) {
            installSystemPrinter();
            measure(beat, "print graph (print system)", [] { graphForm()->Command1->click(); }, queueEmpty);
        }
#ifdef BREVANTI_WITH_CUPS
        if (!queue.empty() && !stoppableServer.empty()) {
            installSystemPrinter();
            StoppedPrintServer stopped(stoppableServer);
            if (stopped.stopped())
                measure(beat, "print graph (server stopped)", [] { graphForm()->Command1->click(); });
        }
#endif
        measure(beat, "new (graph window open)", [] { dataForm()->Toolbar1_ButtonClick(QStringLiteral("new")); });
        closeGraphWindow();
        fillStoreAndGrid();
        measure(beat, "new", [] { dataForm()->Toolbar1_ButtonClick(QStringLiteral("new")); });
        fillStoreAndGrid();

        slowDisk(true);
        measure(beat, "save (text report, slow disk)", [&] {
            dialogs.chooseFile(text);
            dataForm()->Toolbar1_ButtonClick(QStringLiteral("save"));
        });
        measure(beat, "to_xls (CSV file, slow disk)", [&] {
            dialogs.chooseFile(csv);
            dataForm()->Toolbar1_ButtonClick(QStringLiteral("to_xls"));
        });
        measure(beat, "full store saved (slow disk)", [&] {
            dialogs.answerYes().chooseFile(text);
            handleFullStore();
        });
        fillStoreAndGrid();
        slowDisk(false);
    }
    // Last, as it ends the run: "Do you want to save data?", Yes, the file.
    slowDisk(true);
    measure(beat, "save at closing (slow disk)", [&] {
        dialogs.answerYes().chooseFile(text);
        mainWindow.unload();
    });
    slowDisk(false);
    for (const auto& shown : dialogs.shown)
        if (shown.kind == ScriptedDialogs::Shown::Message)
            std::printf("message shown: %s\n", qPrintable(shown.text));
    QFile::remove(text);
    QFile::remove(csv);
    QFile::remove(xlsx);
    QFile::remove(pdf);
    setPrinterFactory(nullptr);
    return 0;
}
