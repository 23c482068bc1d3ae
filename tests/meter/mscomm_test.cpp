#include "meter/mscomm.h"

#include "meter/pseudoterminal.h"
#include "platform/serial/scriptedserialline.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Waits for the kernel to hand bytes to the port's driver side, without
// letting the event loop read them.
bool driverHolds(const MSComm& comm, int count)
{
    for (int i = 0; i < 5000 && comm.InBufferCount() < count; ++i)
        std::this_thread::sleep_for(1ms);
    return comm.InBufferCount() == count;
}

class SerialLayer : public testing::Test {
protected:
    void SetUp() override
    {
        comm.setPortName(QString::fromStdString(pty.path()));
        ASSERT_TRUE(comm.setPortOpen(true)) << comm.openError().toStdString();
    }
    // Lets the event loop run for a while, so every signal due is delivered.
    static void settle() { QTest::qWait(30); }

    PseudoTerminal pty;
    MSComm comm;
};

TEST_F(SerialLayer, OpensAt9600EightBitsNoParityOneStopNoFlowControl)
{
    const int fd = ::open(pty.path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios tio{};
    ASSERT_EQ(::tcgetattr(fd, &tio), 0);
    ::close(fd);
    EXPECT_EQ(::cfgetispeed(&tio), speed_t(B9600));
    EXPECT_EQ(::cfgetospeed(&tio), speed_t(B9600));
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_FALSE(tio.c_cflag & PARENB);
    EXPECT_FALSE(tio.c_cflag & CSTOPB);
    EXPECT_FALSE(tio.c_cflag & CRTSCTS);
    EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF));
    EXPECT_FALSE(tio.c_lflag & ICANON); // binary: every byte as it came
}

TEST(SerialLayerOpen, FailsForAMissingDeviceAndSaysWhy)
{
    MSComm comm;
    comm.setPortName(QStringLiteral("/dev/no-such-brevanti-port"));
    EXPECT_FALSE(comm.setPortOpen(true));
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_FALSE(comm.openError().isEmpty());
    EXPECT_EQ(comm.CommPort(), 3);
}

// On a pseudo-terminal each byte written alone arrives with its own ready
// signal; the event follows the bytes waiting, so a frame fed byte by byte
// still raises exactly one event, with all 13 bytes waiting.
TEST_F(SerialLayer, OneReceiveEventOnceTheThresholdIsReachedByteByByte)
{
    comm.setRThreshold(13);
    std::vector<int> waitingAtEvent;
    QObject::connect(&comm, &MSComm::OnComm, [&] {
        EXPECT_EQ(comm.CommEvent(), MSComm::comEvReceive);
        waitingAtEvent.push_back(comm.InBufferCount());
    });
    const std::vector<std::uint8_t> frame = exampleFrame();
    for (std::size_t i = 0; i < frame.size(); ++i) {
        pty.send({frame[i]});
        QTest::qWait(3);
        if (i + 1 < frame.size()) {
            EXPECT_TRUE(waitingAtEvent.empty()) << "event after byte " << i + 1;
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !waitingAtEvent.empty(); }, 5000));
    settle();
    EXPECT_EQ(waitingAtEvent, std::vector<int>{13});
    const QByteArray input = comm.Input();
    EXPECT_EQ(std::vector<std::uint8_t>(input.begin(), input.end()), frame);
    EXPECT_EQ(comm.InBufferCount(), 0);
}

TEST_F(SerialLayer, NoEventBelowTheThresholdOrWhileItIsZero)
{
    QSignalSpy events(&comm, &MSComm::OnComm);
    struct Case {
        int threshold;
        int bytes;
    };
    for (Case c : {Case{0, 13}, Case{0, 40}, Case{13, 12}, Case{13, 1}}) {
        comm.setRThreshold(c.threshold);
        pty.send(std::vector<std::uint8_t>(std::size_t(c.bytes), 0x55));
        ASSERT_TRUE(QTest::qWaitFor([&] { return comm.InBufferCount() == c.bytes; }, 5000));
        settle();
        EXPECT_EQ(events.count(), 0) << "threshold " << c.threshold << ", " << c.bytes << " bytes";
        comm.setInBufferCount(0);
    }
}

TEST_F(SerialLayer, ArmingTheThresholdOverBytesAlreadyWaitingRaisesTheEvent)
{
    QSignalSpy events(&comm, &MSComm::OnComm);
    pty.send(exampleFrame());
    ASSERT_TRUE(QTest::qWaitFor([&] { return comm.InBufferCount() == 13; }, 5000));
    settle();
    EXPECT_EQ(events.count(), 0);
    comm.setRThreshold(13);
    EXPECT_TRUE(QTest::qWaitFor([&] { return events.count() == 1; }, 5000));
}

// Bytes waiting are those the port has read and those still in the driver;
// discarding takes both, and the port keeps receiving afterwards.
TEST_F(SerialLayer, CountsAndDiscardsBothBuffers)
{
    pty.send(std::vector<std::uint8_t>(20, 0x11));
    ASSERT_TRUE(QTest::qWaitFor([&] { return comm.InBufferCount() == 20; }, 5000));
    settle(); // the port object has read them
    pty.send(std::vector<std::uint8_t>(5, 0x22));
    ASSERT_TRUE(driverHolds(comm, 25)); // five of them still in the driver
    comm.setInBufferCount(0);
    EXPECT_EQ(comm.InBufferCount(), 0);
    settle();
    EXPECT_EQ(comm.InBufferCount(), 0);
    EXPECT_TRUE(comm.Input().isEmpty());

    pty.send({0x33, 0x44});
    ASSERT_TRUE(QTest::qWaitFor([&] { return comm.InBufferCount() == 2; }, 5000));
    EXPECT_EQ(comm.Input(), QByteArray("\x33\x44"));
}

TEST_F(SerialLayer, InputReadsBytesStillInTheDriver)
{
    pty.send(exampleFrame());
    ASSERT_TRUE(driverHolds(comm, 13));
    EXPECT_EQ(comm.Input().size(), 13);
}

TEST_F(SerialLayer, OtherEventKindsReachTheHandlerWithTheirKind)
{
    std::vector<int> kinds;
    QObject::connect(&comm, &MSComm::OnComm, [&] { kinds.push_back(comm.CommEvent()); });
    comm.raiseCommEvent(3);
    comm.raiseCommEvent(MSComm::comEvReceive);
    EXPECT_EQ(kinds, (std::vector<int>{3, 2}));
}

TEST_F(SerialLayer, AHungUpLineClosesThePortOnce)
{
    QSignalSpy lost(&comm, &MSComm::portLost);
    comm.setRThreshold(13);
    pty.unplug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !comm.PortOpen(); }, 5000));
    settle();
    EXPECT_EQ(lost.count(), 1);
    EXPECT_EQ(comm.InBufferCount(), 0);
}

// Bytes taken by someone else between the port's wake-up and its read make
// the port object report a read error; the line is still up, so the port
// stays open and keeps receiving.
TEST_F(SerialLayer, AReadThatFindsNothingIsNoLostLine)
{
    QSignalSpy lost(&comm, &MSComm::portLost);
    const int thief = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(thief, 0);
    for (int i = 0; i < 20; ++i) {
        QTimer::singleShot(0, [thief] {
            char b[64];
            [[maybe_unused]] ssize_t n = ::read(thief, b, sizeof b);
        });
        pty.send({0x7F});
        std::this_thread::sleep_for(5ms);
        QCoreApplication::processEvents();
    }
    ::close(thief);
    settle();
    EXPECT_EQ(lost.count(), 0);
    ASSERT_TRUE(comm.PortOpen());
    comm.setInBufferCount(0);
    pty.send({0x01, 0x02, 0x03});
    EXPECT_TRUE(QTest::qWaitFor([&] { return comm.InBufferCount() == 3; }, 5000));
}

// The port's own read notification can come after the bytes it was woken
// for have been taken already (here by a reader woken just before it, in the
// program by the serial layer reading what waits in the driver). The port
// must still be watched afterwards: the next frame raises the event.
TEST_F(SerialLayer, BytesTakenBeforeThePortsNotificationLeaveThePortWatched)
{
    comm.setPortOpen(false);
    const int thief = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(thief, 0);
    // Registered before the port's own notifier, so it is woken first.
    QSocketNotifier first(thief, QSocketNotifier::Read);
    int taken = 0;
    QObject::connect(&first, &QSocketNotifier::activated, [&] {
        char b[256];
        const ssize_t n = ::read(thief, b, sizeof b);
        if (n > 0)
            taken += int(n);
        first.setEnabled(false);
        // What a non-blocking call that found nothing leaves, as the event
        // loop's own calls often do: the port's read of an empty line gets
        // 0 bytes and takes its reason from here.
        errno = EAGAIN;
    });
    ASSERT_TRUE(comm.setPortOpen(true));
    comm.setRThreshold(13);
    QSignalSpy events(&comm, &MSComm::OnComm);
    pty.send({0x7F, 0x7E});
    ASSERT_TRUE(QTest::qWaitFor([&] { return taken == 2; }, 5000));
    settle();
    ::close(thief);

    pty.send(exampleFrame());
    EXPECT_TRUE(QTest::qWaitFor([&] { return events.count() == 1; }, 3000)) << "bytes waiting " << comm.InBufferCount();
    EXPECT_EQ(comm.InBufferCount(), 13);
    EXPECT_TRUE(comm.PortOpen());
}

// The framing rules on a scripted line: pieces arrive with chosen pauses,
// and every run that raises the event is taken as the frame handler takes it.
class Framing : public testing::Test {
protected:
    void SetUp() override
    {
        auto owned = std::make_unique<ScriptedSerialLine>();
        line = owned.get();
        comm = std::make_unique<MSComm>(std::move(owned));
        ASSERT_TRUE(comm->setPortOpen(true));
        comm->setRThreshold(13);
        QObject::connect(comm.get(), &MSComm::OnComm, [this] { taken.push_back(comm->Input()); });
    }
    // Plays the script and waits until the line has been silent a while.
    void play(const QList<ScriptedSerialLine::Piece>& script)
    {
        line->play(script);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !line->playing(); }, 10000));
        QTest::qWait(4 * MSComm::QuietLineMs);
    }
    static QByteArray bytes(int count, char value = 'x') { return QByteArray(count, value); }

    ScriptedSerialLine* line = nullptr;
    std::unique_ptr<MSComm> comm;
    std::vector<QByteArray> taken;
};

TEST_F(Framing, ARunIsTakenOnlyWhenTheLineFallsSilentAndShortRunsAndFloodsGo)
{
    using Piece = ScriptedSerialLine::Piece;
    const QByteArray frame = QByteArray::fromStdString(std::string(13, 'F'));
    struct Case {
        const char* what;
        QList<Piece> script;
        std::vector<QByteArray> taken;
    };
    const std::vector<Case> cases = {
        {"a frame at once", {{frame, 0ms}}, {frame}},
        {"a frame in pieces with pauses of up to 10 ms",
         {{frame.left(6), 10ms}, {frame.mid(6, 4), 10ms}, {frame.mid(10), 0ms}}, {frame}},
        {"stray bytes, a silent line, a frame in two pieces",
         {{bytes(2, 's'), 100ms}, {frame.left(11), 3ms}, {frame.mid(11), 0ms}}, {frame}},
        {"stray bytes run into a frame", {{bytes(2, 's'), 3ms}, {frame, 0ms}}, {bytes(2, 's') + frame}},
        {"twelve bytes, then silence", {{bytes(12), 0ms}}, {}},
        {"two frames with a silent line between", {{frame, 100ms}, {frame, 0ms}}, {frame, frame}},
        {"a flood with a frame's worth at its end", {{bytes(1500), 2ms}, {frame, 0ms}}, {}},
        {"a flood in pieces, a silent line, a frame",
         {{bytes(600), 1ms}, {bytes(600), 1ms}, {bytes(600), 100ms}, {frame, 0ms}}, {frame}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        taken.clear();
        ASSERT_NO_FATAL_FAILURE(play(c.script));
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(comm->InBufferCount(), 0);
    }
}

// With no threshold nothing is taken or dropped by the port itself: the
// quiet-line wait sees every byte and drops it.
TEST_F(Framing, WithoutAThresholdBytesWaitUntilDiscarded)
{
    comm->setRThreshold(0);
    ASSERT_NO_FATAL_FAILURE(play({{bytes(5), 0ms}}));
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(comm->InBufferCount(), 5);
    comm->setInBufferCount(0);
    EXPECT_EQ(comm->InBufferCount(), 0);
}

TEST_F(Framing, AnOpenThatFailsGivesTheSystemsReason)
{
    comm->setPortOpen(false);
    line->failOpenWith(QStringLiteral("Permission denied"));
    comm->setPortName(QStringLiteral("/dev/ttyUSB7"));
    EXPECT_FALSE(comm->setPortOpen(true));
    EXPECT_EQ(comm->openError(), QStringLiteral("Permission denied"));
    EXPECT_FALSE(comm->PortOpen());
}

TEST_F(Framing, ALostLineIsReportedOnceAndTheRunIsForgotten)
{
    QSignalSpy lost(comm.get(), &MSComm::portLost);
    line->arrive(bytes(13));
    line->unplug();
    QTest::qWait(4 * MSComm::QuietLineMs);
    EXPECT_EQ(lost.count(), 1);
    EXPECT_FALSE(comm->PortOpen());
    EXPECT_EQ(comm->InBufferCount(), 0);
    EXPECT_TRUE(taken.empty());
}

} // namespace
