// The whole program over a pseudo-terminal: the main window with its three
// panels, the real serial layer, and frames as the meter sends them.

#include "app/mainform.h"
#include "datalog/datalog.h"
#include "datalog/dataform.h"
#include "datalog/samplegrid.h"
#include "datalog/samplegridmodel.h"
#include "display/showform.h"
#include "meter/connectform.h"
#include "meter/mscomm.h"
#include "meter/pseudoterminal.h"
#include "platform/ui/dialogs.h"
#include "store/journal.h"
#include "store/store.h"
#include "support/scopedregional.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

class Program : public testing::Test {
protected:
    void SetUp() override
    {
        restoreStartState();
        dialogs_ = &installScriptedDialogs();
        form_ = std::make_unique<MainForm>();
        form_->show();
        form_->connectAtStartup(dir_.path().toStdString()); // no bridge in an empty tree
    }
    void TearDown() override
    {
        form_.reset();
        MSComm1().setPortOpen(false);
        MSComm1().setRThreshold(0);
        setDialogs(nullptr);
        restoreStartState();
    }

    void goOnline()
    {
        ConnectForm* bar = connectForm();
        bar->Combo1->setEditText(QString::fromStdString(pty_.path()));
        QTest::mouseClick(bar->btn_conn, Qt::LeftButton);
        ASSERT_TRUE(MSComm1().PortOpen());
        ASSERT_TRUE(QTest::qWaitFor([&] { return MSComm1().RThreshold() == 13; }, 5000));
    }

    // Sends a frame and waits until it is stored.
    void sendFrame(int raw)
    {
        const int before = SampleCount;
        pty_.send(velocityFrame(raw));
        ASSERT_TRUE(QTest::qWaitFor([&] { return SampleCount == before + 1; }, 5000)) << raw;
        QTest::qWait(10); // a quiet gap before the next frame
    }

    QString grid(int row, int column) const { return dataForm()->gridModel->cellText(row, column); }

    ScopedRegional regional_{".", "2024-01-05", "13:45:10"};
    QTemporaryDir dir_;
    PseudoTerminal pty_;
    ScriptedDialogs* dialogs_ = nullptr;
    std::unique_ptr<MainForm> form_;
};

TEST_F(Program, StartsWithThreePanelsDisconnected)
{
    ASSERT_NE(connectForm(), nullptr);
    ASSERT_NE(showForm(), nullptr);
    ASSERT_NE(dataForm(), nullptr);
    EXPECT_EQ(connectForm()->geometry(), QRect(0, 0, 938, 40));
    EXPECT_EQ(showForm()->geometry(), QRect(0, 40, 500, 600));
    EXPECT_EQ(dataForm()->geometry(), QRect(500, 40, 438, 600));
    EXPECT_FALSE(MSComm1().PortOpen());
    EXPECT_FALSE(connectForm()->Label1[0]->isHidden()); // OFFLINE
    EXPECT_TRUE(MinMaxUnset);
}

// CONNECT disables its button; the focus it had must not move into the MIN
// box (which would select its text and blink a caret there).
TEST_F(Program, ConnectLeavesTheMinAndMaxBoxesWithoutFocus)
{
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    connectForm()->btn_conn->setFocus();
    ASSERT_TRUE(connectForm()->btn_conn->hasFocus());
    ASSERT_NO_FATAL_FAILURE(goOnline());
    QWidget* focus = QApplication::focusWidget();
    EXPECT_NE(focus, showForm()->TextMIN);
    EXPECT_NE(focus, showForm()->TextMAX);
    EXPECT_FALSE(showForm()->TextMIN->hasSelectedText());
    EXPECT_FALSE(showForm()->TextMAX->hasSelectedText());
    // A click still lets the user into a box.
    QTest::mouseClick(showForm()->TextMAX, Qt::LeftButton);
    EXPECT_TRUE(showForm()->TextMAX->hasFocus());
}

TEST_F(Program, FramesFlowIntoTheStoreTheGridThePanelAndTheChart)
{
    ASSERT_NO_FATAL_FAILURE(goOnline());
    EXPECT_FALSE(connectForm()->Label1[1]->isHidden()); // ONLINE
    ASSERT_NO_FATAL_FAILURE(sendFrame(1250));
    ASSERT_NO_FATAL_FAILURE(sendFrame(980));
    ASSERT_NO_FATAL_FAILURE(sendFrame(1410));

    // Newest first, then the empty row.
    EXPECT_EQ(grid(1, 0), "3");
    EXPECT_EQ(grid(1, 2), "14.1");
    EXPECT_EQ(grid(2, 0), "2");
    EXPECT_EQ(grid(3, 0), "1");
    EXPECT_EQ(grid(3, 2), "12.5");
    EXPECT_EQ(grid(3, 3), "m/s");
    EXPECT_EQ(grid(3, 4), "2024-01-05\\13:45:10");
    EXPECT_EQ(grid(4, 0), "");
    EXPECT_EQ(dataForm()->Label4->text(), "3");
    EXPECT_EQ(dataForm()->MSFlexGrid1->currentIndex(), dataForm()->gridModel->index(0, 4)); // top row, TIME

    ShowForm* show = showForm();
    EXPECT_EQ(show->Label4->text(), "14.1");
    EXPECT_EQ(show->Label3->text(), "m/s");
    EXPECT_EQ(show->TextMIN->text(), "9.8");
    EXPECT_EQ(show->TextMAX->text(), "14.1");
    EXPECT_EQ(PageFirst, 1);
    EXPECT_EQ(PageLength, 3);
    EXPECT_EQ(PlotPoints[3].sample_no, 3);
}

TEST_F(Program, NewLogStartsNumberingAgain)
{
    ASSERT_NO_FATAL_FAILURE(goOnline());
    ASSERT_NO_FATAL_FAILURE(sendFrame(1250));
    dataForm()->Toolbar1_ButtonClick("new");
    EXPECT_EQ(dataForm()->Label4->text(), "0");
    EXPECT_EQ(grid(1, 0), "");
    // "new" leaves the link alone: the next frame is taken without a resync.
    ASSERT_NO_FATAL_FAILURE(sendFrame(700));
    EXPECT_EQ(grid(1, 0), "1");
    EXPECT_EQ(grid(1, 2), "7");
}

TEST_F(Program, ClosingWithSamplesSavesTheReportAfterClosingThePort)
{
    ASSERT_NO_FATAL_FAILURE(goOnline());
    ASSERT_NO_FATAL_FAILURE(sendFrame(1250));
    ASSERT_NO_FATAL_FAILURE(sendFrame(980));
    const QString file = dir_.path() + "/exit.txt";
    bool portClosedAtQuestion = false;
    dialogs_->answerYes().chooseFile(file).whileOpen([&] { portClosedAtQuestion = !MSComm1().PortOpen(); });

    EXPECT_TRUE(form_->close());
    EXPECT_TRUE(portClosedAtQuestion);
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = written.readAll().split('\n');
    ASSERT_EQ(lines.size(), 5); // title, empty line, two samples, nothing after the last CR LF
    EXPECT_TRUE(lines[0].startsWith("Brevanti Data Report"));
    EXPECT_TRUE(lines[2].startsWith(" 1 "));
    EXPECT_TRUE(lines[3].startsWith(" 2 "));
}

TEST_F(Program, ExitSaveThatFailsOffersTheDialogAgain)
{
    appendSample(" 20\u00B0C 50%", std::string("m/s"), 1, "1", "d\\t");
    const QString bad = dir_.path() + "/no-such-folder/exit.txt";
    const QString good = dir_.path() + "/exit.txt";
    dialogs_->answerYes().chooseFile(bad).chooseFile(good);

    EXPECT_TRUE(form_->close());
    ASSERT_EQ(dialogs_->shown.size(), 4u); // question, dialog, message, dialog
    EXPECT_EQ(dialogs_->shown[2].kind, ScriptedDialogs::Shown::Message);
    EXPECT_TRUE(dialogs_->shown[2].text.contains(bad));
    EXPECT_TRUE(QFile::exists(good));
}

TEST_F(Program, FullStoreShowsTheLastSampleBeforeAskingThenEmpties)
{
    ASSERT_NO_FATAL_FAILURE(goOnline());
    dataForm()->hide(); // no repaint per row while the store is filled directly
    for (int i = 1; i < SampleCapacity; ++i) {
        appendSample(" 20\u00B0C 50%", std::string("m/s"), 1, "1", "d\\t");
        addSampleRow(i);
    }
    dataForm()->show();

    QString topRow, count, reading;
    dialogs_->answerNo().whileOpen([&] {
        topRow = grid(1, 0);
        count = dataForm()->Label4->text();
        reading = showForm()->Label4->text();
    });
    pty_.send(velocityFrame(4321));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs_->shown.empty(); }, 5000));
    EXPECT_EQ(topRow, "50000");
    EXPECT_EQ(count, "50000");
    EXPECT_EQ(reading, "43.21");
    ASSERT_EQ(dialogs_->shown.size(), 1u);
    EXPECT_EQ(dialogs_->shown[0].text, "Please save data!");

    EXPECT_EQ(SampleCount, 0);
    EXPECT_EQ(dataForm()->Label4->text(), "0");
    EXPECT_EQ(grid(1, 0), "");
    EXPECT_EQ(showForm()->Label4->text(), "43.21"); // the panel keeps the last reading
    // Frames are taken again after the quiet-line wait, numbered from 1.
    ASSERT_TRUE(QTest::qWaitFor([&] { return MSComm1().RThreshold() == 13; }, 5000));
    ASSERT_NO_FATAL_FAILURE(sendFrame(500));
    EXPECT_EQ(grid(1, 0), "1");
}

// A data folder that cannot be made: the program runs as before and says once
// why the samples are not protected.
class ProgramWithoutDataFolder : public Program {
protected:
    void SetUp() override
    {
        QFile blocker(dir_.filePath(QStringLiteral("a-file")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        qputenv("XDG_DATA_HOME", blocker.fileName().toLocal8Bit());
        Program::SetUp();
    }
};

TEST_F(ProgramWithoutDataFolder, SaysOnceOnTheFirstSampleThatTheSamplesAreNotProtected)
{
    ASSERT_NO_FATAL_FAILURE(goOnline());
    EXPECT_TRUE(dialogs_->shown.empty());
    ASSERT_NO_FATAL_FAILURE(sendFrame(1250));
    ASSERT_NO_FATAL_FAILURE(sendFrame(980));
    ASSERT_NO_FATAL_FAILURE(sendFrame(1410));
    ASSERT_EQ(dialogs_->shown.size(), 1u);
    EXPECT_EQ(dialogs_->shown[0].kind, ScriptedDialogs::Shown::Message);
    EXPECT_TRUE(dialogs_->shown[0].text.startsWith("The samples are not protected")) << dialogs_->shown[0].text.toStdString();
    EXPECT_TRUE(dialogs_->shown[0].text.contains("a-file")) << dialogs_->shown[0].text.toStdString();
    EXPECT_EQ(grid(1, 0), "3");
}

// A journal in a folder without working file locks (played by one taken
// over as unheld): the first sample says that it cannot be locked and that
// only this computer offers the samples back, once.
class ProgramWithAnUnheldJournal : public Program {
protected:
    void SetUp() override
    {
        Program::SetUp();
        const std::filesystem::path left =
            std::filesystem::path(journalFolder()) / "journal-000000000000001-1-0.brj";
        std::ofstream(left, std::ios::binary) << journalHeader();
        std::optional<JournalFile> file = JournalFile::takeUnheld(left.string());
        ASSERT_TRUE(file);
        ASSERT_FALSE(file->held());
        startRunJournal(std::make_unique<SampleJournal>(std::move(*file), JournalHeaderSize));
    }
};

TEST_F(ProgramWithAnUnheldJournal, SaysOnceOnTheFirstSampleThatTheJournalCannotBeLocked)
{
    ASSERT_NO_FATAL_FAILURE(goOnline());
    ASSERT_NO_FATAL_FAILURE(sendFrame(1250));
    ASSERT_NO_FATAL_FAILURE(sendFrame(980));
    ASSERT_EQ(dialogs_->shown.size(), 1u);
    EXPECT_EQ(dialogs_->shown[0].kind, ScriptedDialogs::Shown::Message);
    const QString said = dialogs_->shown[0].text;
    EXPECT_TRUE(said.startsWith("The journal of the samples cannot be locked: its folder has no working file locks. "
                                "After a crash or a power cut, only Brevanti on this computer offers the samples "
                                "back:\n"))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QString::fromStdString(runJournal()->path()))) << said.toStdString();
    EXPECT_TRUE(said.contains("unheld-journal-")) << said.toStdString();
}

} // namespace
