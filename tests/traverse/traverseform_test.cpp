#include "traverse/traverseform.h"

#include "app/mainform.h"
#include "datalog/dataform.h"
#include "platform/registry/memoryregistry.h"
#include "platform/ui/dialogs.h"
#include "registry/cdoreg.h"
#include "datalog/samplegrid.h"
#include "store/store.h"
#include "support/scopedregional.h"
#include "traverse/traverse.h"
#include "traverse/traversekeeper.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLineEdit>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

MeterReading velocity(std::int32_t no, double value, const char* unit = "m/s")
{
    return {no, value, std::string("VEL"), std::string(unit), " 20°C 50%"};
}

class TraverseWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        restoreStartState();
        auto d = std::make_unique<ScriptedDialogs>();
        dialogs_ = d.get();
        setDialogs(std::move(d));
        // A rectangular duct of 600 × 400 mm, a dwell of 5 s.
        CDoReg reg(registry_);
        TraverseSetup s;
        s.label = "AHU-1 supply";
        ASSERT_TRUE(saveTraverseSetup(reg, s));
    }
    void TearDown() override
    {
        closeTraverseWindow();
        endRunTraverses(false);
        setDialogs(nullptr);
        restoreStartState();
    }

    std::unique_ptr<TraverseForm> open()
    {
        auto form = std::make_unique<TraverseForm>(registry_);
        form->clock = [this] { return now_; };
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QApplication::setActiveWindow(form.get());
        return form;
    }

    // One point: Space on the window, three readings, the dwell's end.
    void takePoint(TraverseForm& form, double value)
    {
        form.takeButton->setFocus();
        QTest::keyClick(form.takeButton, Qt::Key_Space);
        ASSERT_TRUE(form.capture().dwelling());
        for (int i = 0; i < 3; ++i) {
            now_ += 1;
            form.meterReading(velocity(++sample_, value));
        }
        now_ += 2.5;
        form.tick();
        ASSERT_FALSE(form.capture().dwelling());
    }

    MemoryRegistry registry_;
    ScriptedDialogs* dialogs_ = nullptr;
    double now_ = 1000;
    std::int32_t sample_ = 0;
    ScopedRegional regional_{"."};
};

TEST_F(TraverseWindow, OpensWithTheRememberedSetUpAndItsFirstPoint)
{
    auto form = open();
    EXPECT_EQ(form->labelEdit->text(), "AHU-1 supply");
    EXPECT_EQ(form->widthBox->value(), 600);
    ASSERT_EQ(form->layout().points.size(), 25u);
    // 0.074 × 400 = 29.6 mm.
    EXPECT_EQ(form->nextLabel->text(), "Point 1 of 25, line 1, 30 mm from the wall");
    EXPECT_EQ(form->areaLabel->text(), "Area 0.24 m² (2.583 ft²), 25 points");
    EXPECT_EQ(form->pointsTable->rowCount(), 25);
    EXPECT_EQ(form->pointsTable->item(6, 2)->text(), "115"); // 0.288 × 400
    EXPECT_EQ(form->resultsLabel->text(), "Points: 0 of 25 taken");
    // What a screen reader hears of the picture.
    QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(form->picture);
    EXPECT_EQ(picture->text(QAccessible::Name), "cross-section");
    EXPECT_EQ(picture->text(QAccessible::Description), "25 points. Point 1 of 25, line 1, 30 mm from the wall.");
}

TEST_F(TraverseWindow, PointsTakenFromTheKeyboardUpdateTheTableAndResults)
{
    auto form = open();
    takePoint(*form, 4);
    EXPECT_EQ(form->capture().points()[0].samples, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(form->pointsTable->item(0, 3)->text(), "4");
    EXPECT_EQ(form->pointsTable->item(0, 8)->text(), "taken");
    EXPECT_EQ(form->nextLabel->text(), "Point 2 of 25, line 1, 115 mm from the wall");
    EXPECT_EQ(form->messageLabel->text(), "Point 1 taken.");
    EXPECT_EQ(form->pointsTable->horizontalHeaderItem(3)->text(), "Mean (m/s)");
    takePoint(*form, 6);
    // (4 + 6) / 2 = 5 m/s over 0.24 m²: 1.2 m³/s.
    const QString results = form->resultsLabel->text();
    EXPECT_TRUE(results.contains("Average velocity: 5 m/s")) << results.toStdString();
    EXPECT_TRUE(results.contains("Flow: 1.2 m³/s · 4320 m³/h · 1200 L/s · 2543 CFM")) << results.toStdString();
    // What a screen reader hears of them.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form->resultsLabel)->text(QAccessible::Description), results);

    // The heat map over the picture, drawn on request.
    form->heatMapCheck->setChecked(true);
    EXPECT_FALSE(form->picture->grab().isNull());

    // Only the flow units chosen show.
    form->flowUnitChecks[0]->setChecked(false);
    form->flowUnitChecks[1]->setChecked(false);
    EXPECT_TRUE(form->resultsLabel->text().contains("Flow: 1200 L/s · 2543 CFM"));

    // Enter with the focus on the points' table takes the next point too.
    form->pointsTable->setFocus();
    QTest::keyClick(form->pointsTable, Qt::Key_Return);
    EXPECT_TRUE(form->capture().dwelling());
    EXPECT_TRUE(form->cancelButton->isEnabled());
    QTest::mouseClick(form->cancelButton, Qt::LeftButton);
    EXPECT_FALSE(form->capture().dwelling());
    EXPECT_EQ(form->capture().current(), 2);

    // Enter on another row: that point becomes the next one and is taken.
    form->pointsTable->setCurrentCell(5, 0);
    QTest::keyClick(form->pointsTable, Qt::Key_Return);
    EXPECT_EQ(form->capture().current(), 5);
    EXPECT_TRUE(form->capture().dwelling());
    EXPECT_EQ(form->nextLabel->text(), "Point 6 of 25, line 2, 30 mm from the wall");
}

TEST_F(TraverseWindow, AFlowReadingMidDwellStopsItWithAMessage)
{
    auto form = open();
    QTest::mouseClick(form->takeButton, Qt::LeftButton);
    form->meterReading(velocity(1, 4));
    form->meterReading({2, 12, std::string("FLOW"), std::string("CMM"), " 20°C 50%"});
    EXPECT_FALSE(form->capture().dwelling());
    EXPECT_EQ(form->messageLabel->text(),
              "Point 1 was not taken: the meter sent a flow (FLOW) reading. Only velocity readings count: "
              "set the meter to velocity (VEL) and take the point again.");
    EXPECT_EQ(form->pointsTable->item(0, 8)->text(), "");
    EXPECT_TRUE(form->takeButton->isEnabled());
}

TEST_F(TraverseWindow, AnUnsteadyPointIsOfferedForARedo)
{
    auto form = open();
    QTest::mouseClick(form->takeButton, Qt::LeftButton);
    for (double v : {4.0, 6.0, 4.0, 6.0}) // spread 23 %
        form->meterReading(velocity(++sample_, v));
    now_ += 6;
    form->tick();
    EXPECT_EQ(form->messageLabel->text(),
              "Point 1 is unsteady: its readings spread 23 % about their mean (limit 10 %). Redo it?");
    EXPECT_EQ(form->pointsTable->item(0, 8)->text(), "unsteady");
    EXPECT_EQ(QApplication::focusWidget(), form->redoButton);
    QTest::keyClick(form->redoButton, Qt::Key_Return);
    EXPECT_EQ(form->capture().current(), 0);
}

TEST_F(TraverseWindow, SkipRedoAndTheMeterLost)
{
    auto form = open();
    QTest::mouseClick(form->skipButton, Qt::LeftButton);
    EXPECT_EQ(form->pointsTable->item(0, 8)->text(), "skipped");
    takePoint(*form, 5);
    EXPECT_TRUE(form->resultsLabel->text().startsWith("Points: 1 of 25 taken, 1 skipped"));
    ASSERT_TRUE(form->redoButton->isEnabled());
    QTest::mouseClick(form->redoButton, Qt::LeftButton);
    EXPECT_EQ(form->capture().current(), 1);

    QTest::mouseClick(form->takeButton, Qt::LeftButton);
    form->meterReading(velocity(50, 5));
    traverseMeterLost(); // nothing: the window under test is not the program's
    form->meterLost();
    EXPECT_EQ(form->messageLabel->text(),
              "Point 2 was not taken: the meter is no longer connected. Every finished point is kept.");
    EXPECT_EQ(form->capture().points()[1].state, PointState::Taken); // its earlier result stays
}

TEST_F(TraverseWindow, ANewSetUpIsRememberedAndABadOneRefused)
{
    auto form = open();
    form->shapeBox->setCurrentIndex(int(Shape::Round));
    EXPECT_FALSE(form->widthBox->isEnabled());
    EXPECT_TRUE(form->diameterBox->isEnabled());
    form->diameterBox->setValue(300);
    form->pointsPerDiameterBox->setCurrentText("7");
    form->pointsPerDiameterBox->setCurrentIndex(form->pointsPerDiameterBox->findText("10"));
    form->diametersBox->setCurrentIndex(1);
    QTest::mouseClick(form->startButton, Qt::LeftButton);
    EXPECT_EQ(form->layout().points.size(), 30u);
    EXPECT_EQ(form->nextLabel->text(), "Point 1 of 30, line 1, 6 mm from the wall"); // 0.019 × 300

    // A method the shape does not take: the traverse under way stays.
    form->methodBox->setCurrentIndex(int(Method::FaceGrid));
    QTest::mouseClick(form->startButton, Qt::LeftButton);
    EXPECT_EQ(form->messageLabel->text(), "A round duct is traversed by the log-Tchebycheff or the equal-area rule.");
    EXPECT_EQ(form->layout().points.size(), 30u);

    // The sound is kept as soon as it is chosen.
    EXPECT_FALSE(form->soundCheck->isChecked());
    form->soundCheck->setChecked(true);

    form.reset();
    auto again = open();
    EXPECT_EQ(again->shapeBox->currentIndex(), int(Shape::Round));
    EXPECT_EQ(again->layout().points.size(), 30u);
    EXPECT_TRUE(again->soundCheck->isChecked());
}

TEST_F(TraverseWindow, EveryControlIsNamed)
{
    auto form = open();
    int checked = 0;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (w->focusPolicy() == Qt::NoFocus || !w->isVisible() || w->parentWidget() == nullptr)
            continue;
        // The parts Qt makes inside a control (a spin box's line edit) are named by it.
        if (w->parentWidget()->inherits("QAbstractSpinBox") || w->parentWidget()->inherits("QComboBox")
            || w->parentWidget()->inherits("QAbstractScrollArea") || w->inherits("QScrollBar")
            || w->parentWidget()->inherits("QTableView"))
            continue;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(iface, nullptr);
        ++checked;
        EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty()) << w->metaObject()->className() << " "
                                                               << w->objectName().toStdString();
    }
    EXPECT_GE(checked, 30); // 20 set-up fields, 5 buttons, 4 checks, the table
}

TEST_F(TraverseWindow, OpenedFromTheDataLogsButtonAndCtrlT)
{
    MainForm main;
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QToolButton* button = dataForm()->traverseButton;
    EXPECT_EQ(button->toolTip(), "traverse");
    // In the light-blue strip at the top of the data log, clear of the toolbar.
    EXPECT_EQ(button->geometry(), QRect(DataForm::PanelWidth - 26, 1, 22, 20));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_NE(traverseForm(), nullptr);
    EXPECT_TRUE(traverseForm()->isVisible());
    EXPECT_EQ(traverseForm()->windowTitle(), "Traverse");
    closeTraverseWindow();
    ASSERT_EQ(traverseForm(), nullptr);

    QApplication::setActiveWindow(&main);
    dataForm()->MSFlexGrid1->setFocus();
    QTest::keyClick(&main, Qt::Key_T, Qt::ControlModifier);
    ASSERT_NE(traverseForm(), nullptr);
    EXPECT_TRUE(traverseForm()->isVisible());
}

} // namespace

namespace {

TEST_F(TraverseWindow, TheRunsTraversesAreListedReopenedAndRemoved)
{
    auto form = open();
    EXPECT_EQ(form->traverseList->count(), 0);
    EXPECT_FALSE(form->printTraverseButton->isEnabled());
    takePoint(*form, 4);
    takePoint(*form, 6);
    // It joined the list with its first point.
    ASSERT_EQ(form->traverseList->count(), 1);
    EXPECT_TRUE(form->traverseList->item(0)->text().endsWith("AHU-1 supply: 2 of 25 points, 5 m/s (unfinished)"))
        << form->traverseList->item(0)->text().toStdString();

    // Another duct: a new traverse, listed once its first point is taken.
    form->labelEdit->setText("AHU-2 return");
    form->widthBox->setValue(1000);
    ASSERT_TRUE(form->startTraverse());
    EXPECT_EQ(form->traverseList->count(), 1);
    takePoint(*form, 3);
    ASSERT_EQ(form->traverseList->count(), 2);
    EXPECT_EQ(form->traverseList->currentRow(), 1);
    EXPECT_EQ(runTraverses().traverses[1].points[0].samples, (std::vector<std::int32_t>{7, 8, 9}));

    // Enter on the first reopens it at its next point, and takes nothing.
    form->traverseList->setFocus();
    form->traverseList->setCurrentRow(0);
    QTest::keyClick(form->traverseList, Qt::Key_Return);
    EXPECT_FALSE(form->capture().dwelling());
    EXPECT_EQ(form->labelEdit->text(), "AHU-1 supply");
    EXPECT_EQ(form->widthBox->value(), 600);
    EXPECT_EQ(form->capture().current(), 2);
    EXPECT_EQ(form->capture().points()[1].stats.mean, 6);
    EXPECT_EQ(form->pointsTable->item(1, 3)->text(), "6");
    EXPECT_TRUE(form->resultsLabel->text().contains("Average velocity: 5 m/s"));
    // Taken on, it is the same traverse in the list.
    takePoint(*form, 5);
    ASSERT_EQ(form->traverseList->count(), 2);
    EXPECT_EQ(runTraverses().traverses[0].done(), 3);

    // Closed and opened again, the window shows the one it showed.
    form.reset();
    form = open();
    EXPECT_EQ(form->labelEdit->text(), "AHU-1 supply");
    EXPECT_EQ(form->capture().current(), 3);

    // Removing asks first.
    form->traverseList->setCurrentRow(1);
    dialogs_->answerNo();
    QTest::mouseClick(form->removeButton, Qt::LeftButton);
    EXPECT_EQ(form->traverseList->count(), 2);
    ASSERT_FALSE(dialogs_->shown.empty());
    EXPECT_TRUE(dialogs_->shown.back().text.startsWith("Remove the traverse "));
    dialogs_->answerYes();
    QTest::mouseClick(form->removeButton, Qt::LeftButton);
    ASSERT_EQ(form->traverseList->count(), 1);
    EXPECT_TRUE(form->traverseList->item(0)->text().contains("AHU-1 supply"));
    EXPECT_EQ(form->capture().current(), 3); // the one shown stays

    // The one shown removed: a fresh one from the same set-up takes its place.
    dialogs_->answerYes();
    EXPECT_TRUE(form->removeTraverse(0));
    EXPECT_EQ(form->traverseList->count(), 0);
    EXPECT_EQ(form->capture().current(), 0);
    EXPECT_EQ(runTraverses().open, -1);
    EXPECT_FALSE(form->reopenButton->isEnabled());
}

TEST_F(TraverseWindow, EveryPointIsKeptBesideTheJournal)
{
    namespace fs = std::filesystem;
    std::random_device r;
    const fs::path folder = fs::temp_directory_path() / ("brevanti-traverse-window-" + std::to_string(r()));
    fs::create_directories(folder);
    const std::string journal = (folder / "journal-20261214-190000-42-0.brj").string();
    startRunTraverses(journal);
    auto form = open();
    takePoint(*form, 4);
    form->skip();
    runTraverseKeeper()->settle();
    std::optional<KeptTraverses> kept = readTraverseFileAt(traverseFileFor(journal));
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->traverses.size(), 1u);
    const KeptTraverse& t = kept->traverses[0];
    EXPECT_EQ(t.setup.label, "AHU-1 supply");
    EXPECT_EQ(t.points[0].samples, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(t.points[1].state, PointState::Skipped);
    EXPECT_EQ(t.unit, VelocityUnit::MetresPerSecond);
    EXPECT_EQ(nextPointOf(t), 2);
    endRunTraverses(true);
    EXPECT_FALSE(fs::exists(traverseFileFor(journal)));
    fs::remove_all(folder);
}

} // namespace

namespace {

// A technician whose eyes are on the probe presses Space point after point:
// the focus stays where the first Space found it, never on Skip.
TEST_F(TraverseWindow, SpaceAfterSpaceTakesPointAfterPoint)
{
    auto form = open();
    form->takeButton->setFocus();
    for (int point = 0; point < 3; ++point) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        ASSERT_TRUE(form->capture().dwelling()) << point;
        EXPECT_EQ(QApplication::focusWidget(), form->takeButton);
        for (int i = 0; i < 3; ++i) {
            now_ += 1;
            form->meterReading(velocity(++sample_, 4));
        }
        now_ += 2.5;
        form->tick();
    }
    EXPECT_EQ(form->capture().current(), 3);
    for (int point = 0; point < 3; ++point)
        EXPECT_EQ(form->capture().points()[std::size_t(point)].state, PointState::Taken);
}

} // namespace
