#include "meter/framereception.h"

#include "datalog/datafiles.h"
#include "meter/linkfixture.h"
#include "meter/meterframe.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <random>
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
    // The same reading of the clock as a time point, and the decimals sent.
    EXPECT_EQ(r.received, (ReceptionTime{1704462310000, 0}));
    EXPECT_EQ(r.decimals, 2);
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
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(Samples[n].no, n);
        EXPECT_EQ(Samples[n].decimals, 2); // whatever the text dropped
    }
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

// What a frame read from bytes shows; the store keeps these texts.
struct Shown {
    std::string trh;
    std::string data;
    bool operator==(const Shown&) const = default;
};
Shown shownFor(const std::vector<std::uint8_t>& bytes)
{
    MeterFrame frame;
    std::copy_n(bytes.begin(), MeterFrameSize, frame.begin());
    const FrameReading r = decodeMeterFrame(frame);
    return {r.trh_text, r.data_text};
}
Shown shownFor(std::int32_t n) { return {Samples[n].trh_text, Samples[n].data_text}; }

std::ostream& operator<<(std::ostream& os, const Shown& s) { return os << '"' << s.trh << "\" " << s.data << '"'; }

using std::chrono::microseconds;
using std::chrono::milliseconds;

// A bridge under load hands a frame over in pieces, with pauses inside it,
// and a few stray bytes sit on the line now and then. Every frame that
// arrives alone is stored, and stored as it was sent.
TEST_F(FrameReception, StrayBytesThenFramesInChunksAreAllStoredAsSent)
{
    // How each frame's 13 bytes are cut, with the pause after each piece.
    struct Cut {
        std::vector<std::size_t> sizes;
        milliseconds pause;
    };
    const std::vector<Cut> cuts = {
        {{11, 2}, 3ms},         // as seen in the field
        {{13}, 0ms},            // all at once
        {std::vector<std::size_t>(13, 1), 1ms}, // the meter's own pace
        {{6, 7}, 10ms},         // the longest pause a frame may hold
        {{4, 4, 5}, 10ms},
    };
    std::vector<Piece> script{{{0xAA, 0xBB}, 200ms}};
    std::vector<Shown> sent;
    for (int k = 0; k < 30; ++k) {
        if (k % 5 == 4) // a stray byte or three before this frame
            script.push_back({std::vector<std::uint8_t>(std::size_t(k % 3 + 1), std::uint8_t(0xF0 + k)), 100ms});
        const std::vector<std::uint8_t> frame = velocityFrame(100 + 37 * k);
        sent.push_back(shownFor(frame));
        const Cut& cut = cuts[std::size_t(k) % cuts.size()];
        auto from = frame.begin();
        for (std::size_t size : cut.sizes) {
            script.push_back({{from, from + std::ptrdiff_t(size)}, cut.pause});
            from += std::ptrdiff_t(size);
        }
        script.back().pauseAfter = 100ms;
    }
    {
        PacedWriter writer(pty, script);
        ASSERT_TRUE(QTest::qWaitFor([&] { return writer.done(); }, 30000));
    }
    QTest::qWait(100);
    std::vector<Shown> stored;
    for (std::int32_t n = 1; n <= SampleCount; ++n)
        stored.push_back(shownFor(n));
    EXPECT_EQ(stored, sent);
    expectOnline();
}

// Stray bytes that the next frame follows without a quiet line make one run
// with it: nothing of it is stored, and the next frame alone is.
TEST_F(FrameReception, StrayBytesRunTogetherWithAFrameAreDropped)
{
    const std::vector<std::uint8_t> frame = velocityFrame(4321);
    {
        PacedWriter writer(pty, {{{0xAA, 0xBB}, 5ms},
                                 {{frame.begin(), frame.begin() + 11}, 3ms},
                                 {{frame.begin() + 11, frame.end()}, 200ms}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return writer.done(); }, 5000));
    }
    EXPECT_EQ(SampleCount, 0);
    EXPECT_EQ(MSComm1().InBufferCount(), 0);

    ASSERT_NO_FATAL_FAILURE(sendFrame(velocityFrame(1234)));
    ASSERT_EQ(SampleCount, 1);
    EXPECT_EQ(Samples[1].data_text, "12.34");
}

// Minutes of a line at 9600 bit/s, pressed into seconds: random runs of
// bytes (short ones, frame-sized ones, ones one byte off, floods far past the
// receive buffer), each cut into pieces with pauses of up to 10 ms, with
// quiet gaps between the runs. A run of exactly 13 bytes is a frame sent
// alone. Whatever else arrives, a stored sample is always one of those.
TEST_F(FrameReception, OnlyFramesSentAloneAreEverStoredFromRandomBytes)
{
    std::mt19937 random(20261213);
    auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::vector<Piece> script;
    std::vector<Shown> alone;
    std::size_t bytes = 0;
    while (bytes < 3 * 60 * 960) { // three minutes at 960 bytes a second
        std::size_t size = 0;
        switch (uniform(0, 9)) {
        case 0: case 1: case 2: case 3: size = 13; break;
        case 4: size = std::size_t(uniform(12, 14)); break;
        case 5: case 6: size = std::size_t(uniform(1, 12)); break;
        case 7: size = std::size_t(uniform(14, 60)); break;
        case 8: size = std::size_t(uniform(1000, 1100)); break;
        default: size = std::size_t(uniform(4000, 16000)); break;
        }
        std::vector<std::uint8_t> run(size);
        for (std::uint8_t& b : run)
            b = std::uint8_t(uniform(0, 255));
        if (size == 13)
            alone.push_back(shownFor(run));
        bytes += size;
        // Cut at random places; the pieces follow each other within 10 ms.
        std::size_t at = 0;
        while (at < size) {
            const std::size_t piece = std::min(size - at, std::size_t(uniform(1, int(size))));
            script.push_back({{run.begin() + std::ptrdiff_t(at), run.begin() + std::ptrdiff_t(at + piece)},
                              microseconds(uniform(0, 10000))});
            at += piece;
        }
        script.back().pauseAfter = milliseconds(uniform(60, 120));
    }
    {
        PacedWriter writer(pty, script);
        ASSERT_TRUE(QTest::qWaitFor([&] { return writer.done(); }, 120000));
    }
    QTest::qWait(100);

    // The stored samples, in order, are among the frames sent alone.
    std::size_t next = 0;
    for (std::int32_t n = 1; n <= SampleCount; ++n) {
        while (next < alone.size() && alone[next] != shownFor(n))
            ++next;
        ASSERT_LT(next, alone.size()) << "sample " << n << " " << shownFor(n) << " was never sent alone";
        ++next;
    }
    // And nearly all of them were taken: the line was quiet around each.
    std::printf("[ random line ] %zu bytes, %zu frames alone, %d stored\n", bytes, alone.size(), SampleCount);
    EXPECT_GE(SampleCount, std::int32_t(alone.size() * 9 / 10));
    expectOnline();
}

// A flood written at once (random bytes and frames back to back) must never
// stop reception: the frame that arrives alone afterwards is stored.
TEST_F(FrameReception, AFrameAloneAfterTenFloodsIsStored)
{
    std::mt19937 random(7);
    std::vector<Piece> script;
    for (int burst = 0; burst < 10; ++burst) {
        std::vector<std::uint8_t> flood;
        flood.reserve(1 << 20);
        while (flood.size() < (1u << 20)) {
            if (random() % 2) {
                const std::vector<std::uint8_t> frame = velocityFrame(int(random() % 5000));
                flood.insert(flood.end(), frame.begin(), frame.end());
            } else {
                for (int i = 0; i < 100; ++i)
                    flood.push_back(std::uint8_t(random()));
            }
        }
        flood.resize(1 << 20);
        script.push_back({std::move(flood), 0ms});
    }
    script.back().pauseAfter = 200ms;
    script.push_back({velocityFrame(2468), 0ms});
    {
        PacedWriter writer(pty, std::move(script));
        ASSERT_TRUE(QTest::qWaitFor([&] { return writer.done(); }, 120000));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return SampleCount >= 1; }, 5000)) << "bytes waiting " << MSComm1().InBufferCount();
    QTest::qWait(100);
    ASSERT_EQ(SampleCount, 1);
    EXPECT_EQ(Samples[1].data_text, "24.68");
    expectOnline();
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
            Samples[i] = SampleRecord{i, 1.5, " 20°C 50%", "2024-01-05\\12:00:00", "m/s", "1.5", std::nullopt, -1};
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
