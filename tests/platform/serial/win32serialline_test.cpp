// The Windows program's serial line over a real port, with the events on the
// user-interface thread: run by tests/support/comfeeder.py (see
// win32serial_test.cpp), once more in a Japanese locale (code page 932),
// whose words for a failure a narrow decoding garbles.

#include "platform/serial/win32serialline.h"
#include "platform/text/systemerror.h"
#include "support/comfeed.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

class Win32SerialLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* port = std::getenv("BREVANTI_TEST_PORT");
        if (!port)
            GTEST_SKIP() << "run through tests/support/comfeeder.py";
        port_ = QString::fromLatin1(port);
    }
    QString port_;
};

TEST_F(Win32SerialLineTest, BytesArriveOnTheUserInterfaceThread)
{
    const std::unique_ptr<SerialLine> line = makeSystemSerialLine();
    QThread* arrivedOn = nullptr;
    QObject::connect(line.get(), &SerialLine::bytesArrived, [&] { arrivedOn = QThread::currentThread(); });
    QSignalSpy arrived(line.get(), &SerialLine::bytesArrived);
    QString error;
    ASSERT_TRUE(line->open(port_, &error)) << error.toStdString();
    EXPECT_TRUE(line->isOpen());
    ASSERT_EQ(feed("bytes 010101c7000000fd010104d203"), "ok");
    QByteArray got;
    const QDeadlineTimer deadline(5000);
    while (got.size() < 13 && !deadline.hasExpired()) {
        got += line->readAll();
        if (got.size() < 13)
            arrived.wait(100);
    }
    EXPECT_EQ(got.toHex(), QByteArray("010101c7000000fd010104d203"));
    EXPECT_GE(arrived.count(), 1);
    EXPECT_EQ(arrivedOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(line->bytesWaiting(), 0);
    line->close();
    EXPECT_FALSE(line->isOpen());
    EXPECT_EQ(line->readAll(), QByteArray());
}

TEST_F(Win32SerialLineTest, AMissingPortGivesTheSystemsReason)
{
    const std::unique_ptr<SerialLine> line = makeSystemSerialLine();
    QString error;
    EXPECT_FALSE(line->open(QStringLiteral("\\\\.\\COM16"), &error));
    EXPECT_FALSE(line->isOpen());
    EXPECT_EQ(error.toStdString(), systemErrorText(ERROR_FILE_NOT_FOUND));
}

TEST_F(Win32SerialLineTest, AClosedLineReportsNothingMore)
{
    const std::unique_ptr<SerialLine> line = makeSystemSerialLine();
    QSignalSpy arrived(line.get(), &SerialLine::bytesArrived);
    QSignalSpy lost(line.get(), &SerialLine::lineLost);
    QString error;
    ASSERT_TRUE(line->open(port_, &error)) << error.toStdString();
    ASSERT_EQ(feed("bytes 0102"), "ok");
    // Closed before the news reaches this thread: it is not delivered.
    QThread::msleep(200);
    line->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(arrived.count(), 0);
    EXPECT_EQ(lost.count(), 0);
}

// Last: it takes the device away, and puts a new one behind the port after.
TEST_F(Win32SerialLineTest, AnUnpluggedDeviceClosesTheLineAndIsReportedOnce)
{
    const std::unique_ptr<SerialLine> line = makeSystemSerialLine();
    QSignalSpy lost(line.get(), &SerialLine::lineLost);
    bool openWhenLost = true;
    QObject::connect(line.get(), &SerialLine::lineLost, [&] { openWhenLost = line->isOpen(); });
    QString error;
    ASSERT_TRUE(line->open(port_, &error)) << error.toStdString();
    ASSERT_EQ(feed("unplug"), "ok");
    EXPECT_TRUE(lost.wait(5000));
    QTest::qWait(300);
    EXPECT_EQ(lost.count(), 1);
    EXPECT_FALSE(openWhenLost);
    EXPECT_FALSE(line->isOpen());
    ASSERT_EQ(feed("replug"), "ok");
    EXPECT_TRUE(line->open(port_, &error)) << error.toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
