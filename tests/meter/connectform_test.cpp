#include "meter/connectform.h"

#include "meter/linkfixture.h"
#include "meter/meterlink.h"
#include "platform/serial/scriptedserialline.h"
#include "platform/ui/qtbridge.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <chrono>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using ConnectBar = LinkFixture;

TEST_F(ConnectBar, LayoutInPixels)
{
    EXPECT_EQ(form->geometry(), QRect(0, 0, 938, 40));
    EXPECT_EQ(form->Combo1->geometry(), QRect(16, 13, 113, 21));
    EXPECT_EQ(form->btn_conn->geometry(), QRect(136, 8, 100, 30));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(form->Image3[i]->geometry(), QRect(296 + 40 * i, 0, 40, 41)) << i;
    EXPECT_EQ(form->Image2->pos(), QPoint(256, 5));
    EXPECT_EQ(form->Image1->pos(), QPoint(616, 0));
    for (QLabel* label : form->Label1) {
        EXPECT_EQ(label->geometry(), QRect(664, 8, 129, 33));
        EXPECT_EQ(label->font(), vbFont("MS Sans Serif", 18, true));
        EXPECT_FALSE(label->autoFillBackground());
    }
    EXPECT_EQ(form->Label1[0]->text(), "OFFLINE");
    EXPECT_EQ(form->Label1[0]->palette().color(QPalette::WindowText), toQColor(VbRed));
    EXPECT_EQ(form->Label1[1]->text(), "ONLINE");
    EXPECT_EQ(form->Label1[1]->palette().color(QPalette::WindowText), toQColor(VbYellow));
    EXPECT_EQ(connButtonPicture(3).size(), QSize(100, 30));
    EXPECT_EQ(linkLampPicture(2).size(), QSize(40, 41));
    EXPECT_EQ(form->btn_conn->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(ConnectBar, StartsDisconnectedWithTheFirstBridgeNameAndBlinks)
{
    EXPECT_EQ(connectForm(), form);
    expectDisconnected();
    EXPECT_EQ(form->Combo1->currentText(), "/dev/ttyUSB0");
    EXPECT_TRUE(form->Combo1->isEditable());
    EXPECT_EQ(form->Timer1->interval(), 50);
    EXPECT_EQ(form->btn_connTimer->interval(), 500);
    EXPECT_EQ(form->conn_image_index, 2);
    EXPECT_EQ(MSComm1().CommPort(), 3);

    std::vector<int> shown;
    for (int tick = 0; tick < 6; ++tick) {
        form->btn_connTimer_Timer();
        for (int picture = 1; picture <= 4; ++picture)
            if (form->btn_conn->picture().cacheKey() == connButtonPicture(picture).cacheKey())
                shown.push_back(picture);
    }
    EXPECT_EQ(shown, (std::vector<int>{3, 4, 2, 3, 4, 2}));
}

TEST_F(ConnectBar, ClickConnectsWaitsForAQuietLineThenShowsOnline)
{
    PseudoTerminal pty;
    clickConnect(pty.path());
    expectWaiting();
    EXPECT_TRUE(offlineShown()); // unchanged until the line is quiet
    EXPECT_TRUE(lampsShow(1));
    EXPECT_TRUE(dialogs().shown.empty());
    EXPECT_EQ(MSComm1().portName(), QString::fromStdString(pty.path()));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Timer1->isActive(); }, 5000));
    expectOnline();
}

// While the meter sends, every tick finds bytes and throws them away; the
// first tick on a quiet line arms the threshold.
TEST_F(ConnectBar, BytesAtEveryTickKeepOfflineTheFirstQuietTickGoesOnline)
{
    PseudoTerminal pty;
    clickConnect(pty.path());
    ASSERT_TRUE(MSComm1().PortOpen());
    for (int tick = 0; tick < 5; ++tick) {
        pty.send({0x01, 0x02, 0x03});
        for (int i = 0; i < 5000 && MSComm1().InBufferCount() < 3; ++i)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(MSComm1().InBufferCount(), 3);
        form->Timer1_Timer();
        EXPECT_EQ(MSComm1().InBufferCount(), 0) << "tick " << tick;
        expectWaiting();
        EXPECT_TRUE(offlineShown()) << "tick " << tick;
    }
    form->Timer1_Timer();
    expectOnline();
}

TEST_F(ConnectBar, ResynchronisingKeepsOnlineShownUntilTheLineIsQuiet)
{
    PseudoTerminal pty;
    goOnline(pty);
    startFrameSync();
    expectWaiting();
    EXPECT_TRUE(onlineShown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Timer1->isActive(); }, 5000));
    expectOnline();
}

TEST_F(ConnectBar, ChoosingAnEntryDisconnectsAnOpenPortOnly)
{
    PseudoTerminal pty;
    struct Case {
        const char* state;
        bool connect;
        bool waitForOnline;
    };
    for (Case c : {Case{"online", true, true}, Case{"waiting", true, false}, Case{"disconnected", false, false}}) {
        SCOPED_TRACE(c.state);
        if (c.connect) {
            if (c.waitForOnline)
                ASSERT_NO_FATAL_FAILURE(goOnline(pty));
            else
                clickConnect(pty.path());
            ASSERT_TRUE(MSComm1().PortOpen());
        }
        form->Combo1->addItem(QStringLiteral("/dev/ttyS0"));
        form->Combo1->setCurrentIndex(form->Combo1->count() - 1);
        emit form->Combo1->activated(form->Combo1->count() - 1);
        expectDisconnected();
        EXPECT_EQ(form->Combo1->currentText(), "/dev/ttyS0");
        EXPECT_TRUE(dialogs().shown.empty());
    }
}

// Moving through the closed list from the keyboard or with the wheel is no
// choice: a connected meter goes on logging. The arrow keys open the list,
// where Enter on an entry is the choice.
TEST_F(ConnectBar, ArrowKeysAndTheWheelOverTheClosedListKeepThePortOpen)
{
    PseudoTerminal pty;
    form->Combo1->addItem(QStringLiteral("/dev/ttyS0"));
    form->Combo1->addItem(QStringLiteral("/dev/ttyS1"));
    goOnline(pty);
    const QString path = QString::fromStdString(pty.path());
    form->Combo1->setFocus();
    for (int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_PageUp}) {
        SCOPED_TRACE(key);
        QTest::keyClick(form->Combo1, Qt::Key(key));
        QTest::qWait(20);
        expectOnline();
        EXPECT_EQ(form->Combo1->currentText(), path);
        form->Combo1->hidePopup();
    }
    for (int delta : {-120, 120, -120}) {
        const QPointF at(form->Combo1->rect().center());
        QWheelEvent wheel(at, form->Combo1->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(form->Combo1, &wheel);
        expectOnline();
        EXPECT_EQ(form->Combo1->currentText(), path);
    }

    // The list opened by Down, an entry reached and Enter: that is a choice.
    // Enter reaches the open list as the window system's shortcut check does.
    QTest::keyClick(form->Combo1, Qt::Key_Down);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Combo1->view()->isVisible(); }, 2000));
    // Opening renews the entries: the ports present and the path connected.
    QAbstractItemView* list = form->Combo1->view();
    const QModelIndex entry = list->model()->index(list->model()->rowCount() - 1, 0);
    list->setCurrentIndex(entry);
    QKeyEvent enter(QEvent::ShortcutOverride, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    QTest::qWait(20);
    expectDisconnected();
    EXPECT_EQ(form->Combo1->currentText(), entry.data().toString());
}

// Opened with the mouse and an entry clicked: a choice, as it always was.
TEST_F(ConnectBar, AnEntryClickedInTheOpenListIsAChoice)
{
    PseudoTerminal pty;
    goOnline(pty);
    form->Combo1->showPopup();
    QAbstractItemView* list = form->Combo1->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 2000));
    // Qt takes a release this soon after the opening press for that press's own.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QModelIndex entry = list->model()->index(0, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(entry).center());
    QTest::qWait(20);
    expectDisconnected();
    EXPECT_EQ(form->Combo1->currentText(), entry.data().toString());
}

TEST_F(ConnectBar, TypingAPathAndPressingEnterLeavesThePortOpen)
{
    PseudoTerminal pty;
    goOnline(pty);
    QLineEdit* edit = form->Combo1->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, "/dev/ttyUSB3");
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_EQ(form->Combo1->currentText(), "/dev/ttyUSB3");
    expectOnline();
}

// A child process holds the port the way terminal programs do: an exclusive
// open and a lock on the device.
class PortHolder {
public:
    explicit PortHolder(const std::string& path)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);
            const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            char ok = (fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
            [[maybe_unused]] ssize_t w = ::write(ready[1], &ok, 1);
            char c;
            [[maybe_unused]] ssize_t r = ::read(release_[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char ok = '0';
        held_ = ::read(ready[0], &ok, 1) == 1 && ok == '1';
        ::close(ready[0]);
    }
    ~PortHolder()
    {
        ::close(release_[1]);
        ::waitpid(pid_, nullptr, 0);
    }
    bool held() const { return held_; }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
    bool held_ = false;
};

// "port error!" is the first line; the system's reason for the port follows.
TEST_F(ConnectBar, PortErrorSaysWhyThePortCannotBeHadAndNothingChanges)
{
    QTemporaryDir dir;
    const std::string plainFile = (dir.path() + "/not-a-port").toStdString();
    QFile(QString::fromStdString(plainFile)).open(QIODevice::WriteOnly);
    PseudoTerminal heldByProgram, heldByQt;
    PortHolder holder(heldByProgram.path());
    ASSERT_TRUE(holder.held());
    QSerialPort other; // another Qt program's lock on the port
    other.setPortName(QString::fromStdString(heldByQt.path()));
    ASSERT_TRUE(other.open(QIODevice::ReadWrite));

    struct Case {
        const char* what;
        std::string path;
        std::string reason; // the message's lines after the first
    };
    const std::string missing = "/dev/no-such-brevanti-port";
    for (const Case& c :
         {Case{"missing", missing, missing + ": No such file or directory"},
          Case{"regular file", plainFile, plainFile + ": not a serial port"},
          Case{"held by another program", heldByProgram.path(),
               heldByProgram.path() + ": in use by another program (it holds a lock on the port)"},
          Case{"locked by another Qt program", heldByQt.path(), heldByQt.path() + ": in use by another program"}}) {
        SCOPED_TRACE(c.what);
        dialogs().shown.clear();
        clickConnect(c.path);
        ASSERT_EQ(dialogs().shown.size(), 1u);
        EXPECT_EQ(dialogs().shown[0].kind, ScriptedDialogs::Shown::Message);
        const QString text = dialogs().shown[0].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("port error!\n") + QString::fromStdString(c.reason)))
            << text.toStdString();
        EXPECT_EQ(dialogs().shown[0].title, "Brevanti");
        expectDisconnected();
        EXPECT_EQ(form->Combo1->currentText(), QString::fromStdString(c.path));
    }
}

// Only a user who is not root can lack the rights to a port. Run as root,
// the test runs itself again as such a user (nobody, through setpriv).
TEST_F(ConnectBar, PortErrorForAPortWithoutRightsHintsAtTheRuleAndTheDialoutGroup)
{
    if (::geteuid() == 0) {
        // A copy the other user can read and run, wherever the build is.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString copy = dir.path() + "/meterlink_test";
        ASSERT_TRUE(QFile::copy(QStringLiteral("/proc/self/exe"), copy));
        ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
        ASSERT_EQ(::chmod(copy.toLocal8Bit().constData(), 0755), 0);
        const char* name = testing::UnitTest::GetInstance()->current_test_info()->name();
        QProcess asUser;
        asUser.setProcessChannelMode(QProcess::MergedChannels);
        asUser.setWorkingDirectory(dir.path());
        asUser.start(QStringLiteral("setpriv"),
                     {"--reuid=65534", "--regid=65534", "--clear-groups", copy,
                      QStringLiteral("--gtest_filter=ConnectBar.%1").arg(QString::fromLatin1(name))});
        ASSERT_TRUE(asUser.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(asUser.readAll());
        EXPECT_EQ(asUser.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }
    PseudoTerminal pty; // ours, so it is ours to take the rights away from
    ASSERT_EQ(::chmod(pty.path().c_str(), 0), 0);
    clickConnect(pty.path());
    ASSERT_EQ(dialogs().shown.size(), 1u);
    const QStringList lines = dialogs().shown[0].text.split('\n');
    ASSERT_EQ(lines.size(), 3) << dialogs().shown[0].text.toStdString();
    EXPECT_EQ(lines[0], "port error!");
    EXPECT_EQ(lines[1], QString::fromStdString(pty.path()) + ": Permission denied");
    EXPECT_TRUE(lines[2].contains("udev rule")) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains("dialout group")) << lines[2].toStdString();
    expectDisconnected();
}

TEST_F(ConnectBar, AnUnpluggedPortGoesDisconnectedAndCanBeConnectedAgain)
{
    {
        PseudoTerminal pty;
        goOnline(pty);
        pty.unplug();
        ASSERT_TRUE(QTest::qWaitFor([] { return !MSComm1().PortOpen(); }, 5000));
        expectDisconnected();
        EXPECT_TRUE(dialogs().shown.empty());
    }
    PseudoTerminal replugged;
    goOnline(replugged);
    expectOnline();
}

TEST_F(ConnectBar, UnpluggedWhileWaitingForAQuietLine)
{
    PseudoTerminal pty;
    clickConnect(pty.path());
    expectWaiting();
    pty.unplug();
    ASSERT_TRUE(QTest::qWaitFor([] { return !MSComm1().PortOpen(); }, 5000));
    expectDisconnected();
}

// The data log restarts the wait after its commands even while nothing is
// connected; a closed port must not pass for a quiet line.
TEST_F(ConnectBar, WaitOnAClosedPortEndsWithoutGoingOnline)
{
    startFrameSync();
    EXPECT_TRUE(form->Timer1->isActive());
    form->Timer1_Timer();
    expectDisconnected();
}

TEST_F(ConnectBar, FoundPortIsOpenedByItsName)
{
    PseudoTerminal pty;
    form->connectFoundPort(QString::fromStdString(pty.path()));
    expectWaiting();
    EXPECT_EQ(form->Combo1->currentText(), QString::fromStdString(pty.path()));
    EXPECT_EQ(MSComm1().CommPort(), 3); // no COMn name: the number stays
    EXPECT_TRUE(dialogs().shown.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Timer1->isActive(); }, 5000));
    expectOnline();
}

// On Windows a port above COM9 opens only as "\\.\COMn", and Windows
// refuses a name with the prefix twice. Whatever was connected before, a COM
// port's name, typed into the list or found at start, in any case and with or
// without the prefix, opens that port, and its number becomes CommPort; a
// text that names no COM port leaves CommPort as it was.
TEST_F(ConnectBar, EveryComPortTypedOrFoundOpensUnderTheNameWindowsTakes)
{
    auto owned = std::make_unique<ScriptedSerialLine>();
    ScriptedSerialLine* line = owned.get();
    line->nameLikeWindows(true);
    MSComm1().setLine(std::move(owned));
    struct SystemLineBack {
        ~SystemLineBack() { MSComm1().setLine(makeSystemSerialLine()); }
    } systemLineBack;
    std::vector<std::string> probed;
    form->probe = [&](const std::string& name, std::string& reason) {
        probed.push_back(name);
        QString why;
        if (!line->windowsOpens(QString::fromStdString(name), &why)) {
            reason = name + ": " + why.toStdString();
            return false;
        }
        return true;
    };

    struct Case {
        const char* text;
        int before;
        const char* opened; // nullptr: Windows has no such port
        int after;
    };
    const Case cases[] = {
        {"COM1", 16, "COM1", 1},
        {"COM9", 12, "COM9", 9},
        {"COM10", 3, "\\\\.\\COM10", 10},
        {"COM12", 12, "\\\\.\\COM12", 12},
        {"COM16", 3, "\\\\.\\COM16", 16},
        {"COM17", 3, "\\\\.\\COM17", 17},
        {"COM23", 12, "\\\\.\\COM23", 23},
        {"COM255", 4, "\\\\.\\COM255", 255},
        {"com12", 3, "\\\\.\\COM12", 12},
        {"Com5", 12, "COM5", 5},
        {"\\\\.\\COM20", 3, "\\\\.\\COM20", 20},
        {"\\\\.\\COM20", 12, "\\\\.\\COM20", 20},
        {"\\\\.\\com7", 12, "COM7", 7},
        {"COM256", 3, nullptr, 3},
        {"COM0", 12, nullptr, 12},
        {"COM017", 3, nullptr, 3},
    };
    for (const bool typed : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(typed ? "typed " : "found ") + c.text + " after COM" + std::to_string(c.before));
            MSComm1().setCommPort(c.before);
            probed.clear();
            dialogs().shown.clear();
            const QString text = QString::fromLatin1(c.text);
            if (typed) {
                form->Combo1->setEditText(text);
                form->btn_conn_Click();
            } else {
                form->connectFoundPort(text);
            }
            EXPECT_EQ(MSComm1().CommPort(), c.after);
            EXPECT_EQ(form->Combo1->currentText(), text);
            if (c.opened) {
                EXPECT_EQ(line->openedName().toStdString(), c.opened);
                if (typed) {
                    EXPECT_EQ(probed, std::vector<std::string>{c.opened});
                }
                expectWaiting();
                EXPECT_TRUE(dialogs().shown.empty());
            } else {
                EXPECT_FALSE(MSComm1().PortOpen());
                // A click tells why; the automatic connection stays silent.
                EXPECT_EQ(dialogs().shown.size(), typed ? 1u : 0u);
            }
            MSComm1().setPortOpen(false);
            form->Timer1->stop();
        }
    }
}

class SysfsTree {
public:
    // A tty entry whose device is bound to the named driver.
    void addTty(const std::string& name, const std::string& driver)
    {
        namespace fs = std::filesystem;
        const fs::path root(dir_.path().toStdString());
        fs::create_directories(root / "bus/usb-serial/drivers" / driver);
        fs::create_directories(root / "devices" / name);
        fs::create_directories(root / "class/tty" / name);
        fs::create_directory_symlink(root / "bus/usb-serial/drivers" / driver, root / "devices" / name / "driver");
        fs::create_directory_symlink(root / "devices" / name, root / "class/tty" / name / "device");
    }
    std::string root() const { return dir_.path().toStdString(); }

private:
    QTemporaryDir dir_;
};

TEST_F(ConnectBar, StartupWithoutABridgeStaysDisconnectedSilently)
{
    SysfsTree sysfs;
    sysfs.addTty("ttyS0", "serial8250");
    connectAtStartup(sysfs.root());
    expectDisconnected();
    EXPECT_EQ(form->Combo1->currentText(), "/dev/ttyUSB0");
    EXPECT_TRUE(dialogs().shown.empty());
}

TEST_F(ConnectBar, StartupWithABridgeThatCannotBeOpenedShowsItsNameAndStaysDisconnected)
{
    SysfsTree sysfs;
    sysfs.addTty("ttyS0", "serial8250");
    sysfs.addTty("ttyUSB7", "cp210x");
    connectAtStartup(sysfs.root());
    EXPECT_EQ(form->Combo1->currentText(), "/dev/ttyUSB7");
    expectDisconnected();
    EXPECT_TRUE(dialogs().shown.empty());
}

TEST_F(ConnectBar, PortListKeepsItsTextAndAConnectedTypedPathWhenRenewed)
{
    PseudoTerminal pty;
    goOnline(pty);
    const QString path = QString::fromStdString(pty.path());
    form->Combo1->refreshEntries();
    EXPECT_EQ(form->Combo1->currentText(), path);
    EXPECT_GE(form->Combo1->findText(path), 0);
    for (const QString& present : ConnectForm::portsPresent())
        EXPECT_GE(form->Combo1->findText(present), 0) << present.toStdString();
}

// The list's current entry is another port than the one connected (a machine
// with a built-in port listed first): neither focus passing through the list
// nor typing an entry and Enter is a choice from the list.
TEST_F(ConnectBar, FocusPassingThroughThePortListKeepsThePortOpen)
{
    PseudoTerminal pty;
    form->Combo1->insertItem(0, QStringLiteral("/dev/ttyS0"));
    form->Combo1->addItem(QString::fromStdString(pty.path()));
    form->Combo1->setCurrentIndex(0);
    form->connectFoundPort(QString::fromStdString(pty.path()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Timer1->isActive(); }, 5000));
    expectOnline();
    auto* other = new QLineEdit(form->parentWidget());
    other->show();
    form->parentWidget()->activateWindow();
    form->Combo1->setFocus();
    QTest::qWait(20);
    other->setFocus();
    QTest::qWait(20);
    expectOnline();
}

TEST_F(ConnectBar, TypingAnEntryOfTheListAndPressingEnterKeepsThePortOpen)
{
    PseudoTerminal pty;
    goOnline(pty);
    form->Combo1->addItem(QStringLiteral("/dev/ttyS0"));
    form->Combo1->addItem(QStringLiteral("/dev/ttyS1"));
    {
        const QSignalBlocker quiet(form->Combo1);
        form->Combo1->setCurrentIndex(0);
    }
    form->Combo1->setEditText(QString::fromStdString(pty.path()));
    QLineEdit* edit = form->Combo1->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, "/dev/ttyS1");
    QTest::keyClick(edit, Qt::Key_Return);
    form->Combo1->clearFocus();
    QTest::qWait(20);
    expectOnline();
    EXPECT_EQ(form->Combo1->currentText(), "/dev/ttyS1");
}

} // namespace
