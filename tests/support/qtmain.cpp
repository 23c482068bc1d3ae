// Entry point of the GUI test programs: a QApplication on the offscreen
// platform (unless the caller chose another), then every test. The Windows
// program's tests open real windows: that Qt has only the windows platform,
// and Wine hands no QT_ variable to the programs it runs.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
#ifndef Q_OS_WIN
    if (!std::getenv("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
