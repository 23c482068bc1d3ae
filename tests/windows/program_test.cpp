// The Windows program in one process under Wine, on the windows platform:
// the bridge's port found in the registry at start, the Win32 serial line
// over a pseudo-terminal behind that COM port (tests/support/comfeeder.py),
// frames into the grid, the CSV export and the report at exit, a missing port,
// an unplugged bridge, the port list's arrow keys on a connected line, printing
// without a printer, the graph window's place on the task bar, the windows'
// icon, the folder save dialogs open in and UI Automation's first request. The
// dialogs answer from a script. The program's resources (icon, version,
// manifest) are linked in, as in brevanti.exe.

#include "app/mainform.h"
#include "datalog/dataform.h"
#include "datalog/datalog.h"
#include "datalog/samplegridmodel.h"
#include "datalog/storefill.h"
#include "datalog/workbookcheck.h"
#include "graph/graph.h"
#include "graph/graphform.h"
#include "meter/connectform.h"
#include "meter/mscomm.h"
#include "display/display.h"
#include "display/showform.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/qtbridge.h"
#include "platform/print/qtprinter.h"
#include "platform/text/systemerror.h"
#include "store/store.h"
#include "support/comfeed.h"
#include "support/commalocale.h"
#include "support/pacedprinter.h"
#include "support/scopedregional.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QTimer>
#include <QToolBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const SerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
const char* const BridgeValue = "\\Device\\silabser0";

// A velocity frame in m/s with the raw reading and two decimals, as hex.
std::string velocityFrame(int raw)
{
    char text[32];
    std::snprintf(text, sizeof text, "000101f4000000c80101%02x%02x03", (raw >> 8) & 0xff, raw & 0xff);
    return text;
}

// The bridge's value in the system's SERIALCOMM key, as its driver writes it.
void registerBridge(const std::string& port)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SerialComm, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegDeleteValueA(key, BridgeValue);
    if (!port.empty()) {
        ASSERT_EQ(RegSetValueExA(key, BridgeValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                                 DWORD(port.size() + 1)),
                  ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

class WindowsProgram : public testing::Test {
protected:
    void SetUp() override
    {
        const char* port = std::getenv("BREVANTI_TEST_PORT");
        if (!port)
            GTEST_SKIP() << "run through tests/support/comfeeder.py";
        port_ = port;
        restoreStartState();
        dialogs_ = &installScriptedDialogs();
    }
    void TearDown() override
    {
        closeGraphWindow();
        setPrinterFactory(nullptr);
        form_.reset();
        MSComm1().setPortOpen(false);
        MSComm1().setRThreshold(0);
        setDialogs(nullptr);
        restoreStartState();
        registerBridge("");
    }

    void start()
    {
        form_ = std::make_unique<MainForm>();
        form_->show();
        form_->connectAtStartup();
    }

    void waitOnline()
    {
        ASSERT_TRUE(QTest::qWaitFor([] { return MSComm1().RThreshold() == 13; }, 5000));
    }

    // Sends a frame and waits until it is stored.
    void sendFrame(int raw)
    {
        const int before = SampleCount;
        ASSERT_EQ(feed("bytes " + velocityFrame(raw)), "ok");
        ASSERT_TRUE(QTest::qWaitFor([&] { return SampleCount == before + 1; }, 5000)) << raw;
        QTest::qWait(20); // a quiet gap before the next frame
    }

    static QList<QByteArray> lines(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll().split('\n');
    }

    ScopedRegional regional_{".", "2024-01-05", "13:45:10"};
    QTemporaryDir dir_;
    std::string port_;
    ScriptedDialogs* dialogs_ = nullptr;
    std::unique_ptr<MainForm> form_;
};

TEST_F(WindowsProgram, FindsTheBridgeAtStartStoresItsFramesExportsAndSavesAtExit)
{
    ASSERT_NO_FATAL_FAILURE(registerBridge(port_));
    start();
    ConnectForm* bar = connectForm();
    EXPECT_EQ(bar->Combo1->currentText().toStdString(), port_);
    EXPECT_EQ(MSComm1().CommPort(), std::stoi(port_.substr(3)));
    ASSERT_TRUE(MSComm1().PortOpen());
    ASSERT_NO_FATAL_FAILURE(waitOnline());
    EXPECT_FALSE(bar->Label1[1]->isHidden()); // ONLINE

    const struct {
        int raw;
        const char* value;
    } sent[] = {{1250, "12.5"}, {980, "9.8"}, {1410, "14.1"}, {2000, "20"}, {75, "0.75"}};
    for (const auto& frame : sent)
        ASSERT_NO_FATAL_FAILURE(sendFrame(frame.raw));
    const int count = int(std::size(sent));
    EXPECT_EQ(SampleCount, count);
    // Newest first.
    SampleGridModel* grid = dataForm()->gridModel;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(grid->cellText(count - i, 0), QString::number(i + 1));
        EXPECT_EQ(grid->cellText(count - i, 2), sent[i].value);
        EXPECT_EQ(grid->cellText(count - i, 3), "m/s");
    }

    const QString csv = dir_.path() + "/log.csv";
    dialogs_->chooseFile(csv);
    dataForm()->Toolbar1_ButtonClick("to_xls");
    const QList<QByteArray> csvLines = lines(csv);
    ASSERT_EQ(csvLines.size(), count + 2); // heading, samples, nothing after the last CR LF
    EXPECT_EQ(csvLines[0], "\"NO.\",\"T&RH\",\"DATA\",\"UNIT\",\"TIME\"\r");
    for (int i = 0; i < count; ++i) {
        const QList<QByteArray> fields = csvLines[i + 1].split(',');
        ASSERT_EQ(fields.size(), 5) << csvLines[i + 1].toStdString();
        EXPECT_EQ(fields[0], QByteArray::number(i + 1));
        EXPECT_EQ(fields[2], sent[i].value);
        EXPECT_EQ(fields[3], "\"m/s\"");
        EXPECT_EQ(fields[4], "\"2024-01-05\\13:45:10\"\r");
    }

    // The export resynchronises; frames are taken again after it.
    ASSERT_NO_FATAL_FAILURE(waitOnline());
    const QString report = dir_.path() + "/exit.txt";
    bool portClosedAtQuestion = false;
    dialogs_->answerYes().chooseFile(report).whileOpen([&] { portClosedAtQuestion = !MSComm1().PortOpen(); });
    EXPECT_TRUE(form_->close());
    EXPECT_TRUE(portClosedAtQuestion);
    ASSERT_GE(dialogs_->shown.size(), 2u);
    EXPECT_EQ(dialogs_->shown[dialogs_->shown.size() - 2].text, "Do you want to save data?");
    const QList<QByteArray> reportLines = lines(report);
    ASSERT_EQ(reportLines.size(), count + 3); // title, empty line, samples, nothing after the last CR LF
    EXPECT_TRUE(reportLines[0].startsWith("Brevanti Data Report"));
    for (int i = 0; i < count; ++i) {
        const QList<QByteArray> words = reportLines[i + 2].simplified().split(' ');
        EXPECT_EQ(words.value(0), QByteArray::number(i + 1));
        EXPECT_TRUE(words.contains(sent[i].value)) << reportLines[i + 2].toStdString();
        EXPECT_TRUE(words.contains("m/s"));
    }
}

// Frames that come while the window's thread is busy (no events for a
// while) wait in the line as runs of their own, each a sample once the
// window comes back, never one run too long for a frame and dropped.
TEST_F(WindowsProgram, FramesThatCameWhileTheWindowWasBusyAreEachASample)
{
    ASSERT_NO_FATAL_FAILURE(registerBridge(port_));
    start();
    ASSERT_TRUE(MSComm1().PortOpen());
    ASSERT_NO_FATAL_FAILURE(waitOnline());
    const int raws[] = {1250, 980, 1410, 2000};
    for (int raw : raws) {
        ASSERT_EQ(feed("bytes " + velocityFrame(raw)), "ok");
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // no events meanwhile
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return SampleCount == int(std::size(raws)); }, 5000)) << SampleCount;
    EXPECT_EQ(SampleCount, int(std::size(raws)));
    for (int n = 1; n <= SampleCount; ++n)
        EXPECT_DOUBLE_EQ(Samples[n].value, raws[n - 1] / 100.0) << n;
}

TEST_F(WindowsProgram, NoBridgeStaysDisconnectedWithCom3AndAMissingPortGivesPortError)
{
    start();
    ConnectForm* bar = connectForm();
    EXPECT_EQ(bar->Combo1->currentText(), "COM3");
    EXPECT_EQ(bar->Combo1->count(), 16);
    EXPECT_EQ(bar->Combo1->itemText(15), "COM16");
    EXPECT_FALSE(MSComm1().PortOpen());
    EXPECT_FALSE(bar->Label1[0]->isHidden()); // OFFLINE

    // COM16 is above COM9: probed as "\\.\COM16", which does not exist.
    bar->Combo1->setCurrentIndex(15);
    bar->Combo1_Click();
    QTest::mouseClick(bar->btn_conn, Qt::LeftButton);
    ASSERT_EQ(dialogs_->shown.size(), 1u);
    // The system's reason follows on a line of its own.
    EXPECT_TRUE(dialogs_->shown[0].text.startsWith("port error!\n\\\\.\\COM16: ")) << dialogs_->shown[0].text.toStdString();
    EXPECT_FALSE(MSComm1().PortOpen());
    EXPECT_TRUE(bar->btn_conn->isEnabled());
}

// Wine's prefix has no printer, as a laptop may have none: both reports say
// so through Qt's Windows print engine, and nothing is left half done.
TEST_F(WindowsProgram, WithoutAPrinterTheReportsSaySo)
{
    ASSERT_TRUE(QPrinterInfo::defaultPrinterName().isEmpty()) << "this test needs a prefix without printers";
    installSystemPrinter();
    for (int i = 1; i <= 3; ++i)
        appendSample(" 22.5\u00B0C 45%", std::string("m/s"), i, std::to_string(i), "2024-01-05\\13:45:10");
    start();
    dataForm()->Toolbar1_ButtonClick("print");
    openGraphWindow();
    ASSERT_NE(graphForm(), nullptr);
    QTest::mouseClick(graphForm()->Command1, Qt::LeftButton);
    ASSERT_EQ(dialogs_->shown.size(), 2u);
    EXPECT_EQ(dialogs_->shown[0].text, "print data error!");
    EXPECT_EQ(dialogs_->shown[1].text, "printer error!");
    EXPECT_EQ(SampleCount, 3);
}

// A full store's data report through the Qt progress under Windows: a modal
// dialog counts the 1389 pages, the main window takes no click meanwhile
// ("new" does nothing), and its Cancel stops the print unended and silent.
TEST_F(WindowsProgram, TheDataReportOfAFullStoreShowsItsPagesAndCancels)
{
    auto printer = std::make_shared<PacedPrinter>();
    setPrinterFactory([printer] { return printer; });
    start();
    // As the window system delivers it, so that a modal dialog can hold it
    // back.
    auto clickNew = [] {
        QToolBar* toolbar = dataForm()->Toolbar1;
        QWidget* button = toolbar->widgetForAction(toolbar->actions()[0]);
        QTest::mouseClick(button->window()->windowHandle(), Qt::LeftButton, {},
                          button->mapTo(button->window(), button->rect().center()));
    };
    for (int i = 1; i <= SampleCapacity; ++i)
        appendSample(" 22.5\u00B0C 45%", std::string("m/s"), i % 100, std::to_string(i % 100), "2024-01-05\\13:45:10");

    int maximum = 0;
    QString label;
    bool blocked = false, cancelled = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (!dialog || cancelled || printer->pages < 100)
            return;
        maximum = dialog->maximum();
        label = dialog->labelText();
        clickNew();
        blocked = SampleCount == SampleCapacity;
        const auto buttons = dialog->findChildren<QPushButton*>();
        if (!buttons.isEmpty())
            QTest::mouseClick(buttons[0], Qt::LeftButton);
        cancelled = true;
    });
    watcher.start(20);
    dataForm()->Toolbar1_ButtonClick("print");
    watcher.stop();

    EXPECT_TRUE(cancelled);
    EXPECT_EQ(maximum, 1389);
    EXPECT_TRUE(label.endsWith(" of 1389")) << label.toStdString();
    EXPECT_TRUE(blocked);
    EXPECT_FALSE(printer->ended);
    EXPECT_TRUE(dialogs_->shown.empty());
    // The same click reaches "new" once the dialog is gone.
    clickNew();
    EXPECT_EQ(SampleCount, 0);
}

// Windows gives a task-bar button to every visible unowned window that is not
// a tool window or marked for the task bar.
bool hasTaskBarButton(HWND window)
{
    const LONG_PTR extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
    if (extended & WS_EX_APPWINDOW)
        return true;
    return !(extended & WS_EX_TOOLWINDOW) && GetWindow(window, GW_OWNER) == nullptr;
}

TEST_F(WindowsProgram, TheGraphWindowHasNoTaskBarButtonAndDoesNotHoldTheMainWindowDown)
{
    start();
    const HWND main = reinterpret_cast<HWND>(form_->winId());
    EXPECT_TRUE(hasTaskBarButton(main));
    for (int opening = 0; opening < 2; ++opening) { // a closed graph window is made anew
        openGraphWindow();
        ASSERT_NE(graphForm(), nullptr);
        QTest::qWait(100);
        const HWND graph = reinterpret_cast<HWND>(graphForm()->winId());
        EXPECT_TRUE(IsWindowVisible(graph));
        EXPECT_FALSE(hasTaskBarButton(graph));
        // Owned by a hidden window, not by the main one: the main window may
        // still come in front of it.
        const HWND owner = GetWindow(graph, GW_OWNER);
        EXPECT_NE(owner, main);
        EXPECT_FALSE(IsWindowVisible(owner));
        SetForegroundWindow(main);
        SetWindowPos(main, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        QTest::qWait(100);
        bool mainInFront = false;
        for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
            if (w == main || w == graph) {
                mainInFront = w == main;
                break;
            }
        }
        EXPECT_TRUE(mainInFront);
        graphForm()->close();
        QTest::qWait(50);
    }
}

// An icon's pixels at its own size, top row first, and its width.
std::vector<std::uint32_t> iconPixels(HICON icon, int* width)
{
    *width = 0;
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info))
        return {};
    std::vector<std::uint32_t> pixels;
    BITMAP bitmap{};
    if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bitmap, &bitmap)) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = bitmap.bmWidth;
        bi.bmiHeader.biHeight = -bitmap.bmHeight;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        pixels.resize(std::size_t(bitmap.bmWidth) * std::size_t(bitmap.bmHeight));
        HDC screen = GetDC(nullptr);
        if (GetDIBits(screen, info.hbmColor, 0, UINT(bitmap.bmHeight), pixels.data(), &bi, DIB_RGB_COLORS) == 0)
            pixels.clear();
        ReleaseDC(nullptr, screen);
        *width = bitmap.bmWidth;
    }
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return pixels;
}

// How far two icons of one size are apart: the mean difference of their
// colour and alpha channels, 0 to 255; 255 when their sizes differ.
double iconDistance(HICON a, HICON b)
{
    int wa = 0, wb = 0;
    const std::vector<std::uint32_t> pa = iconPixels(a, &wa), pb = iconPixels(b, &wb);
    if (pa.empty() || pa.size() != pb.size() || wa != wb)
        return 255;
    double sum = 0;
    for (std::size_t i = 0; i < pa.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            sum += std::abs(int((pa[i] >> shift) & 0xff) - int((pb[i] >> shift) & 0xff));
    return sum / double(pa.size() * 4);
}

// The title bar, the task bar and Alt+Tab show the window's icon, else its
// class's: both are the program's own, the first icon Explorer shows of the
// executable, not the blank one of Windows.
TEST_F(WindowsProgram, TheWindowsShowTheProgramsIcon)
{
    start();
    QTest::qWait(50);
    const HWND main = reinterpret_cast<HWND>(form_->winId());
    wchar_t exe[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
    HICON large = nullptr, small = nullptr;
    ASSERT_EQ(ExtractIconExW(exe, 0, &large, &small, 1), 2u) << "no icon in the executable";
    HICON stock = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(32512) /* IDI_APPLICATION */, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));

    const auto classIcon = reinterpret_cast<HICON>(GetClassLongPtrW(main, GCLP_HICON));
    const auto classSmall = reinterpret_cast<HICON>(GetClassLongPtrW(main, GCLP_HICONSM));
    EXPECT_EQ(iconDistance(classIcon, large), 0.0);
    EXPECT_GT(iconDistance(classIcon, stock), 20.0);
    // The small one is the program's too, though not necessarily the very
    // image ExtractIconEx picks from the group (Wine scales another size).
    HICON stockSmall = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(32512), IMAGE_ICON,
                                                     GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    EXPECT_GT(iconDistance(classSmall, stockSmall), 20.0);

    // The window's own, which Qt draws from the same artwork.
    const auto big = reinterpret_cast<HICON>(SendMessageW(main, WM_GETICON, ICON_BIG, 0));
    const auto little = reinterpret_cast<HICON>(SendMessageW(main, WM_GETICON, ICON_SMALL, 0));
    ASSERT_NE(big, nullptr);
    ASSERT_NE(little, nullptr);
    EXPECT_LT(iconDistance(big, large), 2.0);
    EXPECT_LT(iconDistance(little, classSmall), 2.0);
    EXPECT_GT(iconDistance(big, stock), 20.0);
    std::cout << "icon distances: class " << iconDistance(classIcon, large) << ", window "
              << iconDistance(big, large) << " and " << iconDistance(little, small) << " (small), stock "
              << iconDistance(big, stock) << std::endl;
    DestroyIcon(large);
    DestroyIcon(small);
}

// Started from its Start menu entry, the program runs in its own folder:
// the save dialogs open in the user's Documents folder (Windows' known
// folder, wherever it was moved), then in the folder of the last save.
TEST_F(WindowsProgram, SaveDialogsOpenInDocumentsThenWhereTheLastSaveWent)
{
    PWSTR known = nullptr;
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &known), S_OK);
    const QString documents = QDir::fromNativeSeparators(QString::fromWCharArray(known));
    CoTaskMemFree(known);
    const QString program = QCoreApplication::applicationDirPath();
    ASSERT_NE(documents.toLower(), program.toLower());
    const QString before = QDir::currentPath();
    QDir::setCurrent(program);
    for (int i = 1; i <= 2; ++i)
        appendSample(" 22.5\u00B0C 45%", std::string("m/s"), i, std::to_string(i), "2024-01-05\\13:45:10");
    start();
    dialogs_->chooseFile(dir_.path() + "/log.csv");
    dataForm()->Toolbar1_ButtonClick("to_xls");
    dialogs_->answerYes().chooseFile(dir_.path() + "/exit.txt");
    form_->close();
    QDir::setCurrent(before);

    std::vector<std::string> opened;
    for (const ScriptedDialogs::Shown& shown : dialogs_->shown)
        if (shown.kind == ScriptedDialogs::Shown::SaveDialog)
            opened.push_back(shown.folder.toStdString());
    EXPECT_EQ(opened, (std::vector<std::string>{documents.toStdString(), dir_.path().toStdString()}));
    EXPECT_TRUE(QFile::exists(dir_.path() + "/exit.txt"));
}

// Last: it takes the device away, and puts a new one behind the port after.
TEST_F(WindowsProgram, AnUnpluggedBridgeTakesTheProgramToDisconnected)
{
    ASSERT_NO_FATAL_FAILURE(registerBridge(port_));
    start();
    ASSERT_NO_FATAL_FAILURE(waitOnline());
    ASSERT_NO_FATAL_FAILURE(sendFrame(1250));
    ConnectForm* bar = connectForm();
    ASSERT_EQ(feed("unplug"), "ok");
    EXPECT_TRUE(QTest::qWaitFor([] { return !MSComm1().PortOpen(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->Label1[0]->isHidden(); }, 5000)); // OFFLINE
    EXPECT_TRUE(bar->Label1[1]->isHidden());
    EXPECT_TRUE(bar->btn_conn->isEnabled());
    EXPECT_EQ(SampleCount, 1); // the log stays
    ASSERT_EQ(feed("replug"), "ok");
    // Connected by hand again on the new device.
    QTest::mouseClick(bar->btn_conn, Qt::LeftButton);
    EXPECT_TRUE(MSComm1().PortOpen());
}

// The arrow keys and the wheel over the closed port list leave a connected
// meter logging; the arrows open the list.
TEST_F(WindowsProgram, ArrowKeysOverThePortListKeepTheBridgeConnected)
{
    ASSERT_NO_FATAL_FAILURE(registerBridge(port_));
    start();
    ASSERT_NO_FATAL_FAILURE(waitOnline());
    ConnectForm* bar = connectForm();
    const QString shown = bar->Combo1->currentText();
    bar->Combo1->setFocus(Qt::TabFocusReason);
    for (int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown}) {
        SCOPED_TRACE(key);
        QTest::keyClick(bar->Combo1, Qt::Key(key));
        QTest::qWait(20);
        EXPECT_TRUE(bar->Combo1->view()->isVisible());
        bar->Combo1->hidePopup();
        EXPECT_TRUE(MSComm1().PortOpen());
        EXPECT_EQ(bar->Combo1->currentText(), shown);
    }
    const QPointF at(bar->Combo1->rect().center());
    QWheelEvent wheel(at, bar->Combo1->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar->Combo1, &wheel);
    EXPECT_TRUE(MSComm1().PortOpen());
    EXPECT_EQ(bar->Combo1->currentText(), shown);
    ASSERT_NO_FATAL_FAILURE(sendFrame(1250));
    EXPECT_EQ(SampleCount, 1);
}

// The value changes Qt would hand its UI Automation bridge: object, value.
std::vector<std::pair<QObject*, QString>>& valueChanges()
{
    static std::vector<std::pair<QObject*, QString>> events;
    return events;
}

void keepValueChanges(QAccessibleEvent* event)
{
    if (event->type() == QAccessible::ValueChanged)
        valueChanges().emplace_back(event->object(),
                                    static_cast<QAccessibleValueChangeEvent*>(event)->value().toString());
}

// What a screen reader on Windows asks first: the window's UI Automation root
// (WM_GETOBJECT with UiaRootObjectId). Qt answers it, and from then on its
// accessibility is active: the chart's read-out is its value, and each arrow
// key raises the value change that Qt's bridge passes on as a UI Automation
// notification.
TEST_F(WindowsProgram, UiAutomationGetsTheMainWindowsRootAndTheChartsValueFollowsLeft)
{
    start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    for (int i = 1; i <= 150; ++i) {
        appendSample("T", std::string("m/s"), i % 7, std::to_string(i) + "v", "day\\" + std::to_string(i));
        addSampleRow(SampleCount);
        followLastPage();
    }
    refreshLiveChart();
    constexpr LPARAM UiaRootObjectId = -25;
    const LRESULT root = SendMessageW(HWND(form_->winId()), WM_GETOBJECT, 0, UiaRootObjectId);
    EXPECT_NE(root, 0);
    ASSERT_TRUE(QAccessible::isActive());
    EXPECT_EQ(readerBridge(), ReaderBridge::UiAutomation);

    QWidget* chart = showForm()->Picture1;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(chart);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Value), "");
    valueChanges().clear();
    QAccessible::installUpdateHandler(keepValueChanges);
    chart->setFocus(Qt::TabFocusReason);
    QTest::keyClick(chart, Qt::Key_Left);
    const QString newest = iface->text(QAccessible::Value);
    QTest::keyClick(chart, Qt::Key_Left);
    const QString before = iface->text(QAccessible::Value);
    QAccessible::installUpdateHandler(nullptr);
    EXPECT_TRUE(newest.startsWith("sample 150: 150vm/s")) << newest.toStdString();
    EXPECT_TRUE(before.startsWith("sample 149: 149vm/s")) << before.toStdString();
    std::vector<QString> said;
    for (const auto& [object, value] : valueChanges())
        if (object == chart)
            said.push_back(value);
    EXPECT_EQ(said, (std::vector<QString>{newest, before}));
}

// Windows has no narrow face of its own (Arial Narrow comes with Office): the
// OFFLINE mark is drawn in the one the program brings in the fonts folder
// beside it, and fits its box as on Linux. The test command also runs this with every font of the Linux system
// hidden from Wine, as on a Windows with nothing but its own fonts.
TEST(WindowsFaces, TheOfflineMarkIsDrawnInTheNarrowFaceTheProgramBrings)
{
    restoreStartState();
    MainForm form;
    QLabel* mark = showForm()->Label5;
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->text(), QStringLiteral("OFFLINE"));
    const QStringList brought = broughtFamilies();
    EXPECT_TRUE(brought.contains(QStringLiteral("Liberation Sans Narrow"))) << brought.join(QStringLiteral(",")).toStdString();
    const QFontInfo info(mark->font());
    EXPECT_EQ(info.family(), QStringLiteral("Liberation Sans Narrow"));
    EXPECT_TRUE(info.bold());
    EXPECT_EQ(info.pixelSize(), 96);
    // In a face of Arial's width the mark would be wider than its box.
    EXPECT_LE(QFontMetrics(mark->font()).horizontalAdvance(mark->text()), mark->width());
    restoreStartState();
}

// The data log's workbook as the Windows program writes it (on its writing
// thread, from its copy of the store), with the C library's numbers in German:
// the test windows_workbook_readback then reads it back with openpyxl on the
// Linux side against the expectation written here.
TEST(WindowsWorkbook, TheDataLogWritesAWorkbookThatReadsBack)
{
    namespace fs = std::filesystem;
    restoreStartState();
    const fs::path out = BREVANTI_WORKBOOK_OUT;
    fs::create_directories(out);
    fs::remove(out / "log.xlsx");
    fs::remove(out / "log.xlsx.expected");
    {
        ScopedRegional regional(",");
        CommaNumericLocale comma;
        EXPECT_TRUE(comma.active()) << comma.why();
        storeMixedSamples();
        storeUniformSamples(5000);
        const std::time_t before = std::time(nullptr);
        std::string reason;
        ASSERT_TRUE(saveWorkbook((out / "log.xlsx").string(), &reason)) << reason;
        writeWorkbookExpectation(out / "log.xlsx.expected", before);
    }

    // Excel holds a workbook it has open without sharing: saving over it
    // fails with the reason, and the workbook stays as it was.
    const std::string was = [&] {
        std::ifstream in(out / "log.xlsx", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    HANDLE held = CreateFileW((out / "log.xlsx").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::string reason;
    const bool saved = saveWorkbook((out / "log.xlsx").string(), &reason);
    CloseHandle(held);
    EXPECT_FALSE(saved);
    EXPECT_NE(reason.find("open in Excel"), std::string::npos) << reason;
    // In Windows' own words, not a C library's text for the same number.
    const bool systemWords = reason.find(systemErrorText(ERROR_SHARING_VIOLATION)) != std::string::npos
                             || reason.find(systemErrorText(ERROR_LOCK_VIOLATION)) != std::string::npos
                             || reason.find(systemErrorText(ERROR_ACCESS_DENIED)) != std::string::npos;
    EXPECT_TRUE(systemWords) << reason;
    std::ifstream in(out / "log.xlsx", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), was);
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(out))
        files += e.path().filename().string().rfind(".~", 0) == 0 ? 1 : 0;
    EXPECT_EQ(files, 0u); // no temporary file left beside it
    restoreStartState();
}

} // namespace
