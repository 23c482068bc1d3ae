// What the program says to a screen reader user of what happens out of sight
// (the meter's line, prints, refused commands) and of the chart's read-out,
// through the events each platform's bridge passes on: caught as the bridge
// would be handed them, by QAccessible's update handler. Qt hands events to
// that handler only while its accessibility is active, which offscreen it
// never is: CTest runs this on an accessibility bus (onaccessibilitybus.py).
#include "app/mainform.h"
#include "datalog/dataform.h"
#include "datalog/datalog.h"
#include "display/display.h"
#include "display/showform.h"
#include "graph/graph.h"
#include "graph/graphform.h"
#include "meter/connectform.h"
#include "meter/meterlink.h"
#include "meter/mscomm.h"
#include "platform/print/printer.h"
#include "platform/serial/scriptedserialline.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/dialogs.h"
#include "store/store.h"
#include "support/accessibletree.h"
#include "support/scopedregional.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Samples as frame reception leaves them: stored, in the grid, on the panel
// and the chart.
void receive(int count)
{
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(SampleCount + 1);
        std::string trh("T"), data(n), time("day\\");
        trh += n;
        data += 'v';
        time += n;
        appendSample(trh, std::string("m/s"), double(i % 7), data, time);
        addSampleRow(SampleCount);
        showSample(Samples[SampleCount], std::string("VEL"));
        followLastPage();
    }
}

class Announcements : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The bridge reaches the accessibility bus from the event loop.
        QAccessible::queryAccessibleInterface(qApp);
        ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 10000))
            << "Qt's accessibility is not active: run on an accessibility bus";
        restoreStartState();
        auto d = std::make_unique<ScriptedDialogs>();
        dialogs_ = d.get();
        setDialogs(std::move(d));
    }
    void TearDown() override
    {
        closeGraphWindow();
        setDialogs(nullptr);
        restoreStartState();
    }
    ScriptedDialogs* dialogs_ = nullptr;
    ScopedRegional regional_{"."};
};

// What reaches the screen reader, as the bridge would be handed it.
struct Heard {
    QAccessible::Event type;
    QAccessible::Role role;
    QObject* object;
    // A value change's value; else the name (or for a description change the
    // description) the object reads when the event comes.
    QString text;
};

std::vector<Heard>& heard()
{
    static std::vector<Heard> events;
    return events;
}

void hear(QAccessibleEvent* event)
{
    QAccessibleInterface* iface = event->accessibleInterface();
    Heard h{event->type(), iface ? iface->role() : QAccessible::NoRole, event->object(), {}};
    if (event->type() == QAccessible::ValueChanged)
        h.text = static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
    else if (iface)
        h.text = iface->text(event->type() == QAccessible::DescriptionChanged ? QAccessible::Description
                                                                               : QAccessible::Name);
    heard().push_back(h);
}

// Catches every accessibility event, through one bridge's choice of events.
class Listening {
public:
    explicit Listening(ReaderBridge bridge) : before_(readerBridge())
    {
        heard().clear();
        chooseReaderBridge(bridge);
        QAccessible::installUpdateHandler(hear);
    }
    ~Listening()
    {
        QAccessible::installUpdateHandler(nullptr);
        chooseReaderBridge(before_);
        heard().clear();
    }
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;

private:
    ReaderBridge before_;
};

const ReaderBridge Bridges[] = {ReaderBridge::AtSpi, ReaderBridge::UiAutomation};

const char* bridgeName(ReaderBridge bridge) { return bridge == ReaderBridge::AtSpi ? "AT-SPI" : "UI Automation"; }

// The announcements said, in order, by the events the bridge passes on: on
// AT-SPI a notification that shows, on UI Automation a text value change (a
// UIA notification). An event the bridge drops counts for nothing.
QStringList said(ReaderBridge bridge)
{
    QStringList messages;
    for (const Heard& h : heard()) {
        if (h.role != QAccessible::Notification)
            continue;
        if (bridge == ReaderBridge::AtSpi ? h.type == QAccessible::ObjectShow : h.type == QAccessible::ValueChanged)
            messages << h.text;
    }
    return messages;
}

// Qt's AT-SPI bridge warns of a value change from an object without a
// numeric value and passes nothing on: the AT-SPI choice sends none.
int valueChangesWithoutNumbers()
{
    int count = 0;
    for (const Heard& h : heard())
        if (h.type == QAccessible::ValueChanged && h.role != QAccessible::ComboBox)
            ++count;
    return count;
}

// The description and value changes of one object (the focus moving and the
// read-out's boxes showing bring events of their own).
std::vector<Heard> readoutChanges(QObject* chart)
{
    std::vector<Heard> changes;
    for (const Heard& h : heard())
        if (h.object == chart && (h.type == QAccessible::DescriptionChanged || h.type == QAccessible::ValueChanged))
            changes.push_back(h);
    return changes;
}

class ScriptedLineInstalled {
public:
    ScriptedLineInstalled()
    {
        auto owned = std::make_unique<ScriptedSerialLine>();
        line = owned.get();
        MSComm1().setLine(std::move(owned));
    }
    ~ScriptedLineInstalled() { MSComm1().setLine(makeSystemSerialLine()); }
    ScriptedLineInstalled(const ScriptedLineInstalled&) = delete;
    ScriptedLineInstalled& operator=(const ScriptedLineInstalled&) = delete;
    ScriptedSerialLine* line;
};

TEST_F(Announcements, ConnectionMadeLostAndDroppedAreSaidNamingThePort)
{
    for (ReaderBridge bridge : Bridges) {
        SCOPED_TRACE(bridgeName(bridge));
        MainForm form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ScriptedLineInstalled scripted;
        Listening listening(bridge);
        ConnectForm* bar = connectForm();

        bar->connectFoundPort(QStringLiteral("/dev/ttyUSB4"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->Timer1->isActive(); }, 5000));
        EXPECT_EQ(said(bridge), QStringList{"Connected to /dev/ttyUSB4: logging."});
        // The wait after a save ends online again, with nothing new to say.
        startFrameSync();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->Timer1->isActive(); }, 5000));
        EXPECT_EQ(said(bridge).size(), 1);

        scripted.line->unplug();
        ASSERT_TRUE(QTest::qWaitFor([] { return !MSComm1().PortOpen(); }, 5000));
        EXPECT_EQ(said(bridge).value(1), "Connection to /dev/ttyUSB4 lost: logging stopped.");
        // The last word stays in the tree for a second reading.
        EXPECT_NE(find(&form, QAccessible::Notification, "Connection to /dev/ttyUSB4 lost: logging stopped."),
                  nullptr);

        // A choice in the list while connected ends the logging too.
        bar->connectFoundPort(QStringLiteral("/dev/ttyUSB4"));
        ASSERT_TRUE(MSComm1().PortOpen());
        bar->Combo1_Click();
        EXPECT_EQ(said(bridge).value(2), "Disconnected from /dev/ttyUSB4: logging stopped.");
        if (bridge == ReaderBridge::AtSpi) {
            EXPECT_EQ(valueChangesWithoutNumbers(), 0);
        }
    }
}

// A printer whose print system tells the job's end later.
class WatchedPrinter : public RecordingPrinter {
public:
    void onJobEnd(JobEndHandler ended) override { end = std::move(ended); }
    JobEndHandler end;
};

TEST_F(Announcements, PrintsSentFinishedAndFailedAreSaid)
{
    for (ReaderBridge bridge : Bridges) {
        SCOPED_TRACE(bridgeName(bridge));
        MainForm form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        receive(3);
        Listening listening(bridge);

        auto watched = std::make_shared<WatchedPrinter>();
        setPrinterFactory([watched] { return watched; });
        dataForm()->Toolbar1_ButtonClick(QStringLiteral("print"));
        EXPECT_EQ(said(bridge), QStringList{"The data log went to the printer."});
        ASSERT_TRUE(watched->end);
        struct Case {
            JobEnd end;
            const char* text;
        };
        for (const Case& c : {Case{JobEnd::Printed, "The data log has printed."},
                              Case{JobEnd::HandedOver, "The data log waits at the printer to be released."},
                              Case{JobEnd::Failed, "The data log did not print."},
                              Case{JobEnd::NotCancelled, "The data log did not print."}}) {
            heard().clear();
            watched->end(c.end, "");
            EXPECT_EQ(said(bridge), QStringList{c.text});
        }

        heard().clear();
        auto broken = std::make_shared<RecordingPrinter>();
        broken->failFrom(1);
        setPrinterFactory([broken] { return broken; });
        dataForm()->Toolbar1_ButtonClick(QStringLiteral("print"));
        EXPECT_EQ(said(bridge), QStringList{"The data log did not print."});

        heard().clear();
        auto graphPrinter = std::make_shared<WatchedPrinter>();
        setPrinterFactory([graphPrinter] { return graphPrinter; });
        showForm()->Image1_Click();
        GraphForm* graph = graphForm();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(graph));
        graph->Command1_Click();
        EXPECT_EQ(said(bridge), QStringList{"The graph went to the printer."});
        // Its window closed before the print system is done: said all the same.
        closeGraphWindow();
        ASSERT_TRUE(graphPrinter->end);
        graphPrinter->end(JobEnd::Printed, "");
        EXPECT_EQ(said(bridge).value(1), "The graph has printed.");
        setPrinterFactory(nullptr);
        if (bridge == ReaderBridge::AtSpi) {
            EXPECT_EQ(valueChangesWithoutNumbers(), 0);
        }
    }
}

// An empty log's save, export and print show nothing, as ever; the screen
// reader is told why nothing came.
TEST_F(Announcements, CommandsRefusedOnAnEmptyLogSayWhy)
{
    for (ReaderBridge bridge : Bridges) {
        SCOPED_TRACE(bridgeName(bridge));
        MainForm form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        Listening listening(bridge);
        for (const char* key : {"save", "to_xls"})
            dataForm()->Toolbar1_ButtonClick(QString::fromLatin1(key));
        dataForm()->Toolbar1_ButtonClick(QStringLiteral("print"));
        EXPECT_EQ(said(bridge), (QStringList{"Nothing saved: the log is empty.", "Nothing saved: the log is empty.",
                                             "Nothing printed: the log is empty."}));
        EXPECT_TRUE(dialogs_->shown.empty());
    }
}

// Each key that moves the read-out says the point: AT-SPI as the focused
// chart's new description, UI Automation as its new value.
TEST_F(Announcements, ChartReadOutIsTheChartsValueAndSaidOnEveryKey)
{
    for (ReaderBridge bridge : Bridges) {
        SCOPED_TRACE(bridgeName(bridge));
        MainForm form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QApplication::setActiveWindow(&form);
        receive(150);
        ShowForm* show = showForm();
        QAccessibleInterface* chart = find(&form, QAccessible::Chart, "chart");
        ASSERT_NE(chart, nullptr);
        EXPECT_EQ(chart->text(QAccessible::Value), "");
        show->Picture1->setFocus(Qt::TabFocusReason);
        Listening listening(bridge);
        for (Qt::Key key : {Qt::Key_Left, Qt::Key_Left, Qt::Key_Home}) {
            heard().clear();
            QTest::keyClick(show->Picture1, key);
            const QString value = chart->text(QAccessible::Value);
            EXPECT_TRUE(value.startsWith("sample ")) << value.toStdString();
            EXPECT_TRUE(chart->text(QAccessible::Description).endsWith("; " + value));
            const std::vector<Heard> changes = readoutChanges(show->Picture1);
            ASSERT_EQ(changes.size(), 1u);
            if (bridge == ReaderBridge::AtSpi) {
                EXPECT_EQ(changes[0].type, QAccessible::DescriptionChanged);
                EXPECT_EQ(changes[0].text, chart->text(QAccessible::Description));
            } else {
                EXPECT_EQ(changes[0].type, QAccessible::ValueChanged);
                EXPECT_EQ(changes[0].text, value);
            }
        }
        EXPECT_TRUE(chart->text(QAccessible::Value).startsWith("sample 101: 101v"));

        show->Image1_Click();
        GraphForm* graph = graphForm();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(graph));
        QApplication::setActiveWindow(graph);
        graph->Picture1->setFocus(Qt::TabFocusReason);
        heard().clear();
        QTest::keyClick(graph->Picture1, Qt::Key_End);
        QAccessibleInterface* big = find(graph, QAccessible::Chart, "chart");
        ASSERT_NE(big, nullptr);
        EXPECT_TRUE(big->text(QAccessible::Value).startsWith("sample 150: 150v"));
        const std::vector<Heard> changes = readoutChanges(graph->Picture1);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].type,
                  bridge == ReaderBridge::AtSpi ? QAccessible::DescriptionChanged : QAccessible::ValueChanged);
        closeGraphWindow();
        restoreStartState();
    }
}

} // namespace
