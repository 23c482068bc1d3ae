// What assistive technology reads of each window: QAccessible's tree, the
// same data Qt hands to AT-SPI on Linux and to UI Automation on Windows.
// Every control a user can operate has its role and a name in the program's
// own words; hidden ones are not in the tree; Tab walks the controls in their
// visual order; picture buttons answer Space and Enter; the charts' read-out
// follows the arrow keys; the sample grid is a table with its headings.
#include "app/mainform.h"
#include "datalog/dataform.h"
#include "datalog/datalog.h"
#include "datalog/samplegrid.h"
#include "datalog/samplegridmodel.h"
#include "display/display.h"
#include "display/showform.h"
#include "graph/graph.h"
#include "graph/graphform.h"
#include "meter/connectform.h"
#include "meter/mscomm.h"
#if !defined(_WIN32)
#include "meter/pseudoterminal.h"
#endif
#include "platform/print/printer.h"
#include "platform/ui/dialogs.h"
#include "store/store.h"
#include "support/accessibletree.h"
#include "support/scopedregional.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QScrollBar>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <vector>

namespace {

struct Node {
    QAccessible::Role role;
    QString name;
    QString description;
    bool focusable = false;
    bool invisible = false;
    bool pressable = false;
};

const std::set<QAccessible::Role> ControlRoles = {
    QAccessible::Button,  QAccessible::ComboBox, QAccessible::EditableText, QAccessible::Table,
    QAccessible::Chart,   QAccessible::CheckBox, QAccessible::RadioButton,  QAccessible::Slider,
    QAccessible::SpinBox, QAccessible::List,     QAccessible::ButtonMenu,   QAccessible::ToolBar,
};

void walk(QAccessibleInterface* iface, std::vector<Node>& out, int depth = 0)
{
    if (!iface || !iface->isValid() || depth > 8)
        return;
    Node n;
    n.role = iface->role();
    n.name = iface->text(QAccessible::Name);
    n.description = iface->text(QAccessible::Description);
    n.focusable = iface->state().focusable;
    n.invisible = iface->state().invisible;
    if (QAccessibleActionInterface* actions = iface->actionInterface())
        n.pressable = actions->actionNames().contains(QAccessibleActionInterface::pressAction());
    out.push_back(n);
    // A table's cells and a list's entry field and pop-up are their own matter.
    if (n.role == QAccessible::Table || n.role == QAccessible::ComboBox)
        return;
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), out, depth + 1);
}

std::vector<Node> treeOf(QWidget* window) { std::vector<Node> out; walk(QAccessible::queryAccessibleInterface(window), out); return out; }

// Operable: a control role, something the keyboard can reach, or something
// with a press action. The tool bar itself only holds its buttons.
bool operable(const Node& n)
{
    if (n.role == QAccessible::ToolBar || n.role == QAccessible::ScrollBar)
        return false;
    return ControlRoles.count(n.role) > 0 || n.focusable || n.pressable;
}

// The figures of a window's tree, printed for the record.
void report(const char* window, const std::vector<Node>& tree)
{
    int ops = 0, named = 0;
    for (const Node& n : tree)
        if (operable(n) && !n.invisible) {
            ++ops;
            named += n.name.trimmed().isEmpty() ? 0 : 1;
        }
    std::printf("[tree] %s: %zu objects, %d operable (%d named, %d unnamed)\n", window, tree.size(), ops, named,
                ops - named);
}

using Control = std::pair<QAccessible::Role, QString>;

std::multiset<Control> operableControls(const std::vector<Node>& tree)
{
    std::multiset<Control> out;
    for (const Node& n : tree)
        if (operable(n) && !n.invisible)
            out.insert({n.role, n.name});
    return out;
}

std::string show(const std::multiset<Control>& controls)
{
    std::string s;
    for (const Control& c : controls)
        s += std::to_string(int(c.first)) + " \"" + c.second.toStdString() + "\"\n";
    return s;
}

// Windows names a list by its accessible name; AT-SPI by its text (Qt's
// choice on Unix), with its caption as the label that labels it.
QString listName(const QString& name, const QString& text)
{
#if defined(Q_OS_WIN)
    (void)text;
    return name;
#else
    (void)name;
    return text;
#endif
}

const QString PageNames[5] = {"first page", "previous page", "last page", "next page", "last page"};

std::multiset<Control> expectedMainWindow()
{
    std::multiset<Control> e = {
        {QAccessible::ComboBox, listName("port", connectForm()->Combo1->currentText())},
        {QAccessible::Button, "CONNECT"},
        {QAccessible::EditableText, "MIN"},
        {QAccessible::EditableText, "MAX"},
        {QAccessible::Button, "RESET"},
        {QAccessible::ComboBox, listName("Y", showForm()->scaleText())},
        {QAccessible::Chart, "chart"},
        {QAccessible::Button, "graph window"},
        {QAccessible::Button, "scale down"},
        {QAccessible::Button, "scale up"},
        {QAccessible::Button, "traverse"},
        {QAccessible::Button, "new (empty the log)"},
        {QAccessible::Button, "save"},
        {QAccessible::Button, "to_xls (CSV or Excel file)"},
        {QAccessible::Button, "print"},
        {QAccessible::Table, "samples"},
    };
    for (const QString& page : PageNames)
        e.insert({QAccessible::Button, page});
    return e;
}

std::multiset<Control> expectedGraphWindow()
{
    std::multiset<Control> e = {
        {QAccessible::ComboBox, listName("Y", graphForm()->Combo1->currentText())},
        {QAccessible::Button, "Print"},
        {QAccessible::Chart, "chart"},
        {QAccessible::Button, "scale down"},
        {QAccessible::Button, "scale up"},
    };
    for (const QString& page : PageNames)
        e.insert({QAccessible::Button, page});
    return e;
}

// The names the focus takes, Tab after Tab, from the window's first control
// until it comes round again.
std::string tabWalk(QWidget* window, QWidget* first)
{
    QStringList names;
    first->setFocus(Qt::TabFocusReason);
    QWidget* start = QApplication::focusWidget();
    if (!start)
        return {};
    QWidget* w = start;
    for (int i = 0; i < 60; ++i) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        names << (iface ? iface->text(QAccessible::Name) : QString());
        QTest::keyClick(w, Qt::Key_Tab);
        w = QApplication::focusWidget();
        if (!w || w == start || w->window() != window)
            break;
    }
    return names.join(" | ").toStdString();
}

class Accessibility : public ::testing::Test {
protected:
    void SetUp() override
    {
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

TEST_F(Accessibility, MainWindowNamesEveryControlByItsRole)
{
    MainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const std::vector<Node> tree = treeOf(&form);
    report("main window", tree);
    EXPECT_EQ(show(operableControls(tree)), show(expectedMainWindow()));
    // The lists say their captions either way.
    EXPECT_EQ(connectForm()->Combo1->accessibleName(), "port");
    QAccessibleInterface* scale = QAccessible::queryAccessibleInterface(showForm()->Combo1);
    const auto labels = scale->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0].first->text(QAccessible::Name), "Y:");
    // OFFLINE shows, so ONLINE is not read.
    bool offline = false;
    for (const Node& n : tree) {
        EXPECT_FALSE(n.invisible) << n.name.toStdString();
        EXPECT_NE(n.name, "ONLINE");
        offline = offline || n.name == "OFFLINE";
    }
    EXPECT_TRUE(offline);
}

TEST_F(Accessibility, GraphWindowNamesEveryControlByItsRole)
{
    MainForm form;
    form.show();
    showForm()->Image1_Click();
    GraphForm* graph = graphForm();
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(graph));
    const std::vector<Node> tree = treeOf(graph);
    report("graph window", tree);
    EXPECT_EQ(show(operableControls(tree)), show(expectedGraphWindow()));
    const auto labels = QAccessible::queryAccessibleInterface(graph->Combo1)->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0].first->text(QAccessible::Name), "Y:");
    for (const Node& n : tree)
        EXPECT_FALSE(n.invisible) << n.name.toStdString();
}

void collect(QAccessibleInterface* iface, QAccessible::Role role, const QString& name,
             QList<QAccessibleInterface*>& out, int depth = 0)
{
    if (!iface || depth > 8)
        return;
    if (iface->role() == role && iface->text(QAccessible::Name) == name)
        out << iface;
    if (iface->role() == QAccessible::Table)
        return;
    for (int i = 0; i < iface->childCount(); ++i)
        collect(iface->child(i), role, name, out, depth + 1);
}

QList<QAccessibleInterface*> findAll(QWidget* window, QAccessible::Role role, const QString& name)
{
    QList<QAccessibleInterface*> out;
    collect(QAccessible::queryAccessibleInterface(window), role, name, out);
    return out;
}

// Samples as frame reception leaves them: stored, in the grid, on the panel
// and the chart.
void receive(int count)
{
    for (int i = 0; i < count; ++i) {
        // Texts built by appending: GCC 12 at -O3 takes "literal" + string
        // for an overlapping copy (-Wrestrict).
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

TEST_F(Accessibility, TabWalksTheControlsInTheirVisualOrder)
{
    MainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QApplication::setActiveWindow(&form);
    EXPECT_EQ(tabWalk(&form, connectForm()->Combo1),
              (QStringList{listName("port", connectForm()->Combo1->currentText()), "CONNECT", "RESET",
                           listName("Y", showForm()->scaleText()), "first page", "previous page", "last page",
                           "next page", "last page", "chart", "graph window", "scale down", "scale up", "traverse",
                           "new (empty the log)", "save", "to_xls (CSV or Excel file)", "print", "samples"})
                  .join(" | ")
                  .toStdString());

    showForm()->Image1_Click();
    GraphForm* graph = graphForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(graph));
    QApplication::setActiveWindow(graph);
    EXPECT_EQ(tabWalk(graph, graph->Combo1),
              (QStringList{listName("Y", graph->Combo1->currentText()), "first page", "previous page",
                           "last page", "next page", "last page", "Print", "chart", "scale down",
                           "scale up"})
                  .join(" | ")
                  .toStdString());
}

TEST_F(Accessibility, PictureButtonsActOnSpaceEnterAndTheirPressAction)
{
    MainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QApplication::setActiveWindow(&form);
    ShowForm* show = showForm();
    ASSERT_EQ(show->scaleText(), "40");
    show->Image2->setFocus(Qt::TabFocusReason);
    QTest::keyClick(show->Image2, Qt::Key_Space);
    EXPECT_EQ(show->scaleText(), "20");
    show->Image3->setFocus(Qt::TabFocusReason);
    QTest::keyClick(show->Image3, Qt::Key_Return);
    EXPECT_EQ(show->scaleText(), "40");
    QAccessibleInterface* up = find(&form, QAccessible::Button, "scale up");
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->text(QAccessible::Description), "scale up"); // its tool tip
    up->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(show->scaleText(), "100");

    // The page buttons move the page; the middle one keeps the tool tip it
    // always had.
    receive(250);
    QAccessibleInterface* first = find(&form, QAccessible::Button, "first page");
    ASSERT_NE(first, nullptr);
    first->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(PageFirst, 1);
    show->Picture5->setFocus(Qt::TabFocusReason);
    QTest::keyClick(show->Picture5, Qt::Key_Enter);
    EXPECT_EQ(PageFirst, 101);
    show->Picture4->setFocus(Qt::TabFocusReason);
    QTest::keyClick(show->Picture4, Qt::Key_Space);
    EXPECT_EQ(PageFirst, 201);
    EXPECT_EQ(show->Picture4->toolTip(), "last page");

    // CONNECT with Enter: no port here, so the port error says it was pressed.
    connectForm()->Combo1->setEditText("/nonexistent/brevanti-port");
    connectForm()->btn_conn->setFocus(Qt::TabFocusReason);
    QTest::keyClick(connectForm()->btn_conn, Qt::Key_Return);
    ASSERT_EQ(dialogs_->shown.size(), 1u);
    EXPECT_TRUE(dialogs_->shown[0].text.startsWith("port error!"));
    EXPECT_EQ(connectForm()->btn_conn->toolTip(), "CONNECT");

    // The graph window's picture buttons alike.
    show->Image1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(show->Image1, Qt::Key_Space);
    GraphForm* graph = graphForm();
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(graph));
    graph->imgbtnfirst->setFocus(Qt::TabFocusReason);
    QTest::keyClick(graph->imgbtnfirst, Qt::Key_Return);
    EXPECT_EQ(PageFirst, 1);
    EXPECT_EQ(graph->imgbtnfirst->toolTip(), "first page");
    graph->Image3->setFocus(Qt::TabFocusReason);
    QTest::keyClick(graph->Image3, Qt::Key_Space);
    EXPECT_EQ(graph->Combo1->currentText(), "200");
}

// What a button is called, its tool tip and what it is read as agree, and say
// what it does; a button that shares its name with another says the
// difference in its description.
TEST_F(Accessibility, ButtonsToolTipsAndNamesAgree)
{
    MainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    showForm()->Image1_Click();
    GraphForm* graph = graphForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(graph));
    for (QWidget* window : {static_cast<QWidget*>(&form), static_cast<QWidget*>(graph)}) {
        for (QWidget* w : window->findChildren<QWidget*>()) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
            if (!iface || iface->role() != QAccessible::Button || w->toolTip().isEmpty() || !w->isVisible())
                continue;
            EXPECT_EQ(iface->text(QAccessible::Name), w->toolTip()) << w->objectName().toStdString();
        }
    }
    struct Case {
        QWidget* window;
        QString name;
        QString description; // empty: its tool tip
    };
    for (const Case& c : {Case{&form, "new (empty the log)", {}}, Case{&form, "to_xls (CSV or Excel file)", {}},
                          Case{&form, "last page", "page of the newest sample"}, Case{graph, "last page", "page of the newest sample"}}) {
        SCOPED_TRACE(c.name.toStdString());
        QStringList descriptions;
        for (QAccessibleInterface* found : findAll(c.window, QAccessible::Button, c.name))
            descriptions << found->text(QAccessible::Description);
        ASSERT_FALSE(descriptions.isEmpty());
        EXPECT_TRUE(descriptions.contains(c.description.isEmpty() ? c.name : c.description))
            << descriptions.join(" | ").toStdString();
    }
}

TEST_F(Accessibility, ReadingPanelBarAndStateAreReadAsShown)
{
    MainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_NE(find(&form, QAccessible::StaticText, "OFFLINE"), nullptr);
    EXPECT_EQ(find(&form, QAccessible::StaticText, "ONLINE"), nullptr);

    showOnlineState();
    connectForm()->Label1[0]->hide();
    connectForm()->Label1[1]->show();
    appendSample(QString::fromUtf8("DP10.6\xC2\xB0" "C 46.7%").toStdString(), "m/s", 14.21, "14.21", "day\\1");
    showSample(Samples[SampleCount], std::string("VEL"));
    EXPECT_NE(find(&form, QAccessible::StaticText, QString::fromUtf8("14.21 m/s, VEL, DP10.6\xC2\xB0" "C 46.7%")), nullptr);
    EXPECT_NE(find(&form, QAccessible::StaticText, "ONLINE"), nullptr);
    EXPECT_EQ(find(&form, QAccessible::StaticText, "OFFLINE"), nullptr);
    QAccessibleInterface* bar = find(&form, QAccessible::Graphic, "bar graph");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(QAccessible::Description), "14 of 40");
    QAccessibleInterface* max = find(&form, QAccessible::EditableText, "MAX");
    ASSERT_NE(max, nullptr);
    EXPECT_EQ(max->text(QAccessible::Value), "14.21");
}

TEST_F(Accessibility, ChartReadOutFollowsTheArrowKeys)
{
    MainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QApplication::setActiveWindow(&form);
    receive(150);
    ShowForm* show = showForm();
    QAccessibleInterface* chart = find(&form, QAccessible::Chart, "chart");
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->text(QAccessible::Description), "samples 101 to 150 of 150, Y scale 40");

    show->Picture1->setFocus(Qt::TabFocusReason);
    struct Step {
        Qt::Key key;
        int sample;
    };
    for (const Step& s : {Step{Qt::Key_Left, 150}, Step{Qt::Key_Left, 149}, Step{Qt::Key_Home, 101},
                          Step{Qt::Key_Left, 101}, Step{Qt::Key_Right, 102}, Step{Qt::Key_End, 150},
                          Step{Qt::Key_Right, 150}}) {
        QTest::keyClick(show->Picture1, s.key);
        const std::string n = std::to_string(s.sample);
        // What the pointer on that point shows, and what is read.
        EXPECT_EQ(show->Label12->text().toStdString(), Samples[s.sample].data_text + "m/s") << n;
        EXPECT_EQ(show->Label15->text().toStdString(), std::string("day\\") + n);
        EXPECT_TRUE(chart->text(QAccessible::Description).contains(QString::fromStdString(std::string("; sample ") + n + ": ")))
            << chart->text(QAccessible::Description).toStdString();
    }
    // Leaving the chart takes the read-out away, as the pointer leaving does.
    show->Image1->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(show->Label12->isHidden());

    show->Image1_Click();
    GraphForm* graph = graphForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(graph));
    QApplication::setActiveWindow(graph);
    graph->Picture1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(graph->Picture1, Qt::Key_Home);
    EXPECT_EQ(graph->Label3->text(), "day\\101");
    QTest::keyClick(graph->Picture1, Qt::Key_Right);
    EXPECT_EQ(graph->Label3->text(), "day\\102");
    QAccessibleInterface* big = find(graph, QAccessible::Chart, "chart");
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(big->text(QAccessible::Description).startsWith("samples 101 to 150 of 150, Y scale 40; sample 102: "));
}

TEST_F(Accessibility, SampleGridIsATableWithItsHeadings)
{
    MainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QApplication::setActiveWindow(&form);
    receive(30);
    QAccessibleInterface* grid = find(&form, QAccessible::Table, "samples");
    ASSERT_NE(grid, nullptr);
    QAccessibleTableInterface* table = grid->tableInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 30);
    EXPECT_EQ(table->columnCount(), 5);
    const QStringList headings = {"NO.", "T&RH", "DATA", "UNIT", "TIME"};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(table->columnDescription(c), headings[c]);
        QAccessibleInterface* cell = table->cellAt(0, c);
        ASSERT_NE(cell, nullptr);
        const QList<QAccessibleInterface*> heads = cell->tableCellInterface()->columnHeaderCells();
        ASSERT_EQ(heads.size(), 1);
        EXPECT_EQ(heads[0]->role(), QAccessible::ColumnHeader);
        EXPECT_EQ(heads[0]->text(QAccessible::Name), headings[c]);
    }
    // Newest first.
    EXPECT_EQ(table->cellAt(0, 0)->text(QAccessible::Name), "30");
    EXPECT_EQ(table->cellAt(29, 0)->text(QAccessible::Name), "1");
    EXPECT_EQ(table->cellAt(0, 4)->text(QAccessible::Name), "day\\30");

    // The arrow keys move by row, and the grid follows the current row.
    SampleGrid* samples = dataForm()->MSFlexGrid1;
    samples->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(table->selectedRows(), QList<int>{0});
    QTest::keyClick(samples, Qt::Key_Down);
    QTest::keyClick(samples, Qt::Key_Down);
    EXPECT_EQ(table->selectedRows(), QList<int>{2});
    EXPECT_EQ(grid->focusChild()->text(QAccessible::Name), "day\\28");
    QTest::keyClick(samples, Qt::Key_End);
    EXPECT_EQ(samples->currentIndex().row(), 29);
    EXPECT_GT(samples->verticalScrollBar()->value(), 0); // the last row brought into sight
    QTest::keyClick(samples, Qt::Key_Up);
    EXPECT_EQ(samples->currentIndex().row(), 28);
}

// Left and Right reach every column of a row; the row the user stands on stays
// under the focus while new samples push it down.
TEST_F(Accessibility, SampleGridMovesByColumnAndKeepsTheUsersRowAsSamplesArrive)
{
    MainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QApplication::setActiveWindow(&form);
    receive(30);
    QAccessibleInterface* grid = find(&form, QAccessible::Table, "samples");
    ASSERT_NE(grid, nullptr);
    SampleGrid* samples = dataForm()->MSFlexGrid1;
    samples->setFocus(Qt::TabFocusReason);
    QTest::keyClick(samples, Qt::Key_Down);
    QTest::keyClick(samples, Qt::Key_Down);
    struct Step {
        Qt::Key key;
        int column;
        const char* read;
    };
    for (const Step& s : {Step{Qt::Key_Left, 3, "m/s"}, Step{Qt::Key_Left, 2, "28v"}, Step{Qt::Key_Left, 1, "T28"},
                          Step{Qt::Key_Left, 0, "28"}, Step{Qt::Key_Left, 0, "28"}, Step{Qt::Key_Right, 1, "T28"},
                          Step{Qt::Key_Right, 2, "28v"}}) {
        QTest::keyClick(samples, s.key);
        EXPECT_EQ(samples->currentIndex(), samples->model()->index(2, s.column)) << s.read;
        EXPECT_EQ(grid->focusChild()->text(QAccessible::Name), s.read);
    }

    receive(3);
    EXPECT_EQ(samples->currentIndex(), samples->model()->index(5, 2));
    EXPECT_EQ(grid->focusChild()->text(QAccessible::Name), "28v");
    EXPECT_EQ(grid->tableInterface()->selectedRows(), QList<int>{5});
    QTest::keyClick(samples, Qt::Key_Up);
    EXPECT_EQ(grid->focusChild()->text(QAccessible::Name), "29v");

    // Emptied, the grid follows the newest sample again.
    dataForm()->Toolbar1_ButtonClick(QStringLiteral("new"));
    receive(2);
    EXPECT_EQ(samples->currentIndex(), samples->model()->index(0, 4));
}

#if !defined(_WIN32)
// CONNECT greys out once pressed: the focus goes to the port list beside it,
// not on to the next control in the Tab order.
TEST_F(Accessibility, ConnectingFromTheKeyboardLeavesTheFocusOnThePortList)
{
    MainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QApplication::setActiveWindow(&form);
    PseudoTerminal pty;
    ConnectForm* bar = connectForm();
    bar->Combo1->setEditText(QString::fromStdString(pty.path()));
    bar->btn_conn->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(bar->btn_conn->hasFocus());
    QTest::keyClick(bar->btn_conn, Qt::Key_Return);
    ASSERT_TRUE(MSComm1().PortOpen());
    EXPECT_FALSE(bar->btn_conn->isEnabled());
    EXPECT_TRUE(bar->Combo1->hasFocus()) << QApplication::focusWidget()->objectName().toStdString();
    bar->Combo1_Click();
}
#endif

// Closed, the graph window hands the focus back to the button that opens it
// (on Windows its hidden owner would otherwise take the activation).
TEST_F(Accessibility, ClosingTheGraphWindowGivesTheFocusBackToItsButton)
{
    MainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QApplication::setActiveWindow(&form);
    ShowForm* show = showForm();
    show->Image1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(show->Image1, Qt::Key_Return);
    GraphForm* graph = graphForm();
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(graph));
    graph->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(graph));
    graph->Picture1->setFocus(Qt::TabFocusReason);
    // Focus somewhere else in the main window meanwhile: the button still
    // takes it back.
    show->Picture1->setFocus(Qt::OtherFocusReason);
    graph->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(graph));

    graph->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &form; }, 2000));
    EXPECT_EQ(QApplication::focusWidget(), show->Image1);
}

TEST_F(Accessibility, DataLogSavesAndPrintsFromTheKeyboard)
{
    MainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QApplication::setActiveWindow(&form);
    receive(3);
    auto printer = std::make_shared<RecordingPrinter>();
    setPrinterFactory([printer] { return printer; });
    SampleGrid* samples = dataForm()->MSFlexGrid1;
    samples->setFocus(Qt::TabFocusReason);
    QTest::keyClick(samples, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(dialogs_->shown.size(), 1u);
    EXPECT_EQ(dialogs_->shown[0].kind, ScriptedDialogs::Shown::SaveDialog);
    EXPECT_EQ(dialogs_->shown[0].title, "text files (*.txt)|*.txt");
    QTest::keyClick(samples, Qt::Key_P, Qt::ControlModifier);
    EXPECT_FALSE(printer->ops.empty());
    // Not while the focus is elsewhere.
    const std::size_t ops = printer->ops.size();
    showForm()->Command1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(showForm()->Command1, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(printer->ops.size(), ops);
    setPrinterFactory(nullptr);

    // A tool bar button with Enter.
    QWidget* newButton = dataForm()->Toolbar1->widgetForAction(dataForm()->Toolbar1->actions().at(0));
    newButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(newButton, Qt::Key_Return);
    EXPECT_EQ(SampleCount, 0);
}

} // namespace
