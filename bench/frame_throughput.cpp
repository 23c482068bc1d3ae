// Frames sent against frames stored and misread: the meter simulator sends a
// ramp (0, 1, 2, ...) at a given interval with byte pacing at 9600 bit/s, the
// whole main window takes it in, with the grid and the live chart on screen
// and, with --graph, the graph window open too. The simulator's faults
// (--stray N, --together N, --no-pause) pass through.
//
//   frame_throughput [frames=3000] [interval_ms=16] [more simulator options]
//
// A stored sample is misread when it is not the next step of the ramp or its
// temperature and humidity text is not the one every frame carries.

#include "app/mainform.h"
#include "graph/graph.h"
#include "meter/connectform.h"
#include "meter/mscomm.h"
#include "platform/ui/dialogs.h"
#include "store/store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 3000;
    const QString interval = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("16");
    installScriptedDialogs();
    restoreStartState();

    MainForm mainWindow;
    mainWindow.show();
    ConnectForm* form = connectForm();

    QProcess simulator;
    QStringList options{"--count", QString::number(frames), "--interval", interval, "--delay", "500", "--hold", "500",
                        "--reading", "ramp", "--value", "0", "--step", "1", "--top", "65535", "--decimals", "0"};
    for (int i = 3; i < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]) == QLatin1String("--graph"))
            openGraphWindow();
        else
            options << QString::fromLocal8Bit(argv[i]);
    }
    simulator.start(QStringLiteral(BREVANTI_METERSIM), options);
    if (!simulator.waitForStarted() || !simulator.waitForReadyRead()) {
        std::fputs("the simulator did not start\n", stderr);
        return 1;
    }
    const QString path = QString::fromLocal8Bit(simulator.readLine()).trimmed();
    form->connectFoundPort(path);
    if (!MSComm1().PortOpen()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    while (simulator.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const QString summary = QString::fromLocal8Bit(simulator.readAllStandardOutput()).trimmed();

    // Every frame carries the same temperature and humidity: the text most
    // samples show.
    std::map<std::string, int> trhSeen;
    for (std::int32_t n = 1; n <= SampleCount; ++n)
        ++trhSeen[Samples[n].trh_text];
    std::string trh;
    int most = 0;
    for (const auto& [text, count] : trhSeen)
        if (count > most)
            std::tie(trh, most) = std::tie(text, count);

    // Stored values should be the ramp's 0, 1, 2, ... with nothing between.
    int misread = 0, missing = 0;
    double previous = -1;
    for (std::int32_t n = 1; n <= SampleCount; ++n) {
        const double v = Samples[n].value;
        if (v != std::floor(v) || v <= previous || v >= frames || Samples[n].trh_text != trh) {
            ++misread;
            continue;
        }
        missing += int(v - previous) - 1;
        previous = v;
    }
    missing += frames - 1 - int(previous);
    QString faults;
    for (int i = 3; i < argc; ++i)
        faults += QLatin1Char(' ') + QString::fromLocal8Bit(argv[i]);
    std::printf("interval %s ms%s: %s; stored %d, missing %d, misread %d, %.1f s\n", qPrintable(interval),
                qPrintable(faults), qPrintable(summary), SampleCount, missing, misread,
                double(clock.elapsed()) / 1000.0);
    MSComm1().setPortOpen(false);
    return 0;
}
