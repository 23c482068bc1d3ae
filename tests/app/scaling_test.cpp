// The windows at a display scale above 100 % and on a screen smaller than the
// main window. CTest runs this program under QT_SCALE_FACTOR 1.5 and 2 (the
// way Windows' 150 % and 200 % reach Qt) and on an offscreen screen of
// 1100 x 600 (smallscreen.json); run otherwise, its tests skip.

#include "app/mainform.h"
#include "datalog/dataform.h"
#include "display/controls.h"
#include "graph/graph.h"
#include "graph/graphform.h"
#include "meter/connectform.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/pictures.h"
#include "store/store.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class Sharp : public testing::Test {
protected:
    void SetUp() override
    {
        ratio = qEnvironmentVariable("BREVANTI_TEST_RATIO").toDouble();
        if (ratio == 0)
            GTEST_SKIP() << "run by CTest with QT_SCALE_FACTOR and BREVANTI_TEST_RATIO";
        restoreStartState();
        installScriptedDialogs();
    }
    void TearDown() override
    {
        closeGraphWindow();
        setDialogs(nullptr);
        restoreStartState();
    }

    // Pixmaps, pictures and drawings the window shows, each with its ratio.
    void expectAtRatio(QWidget* window)
    {
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (!label->pixmap().isNull()) {
                EXPECT_EQ(label->pixmap().devicePixelRatio(), ratio) << label->objectName().toStdString();
            }
        }
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (auto* button = dynamic_cast<PictureButton*>(w)) {
                EXPECT_EQ(button->picture().devicePixelRatio(), ratio) << w->objectName().toStdString();
            }
            if (auto* button = qobject_cast<ConnectButton*>(w)) {
                EXPECT_EQ(button->picture().devicePixelRatio(), ratio) << "CONNECT";
            }
            if (auto* chart = dynamic_cast<ChartPicture*>(w)) {
                EXPECT_EQ(chart->drawing().devicePixelRatio(), ratio) << "chart";
                EXPECT_EQ(chart->drawing().width(), std::ceil(chart->innerSize().width() * ratio - 0.01)) << "chart";
            }
        }
    }

    double ratio = 0;
};

// No picture is drawn at 100 % and scaled up: each has the device pixels of
// the screen's ratio, so it is as sharp as the text beside it.
TEST_F(Sharp, EveryPictureHasTheScreensDevicePixels)
{
    ASSERT_DOUBLE_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), ratio);
    MainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    openGraphWindow();
    ASSERT_NE(graphForm(), nullptr);
    // Painted as the window system asks: every picture of a paint is made.
    EXPECT_EQ(form.grab().devicePixelRatio(), ratio);
    EXPECT_EQ(graphForm()->grab().devicePixelRatio(), ratio);

    const QHash<QString, QPixmap> pictures = drawnPictures();
    for (const char* name : {"ConnectForm/background", "ImageList1/1", "ShowForm.background", "ImageList1.1",
                             "ImageList2.2", "Image1.magnifier", "pointer.hand", "DataForm.background",
                             "imlToolbarIcons.save"})
        EXPECT_TRUE(pictures.contains(name)) << name;
    for (auto it = pictures.cbegin(); it != pictures.cend(); ++it)
        EXPECT_EQ(it->devicePixelRatio(), ratio) << it.key().toStdString();
    expectAtRatio(&form);
    expectAtRatio(graphForm());

    // The toolbar's icons have a pixmap of the screen's pixels.
    const int side = int(std::ceil(16 * ratio - 0.01));
    for (QAction* action : dataForm()->Toolbar1->actions()) {
        const QPixmap shown = action->icon().pixmap(QSize(16, 16), ratio);
        EXPECT_EQ(shown.size(), QSize(side, side)) << action->objectName().toStdString();
    }
}

// A window taller than the screen's work area (1100 x 600 here; a 1920 x 1080
// laptop at 175 % has about 1097 x 590) keeps its title bar inside it.
TEST(WorkArea, TheTitleBarStaysInsideAWorkAreaSmallerThanTheWindow)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    if (available.height() >= MainForm::ClientHeight)
        GTEST_SKIP() << "run by CTest on the small screen of smallscreen.json";
    restoreStartState();
    installScriptedDialogs();
    {
        MainForm form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        const QRect frame = form.frameGeometry();
        EXPECT_GT(frame.height(), available.height());
        EXPECT_EQ(frame.top(), available.top());
        // Still centred across, where it fits.
        EXPECT_LE(std::abs(frame.center().x() - available.center().x()), 1) << frame.left();
        // The graph window fits: centred.
        openGraphWindow();
        ASSERT_NE(graphForm(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(graphForm()));
        const QRect graph = graphForm()->frameGeometry();
        EXPECT_LE(std::abs(graph.center().y() - available.center().y()), 1) << graph.top();
        EXPECT_TRUE(available.contains(graph));
        closeGraphWindow();
    }
    setDialogs(nullptr);
    restoreStartState();
}

} // namespace
