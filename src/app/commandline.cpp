#include "app/commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>

#include <cstring>

void setUpCommandLine(QCommandLineParser& parser)
{
    QCoreApplication::setApplicationName(QStringLiteral("brevanti"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BREVANTI_VERSION));
    parser.setApplicationDescription(QStringLiteral(
        "Desktop companion of a handheld air-velocity and air-flow meter on a CP210x USB-to-serial\n"
        "bridge: shows, logs, plots, saves and prints its readings. The meter's port is found when\n"
        "the program starts; another one can be chosen in the connection bar."));
    parser.addHelpOption();
    parser.addVersionOption();
}

void answerCommandLineWithoutDisplay(int argc, char** argv)
{
    bool asked = false;
    for (int i = 1; i < argc && !asked; ++i)
        for (const char* word : {"-h", "--help", "-?", "--help-all", "-v", "--version"})
            asked = asked || std::strcmp(argv[i], word) == 0;
    if (!asked)
        return;
    // A core application needs no display, and the parser takes the
    // program's name for its usage line from it.
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    setUpCommandLine(parser);
    parser.process(app); // prints the help or the version and exits
}

void checkCommandLine(const QCoreApplication& app)
{
    QCommandLineParser parser;
    setUpCommandLine(parser);
    parser.process(app);
}
