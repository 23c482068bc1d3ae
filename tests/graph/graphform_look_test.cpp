// The graph window as the program links it, with the other windows as they
// stand, looked at as pixels and on paper. With BREVANTI_SHOT_DIR set the
// picture and the printed sheet are kept there (graphform.png,
// graphreport.pdf).

#include "graph/graph.h"
#include "graph/graphform.h"

#include "graphstate.h"
#include "platform/print/qtprinter.h"
#include "platform/ui/dialogs.h"
#include "platform/print/printer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

TEST(GraphFormLook, PageOfSamplesWithTheHoverBoxesShown)
{
    GraphState state;
    // 160 samples: the page is 101..160, a slow wave of about +-30 on scale 40.
    GraphState::fill(160, [](int n) { return 30 * std::sin(n / 9.0); });
    GraphState::lastPage();
    openGraphWindow();
    GraphForm* f = graphForm();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
    QApplication::processEvents();

    // Pointer over slot 20 (sample 120), low in the chart.
    const QPointF at(140, 300);
    QMouseEvent move(QEvent::MouseMove, at, f->Picture1->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(f->Picture1, &move);
    QApplication::processEvents();
    EXPECT_EQ(f->Label2->text(), "120m/s");

    const QImage shot = f->grab().toImage();
    if (const char* dir = std::getenv("BREVANTI_SHOT_DIR")) {
        EXPECT_TRUE(shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("graphform.png"))));
    }

    const QPoint chart = f->Picture1->pos();
    EXPECT_EQ(shot.size(), QSize(812, 562));
    EXPECT_EQ(shot.pixelColor(140, 20), QColor(192, 192, 192)); // the window's silver between list and buttons
    EXPECT_EQ(shot.pixelColor(chart + QPoint(3, 100)), QColor(224, 224, 224)); // the chart's light grey
    EXPECT_EQ(shot.pixelColor(chart + QPoint(1, 247)), QColor(0, 0, 0));       // zero axis under a gap of the grid
    EXPECT_EQ(shot.pixelColor(chart + QPoint(7, 492)), QColor(192, 192, 192));  // first tick
    // Every point of the page is a red dot where the chart placed it.
    for (int i = 1; i <= PageLength; ++i)
        EXPECT_EQ(shot.pixelColor(chart + QPoint(PlotPoints[i].x, PlotPoints[i].y)), QColor(255, 0, 0)) << i;
    // The value box is opaque white-on-window colour beside the pointer.
    EXPECT_EQ(shot.pixelColor(chart + f->Label2->pos() + QPoint(f->Label2->width() - 3, 3)), QColor(255, 255, 255));

    closeGraphWindow();
    EXPECT_FALSE(graphWindowVisible());
}

TEST(GraphFormLook, PrintWritesTheGraphReportAsOneLandscapeSheet)
{
    GraphState state;
    GraphState::fill(160, [](int n) { return 30 * std::sin(n / 9.0); });
    GraphState::lastPage();
    QTemporaryDir temp;
    const char* dir = std::getenv("BREVANTI_SHOT_DIR");
    const QString path = QDir(dir ? QString::fromLocal8Bit(dir) : temp.path()).filePath(QStringLiteral("graphreport.pdf"));
    QFile::remove(path);
    setPrinterFactory([path] { return std::make_shared<QtPrinter>(path); });
    ScriptedDialogs& dialogs = installScriptedDialogs();

    openGraphWindow();
    GraphForm* f = graphForm();
    ASSERT_NE(f, nullptr);
    QTest::mouseClick(f->Command1, Qt::LeftButton);
    closeGraphWindow();
    setPrinterFactory(nullptr);

    EXPECT_TRUE(dialogs.shown.empty());
    setDialogs(nullptr);
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    EXPECT_EQ(bytes.count("/Type /Page\n"), 1);
    EXPECT_TRUE(bytes.contains("/MediaBox [0 0 842.000000 595.000000]")) << "A4 landscape";
}

} // namespace
