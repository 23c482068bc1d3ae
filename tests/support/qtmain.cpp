// Entry point of the GUI test programs: a QApplication on the offscreen
// platform (unless the caller chose another), then every test. The Windows
// program's tests open real windows: that Qt has only the windows platform,
// and Wine hands no QT_ variable to the programs it runs.
//
// Every test gets a data and settings folder of its own, so the journal a main window
// leaves behind is never offered to another test and nothing lands in the
// user's own folders.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {
class OwnDataFolder : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        folder_ = std::make_unique<QTemporaryDir>();
        const QByteArray path = folder_->path().toLocal8Bit();
        qputenv("XDG_DATA_HOME", path);
        qputenv("LOCALAPPDATA", path);
        qputenv("XDG_CONFIG_HOME", path + "/config");
    }
    void OnTestEnd(const testing::TestInfo&) override { folder_.reset(); }

    std::unique_ptr<QTemporaryDir> folder_;
};
} // namespace

int main(int argc, char** argv)
{
#ifndef Q_OS_WIN
    if (!std::getenv("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new OwnDataFolder);
    return RUN_ALL_TESTS();
}
