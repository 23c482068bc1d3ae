#include "app/mainform.h"
#include "display/showform.h"
#include "graph/graphform.h"

#include "platform/draw/colour.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/qtbridge.h"
#include "store/store.h"
#include "support/scopedregional.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

TEST(MainForm, FixedSizeTitledWindowOnTheWorkspaceColour)
{
    {
        MainForm form;
        form.show();
        EXPECT_EQ(mainForm(), &form);
        EXPECT_EQ(form.windowTitle(), "Brevanti");
        EXPECT_EQ(form.size(), QSize(938, 640));
        EXPECT_EQ(form.minimumSize(), form.maximumSize()); // cannot be resized
        EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_EQ(form.palette().color(QPalette::Window), toQColor(SysAppWorkspace));
        form.resize(1200, 900);
        EXPECT_EQ(form.size(), QSize(938, 640));
    }
    EXPECT_EQ(mainForm(), nullptr);
}

// The program's own icon on its windows, for window managers that do not
// take it from the menu entry: the artwork's sizes, pixel for pixel.
TEST(MainForm, WindowsShowTheProgramsIcon)
{
    MainForm form;
    const QIcon icon = form.windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 32, 48, 256}) {
        const auto argb = QImage::Format_ARGB32_Premultiplied;
        const QImage shown = icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(argb);
        const QImage artwork = QImage(QStringLiteral(BREVANTI_ICON_DIR "/%1.png").arg(size)).convertToFormat(argb);
        ASSERT_FALSE(artwork.isNull()) << size;
        EXPECT_TRUE(shown == artwork) << size;
    }
    // Dialogs and the graph window too.
    EXPECT_EQ(QApplication::windowIcon().cacheKey(), icon.cacheKey());
}

// The graph window is a window of its own: not owned by the main window and
// not a tool window, either of which the window system keeps above the main
// window, over the live display. Closing the main window still closes it.
TEST(MainForm, GraphWindowIsNotKeptAboveTheMainWindow)
{
    restoreStartState();
    MainForm form;
    form.show();
    showForm()->Image1_Click();
    QPointer<GraphForm> graph = graphForm();
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(graph));
    EXPECT_EQ(graph->parentWidget(), nullptr);
    EXPECT_EQ(graph->windowType(), Qt::Window);
    ASSERT_NE(graph->windowHandle(), nullptr);
    EXPECT_EQ(graph->windowHandle()->transientParent(), nullptr);
    EXPECT_TRUE(form.close());
    QApplication::processEvents();
    EXPECT_TRUE(graph.isNull());
    restoreStartState();
}

class Unload : public testing::Test {
protected:
    void SetUp() override { restoreStartState(); }
    void TearDown() override
    {
        setDialogs(nullptr);
        restoreStartState();
    }

    void logSamples(int n)
    {
        for (int i = 0; i < n; ++i)
            appendSample(" 20\u00B0C 50%", std::string("m/s"), i, std::to_string(i), "2024-01-05\\13:45:10");
    }

    ScopedRegional point_{"."};
    ScriptedDialogs& dialogs_ = installScriptedDialogs();
    QTemporaryDir dir_;
};

TEST_F(Unload, EmptyStoreEndsWithoutAQuestion)
{
    MainForm form;
    form.show();
    EXPECT_TRUE(form.close());
    EXPECT_TRUE(dialogs_.shown.empty());
}

TEST_F(Unload, AnsweringNoAsksNothingMore)
{
    logSamples(3);
    dialogs_.answerNo();
    MainForm form;
    form.show();
    EXPECT_TRUE(form.close());
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].kind, ScriptedDialogs::Shown::Question);
    EXPECT_EQ(dialogs_.shown[0].text, "Do you want to save data?");
    EXPECT_EQ(dialogs_.shown[0].title, "Brevanti");
}

TEST_F(Unload, YesThenCancelWritesNothing)
{
    logSamples(3);
    dialogs_.answerYes().cancelFile();
    MainForm form;
    form.show();
    EXPECT_TRUE(form.close());
    ASSERT_EQ(dialogs_.shown.size(), 2u);
    EXPECT_EQ(dialogs_.shown[1].kind, ScriptedDialogs::Shown::SaveDialog);
    EXPECT_EQ(dialogs_.shown[1].text, "Save");
    EXPECT_EQ(dialogs_.shown[1].title, "text files (*.txt)|*.txt");
    EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files).isEmpty());
}

} // namespace
