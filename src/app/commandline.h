#pragma once

// The program's few command-line words (--help, --version). They are answered
// on the terminal before any window system is needed, so they work on a
// machine without a display.

class QCoreApplication;
class QCommandLineParser;

// The program's name and version, and the description --help shows.
void setUpCommandLine(QCommandLineParser& parser);

// When the command line asks for help or the version, prints it and ends the
// process (status 0) without opening a display; otherwise returns.
void answerCommandLineWithoutDisplay(int argc, char** argv);

// With the application object made (it takes its own options such as
// -platform away): rejects a word the program does not know, printing why,
// and ends the process with status 1.
void checkCommandLine(const QCoreApplication& app);
