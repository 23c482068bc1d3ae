#include "meter/framereception.h"

#include "datalog/datafiles.h"
#include "meter/linkfixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

class FrameReception : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(goOnline(pty));
    }

    // Sends one frame and waits until the handler has dealt with it.
    void sendFrame(const std::vector<std::uint8_t>& bytes)
    {
        QSignalSpy events(&MSComm1(), &MSComm::OnComm);
        pty.send(bytes);
        ASSERT_TRUE(QTest::qWaitFor([&] { return events.count() >= 1; }, 5000));
    }

    // Waits until the kernel holds the bytes, without running the event loop.
    static void waitForBytes(int count)
    {
        for (int i = 0; i < 5000 && MSComm1().InBufferCount() < count; ++i)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(MSComm1().InBufferCount(), count);
    }

    PseudoTerminal pty;
};

TEST_F(FrameReception, AFrameBecomesTheNextSample)
{
    ASSERT_NO_FATAL_FAILURE(sendFrame(exampleFrame()));
    ASSERT_EQ(SampleCount, 1);
    const SampleRecord& r = Samples[1];
    EXPECT_EQ(r.no, 1);
    EXPECT_EQ(r.trh_text, "DP25.3°C 45.5%");
    EXPECT_EQ(r.unit_text, "m/s");
    EXPECT_DOUBLE_EQ(r.value, 12.34);
    EXPECT_EQ(r.data_text, "12.34");
    EXPECT_EQ(r.time_text, "2024-01-05\\13:45:10");
    EXPECT_EQ(MSComm1().InBufferCount(), 0);
    expectOnline();
}

TEST_F(FrameReception, FramesAreNumberedInOrderOfArrival)
{
    for (int raw : {100, 250, 4000})
        ASSERT_NO_FATAL_FAILURE(sendFrame(velocityFrame(raw)));
    ASSERT_EQ(SampleCount, 3);
    EXPECT_EQ(Samples[1].data_text, "1");
    EXPECT_EQ(Samples[2].data_text, "2.5");
    EXPECT_EQ(Samples[3].data_text, "40");
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(Samples[n].no, n);
}

// The meter's own pace: one byte every millisecond or so.
TEST_F(FrameReception, AFrameArrivingByteByByteIsOneSample)
{
    QSignalSpy events(&MSComm1(), &MSComm::OnComm);
    for (std::uint8_t byte : exampleFrame()) {
        pty.send({byte});
        QTest::qWait(1);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return SampleCount == 1; }, 5000));
    QTest::qWait(30);
    EXPECT_EQ(events.count(), 1);
    EXPECT_EQ(Samples[1].data_text, "12.34");
}

TEST_F(FrameReception, TwoFramesRunTogetherAreDiscardedAndTheNextFrameAloneIsTaken)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> two = exampleFrame();
    const std::vector<std::uint8_t> second = velocityFrame(700);
    two.insert(two.end(), second.begin(), second.end());
    std::vector<std::uint8_t> fourteen = exampleFrame();
    fourteen.push_back(0x00);
    for (const Case& c : {Case{"14 bytes", fourteen}, Case{"two frames", two}}) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(sendFrame(c.bytes));
        EXPECT_EQ(SampleCount, 0);
        EXPECT_EQ(MSComm1().InBufferCount(), 0);
    }
    ASSERT_NO_FATAL_FAILURE(sendFrame(velocityFrame(321)));
    ASSERT_EQ(SampleCount, 1);
    EXPECT_EQ(Samples[1].data_text, "3.21");
}

// Two stray bytes sit in the buffer when a frame comes: its first eleven
// bytes bring the count to 13, but the line has not paused, so nothing is
// taken until the whole run is in; the run is dropped and the next frame,
// alone, is taken.
TEST_F(FrameReception, BytesLeftOverBeforeAFrameAreNotTakenForAFrame)
{
    QSignalSpy events(&MSComm1(), &MSComm::OnComm);
    pty.send({0xAA, 0xBB});
    QTest::qWait(30);
    EXPECT_EQ(events.count(), 0);

    const std::vector<std::uint8_t> frame = velocityFrame(4321);
    pty.send({frame.begin(), frame.begin() + 11});
    ASSERT_NO_FATAL_FAILURE(waitForBytes(13));
    // The port reads the 13 bytes and looks at the count; no timer runs.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(&MSComm1(), QEvent::MetaCall);
    pty.send({frame.begin() + 11, frame.end()});
    ASSERT_NO_FATAL_FAILURE(waitForBytes(15));
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.count() >= 1; }, 5000));
    QTest::qWait(30);
    EXPECT_EQ(events.count(), 1);
    EXPECT_EQ(SampleCount, 0);
    EXPECT_EQ(MSComm1().InBufferCount(), 0);

    ASSERT_NO_FATAL_FAILURE(sendFrame(velocityFrame(1234)));
    ASSERT_EQ(SampleCount, 1);
    EXPECT_EQ(Samples[1].data_text, "12.34");
}

TEST_F(FrameReception, AnEventOtherThanReceiveChangesNothing)
{
    MSComm1().setRThreshold(0); // the bytes wait without an event of their own
    pty.send(exampleFrame());
    ASSERT_NO_FATAL_FAILURE(waitForBytes(13));
    MSComm1().raiseCommEvent(3);
    EXPECT_EQ(SampleCount, 0);
    EXPECT_EQ(MSComm1().InBufferCount(), 13);
    MSComm1().raiseCommEvent(MSComm::comEvReceive);
    EXPECT_EQ(SampleCount, 1);
}

TEST_F(FrameReception, AFrameWithoutAUnitKeepsTheUnitItsSlotHeld)
{
    Samples[1].unit_text = "knots";
    std::vector<std::uint8_t> frame = velocityFrame(55);
    frame[9] = 9; // no velocity unit
    ASSERT_NO_FATAL_FAILURE(sendFrame(frame));
    ASSERT_EQ(SampleCount, 1);
    EXPECT_EQ(Samples[1].unit_text, "knots");
}

// The store is filled directly to one short of full; the next frame fills it.
class FullStore : public FrameReception {
protected:
    void SetUp() override
    {
        FrameReception::SetUp();
        for (std::int32_t i = 1; i < SampleCapacity; ++i)
            Samples[i] = SampleRecord{i, 1.5, " 20°C 50%", "2024-01-05\\12:00:00", "m/s", "1.5"};
        SampleCount = SampleCapacity - 1;
        PageHeld = true;
    }

    // Sends the 50000th frame; at the question, the store must already hold it.
    void fillTheStore()
    {
        dialogs().whileOpen([] {
            EXPECT_EQ(SampleCount, SampleCapacity);
            EXPECT_EQ(Samples[SampleCapacity].no, SampleCapacity);
            EXPECT_EQ(Samples[SampleCapacity].data_text, "12.34");
        });
        ASSERT_NO_FATAL_FAILURE(sendFrame(exampleFrame()));
        ASSERT_GE(dialogs().shown.size(), 1u);
        EXPECT_EQ(dialogs().shown[0].kind, ScriptedDialogs::Shown::Question);
        EXPECT_EQ(dialogs().shown[0].text, "Please save data!");
        EXPECT_EQ(dialogs().shown[0].title, "Brevanti");
    }

    void expectSaveDialogShown()
    {
        ASSERT_GE(dialogs().shown.size(), 2u);
        EXPECT_EQ(dialogs().shown[1].kind, ScriptedDialogs::Shown::SaveDialog);
        EXPECT_EQ(dialogs().shown[1].text, "Save");
        EXPECT_EQ(dialogs().shown[1].title, "text files (*.txt)|*.txt");
    }

    // Emptied, and the quiet-line wait restarted before frames are taken.
    void expectEmptiedAndResynchronising()
    {
        EXPECT_EQ(SampleCount, 0);
        EXPECT_FALSE(PageHeld);
        EXPECT_EQ(Samples[SampleCapacity].data_text, "12.34"); // records are left as they are
        expectWaiting();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Timer1->isActive(); }, 5000));
        ASSERT_NO_FATAL_FAILURE(sendFrame(velocityFrame(9)));
        EXPECT_EQ(SampleCount, 1);
    }

    // Full, and every later frame thrown away without asking again.
    void expectStillFullAndDiscarding()
    {
        EXPECT_EQ(SampleCount, SampleCapacity);
        EXPECT_TRUE(PageHeld);
        const std::size_t shown = dialogs().shown.size();
        ASSERT_NO_FATAL_FAILURE(sendFrame(velocityFrame(9)));
        EXPECT_EQ(SampleCount, SampleCapacity);
        EXPECT_EQ(Samples[SampleCapacity].data_text, "12.34");
        EXPECT_EQ(MSComm1().InBufferCount(), 0);
        EXPECT_EQ(dialogs().shown.size(), shown);
    }
};

TEST_F(FullStore, NoEmptiesTheStoreAndWaitsForAQuietLine)
{
    dialogs().answerNo();
    ASSERT_NO_FATAL_FAILURE(fillTheStore());
    EXPECT_EQ(dialogs().shown.size(), 1u); // no save dialog
    expectEmptiedAndResynchronising();
}

TEST_F(FullStore, YesAndCancelKeepsTheStoreFull)
{
    dialogs().answerYes().cancelFile();
    ASSERT_NO_FATAL_FAILURE(fillTheStore());
    expectSaveDialogShown();
    expectOnline();
    expectStillFullAndDiscarding();
}

TEST_F(FullStore, YesAndAFileThatCannotBeWrittenSaysSoAndKeepsTheSamples)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/no-such-folder/report.txt";
    dialogs().answerYes().chooseFile(file);
    ASSERT_NO_FATAL_FAILURE(fillTheStore());
    expectSaveDialogShown();
    ASSERT_EQ(dialogs().shown.size(), 3u);
    EXPECT_EQ(dialogs().shown[2].kind, ScriptedDialogs::Shown::Message);
    EXPECT_TRUE(dialogs().shown[2].text.contains(file));
    std::string reason;
    ASSERT_FALSE(writeTextReport(file.toStdString(), "x", &reason));
    EXPECT_TRUE(dialogs().shown[2].text.contains(QString::fromStdString(reason)));
    EXPECT_FALSE(QFile::exists(file));
    expectStillFullAndDiscarding();
}

TEST_F(FullStore, YesAndAFileWritesEverySampleThenEmptiesTheStore)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/full.txt";
    dialogs().answerYes().chooseFile(file);
    ASSERT_NO_FATAL_FAILURE(fillTheStore());
    expectSaveDialogShown();
    EXPECT_EQ(dialogs().shown.size(), 2u);
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Title, an empty line, one line per sample (CR LF after each).
    const QList<QByteArray> lines = written.readAll().split('\n');
    ASSERT_EQ(lines.size(), 2 + SampleCapacity + 1);
    EXPECT_TRUE(lines[0].startsWith("Tovelind Data Report"));
    EXPECT_TRUE(lines[2].startsWith(" 1 "));
    EXPECT_TRUE(lines[2 + SampleCapacity - 1].startsWith(" 50000 "));
    EXPECT_TRUE(lines[2 + SampleCapacity - 1].contains("12.34"));
    EXPECT_TRUE(lines.back().isEmpty());
    expectEmptiedAndResynchronising();
}

// Frames arriving while the question is open find the store full.
TEST_F(FullStore, FramesDuringTheQuestionAreDiscarded)
{
    dialogs().answerNo();
    dialogs().whileOpen([this] {
        QSignalSpy events(&MSComm1(), &MSComm::OnComm);
        pty.send(velocityFrame(77));
        EXPECT_TRUE(QTest::qWaitFor([&] { return events.count() >= 1; }, 5000));
        EXPECT_EQ(SampleCount, SampleCapacity);
        EXPECT_EQ(MSComm1().InBufferCount(), 0);
    });
    ASSERT_NO_FATAL_FAILURE(sendFrame(exampleFrame()));
    EXPECT_EQ(Samples[SampleCapacity].data_text, "12.34");
    expectEmptiedAndResynchronising();
}

} // namespace
