#include "app/mainform.h"

#include "platform/colour.h"
#include "platform/qtbridge.h"

#include <QApplication>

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
        EXPECT_TRUE(form.close());
    }
    EXPECT_EQ(mainForm(), nullptr);
}

} // namespace
