#pragma once

// A connection bar in a shown parent, scripted dialogs, a clean store, and
// ways to bring the link to each of its states over a pseudo-terminal.

#include "meter/connectform.h"
#include "meter/mscomm.h"
#include "meter/pseudoterminal.h"
#include "platform/ui/dialogs.h"
#include "store/store.h"
#include "support/scopedregional.h"

#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

class LinkFixture : public testing::Test {
protected:
    void SetUp() override
    {
        restoreStartState();
        dialogs_ = &installScriptedDialogs();
        parent_ = std::make_unique<QWidget>();
        parent_->resize(938, 640);
        form = new ConnectForm(parent_.get());
        parent_->show();
    }

    void TearDown() override
    {
        MSComm1().setPortOpen(false);
        MSComm1().setRThreshold(0);
        parent_.reset();
        setDialogs(nullptr);
        restoreStartState();
    }

    ScriptedDialogs& dialogs() { return *dialogs_; }

    bool offlineShown() const { return !form->Label1[0]->isHidden() && form->Label1[1]->isHidden(); }
    bool onlineShown() const { return form->Label1[0]->isHidden() && !form->Label1[1]->isHidden(); }
    bool lampsShow(int picture) const
    {
        const qint64 key = linkLampPicture(picture).cacheKey();
        for (QLabel* lamp : form->Image3)
            if (lamp->pixmap().cacheKey() != key)
                return false;
        return true;
    }

    // The states of the connection bar's table.
    void expectDisconnected() const
    {
        EXPECT_FALSE(MSComm1().PortOpen());
        EXPECT_EQ(MSComm1().RThreshold(), 0);
        EXPECT_FALSE(form->Timer1->isActive());
        EXPECT_TRUE(form->btn_conn->isEnabled());
        EXPECT_TRUE(form->btn_connTimer->isActive());
        EXPECT_TRUE(offlineShown());
        EXPECT_TRUE(lampsShow(1));
    }
    void expectWaiting() const
    {
        EXPECT_TRUE(MSComm1().PortOpen());
        EXPECT_EQ(MSComm1().RThreshold(), 0);
        EXPECT_TRUE(form->Timer1->isActive());
        EXPECT_FALSE(form->btn_conn->isEnabled());
        EXPECT_FALSE(form->btn_connTimer->isActive());
        EXPECT_EQ(form->btn_conn->picture().cacheKey(), connButtonPicture(1).cacheKey());
    }
    void expectOnline() const
    {
        EXPECT_TRUE(MSComm1().PortOpen());
        EXPECT_EQ(MSComm1().RThreshold(), 13);
        EXPECT_FALSE(form->Timer1->isActive());
        EXPECT_FALSE(form->btn_conn->isEnabled());
        EXPECT_FALSE(form->btn_connTimer->isActive());
        EXPECT_EQ(form->btn_conn->picture().cacheKey(), connButtonPicture(1).cacheKey());
        EXPECT_TRUE(onlineShown());
        EXPECT_TRUE(lampsShow(2));
    }

    // Types the path into the port list and clicks the button.
    void clickConnect(const std::string& path)
    {
        form->Combo1->setEditText(QString::fromStdString(path));
        QTest::mouseClick(form->btn_conn, Qt::LeftButton);
    }
    // Connects and waits for the first quiet tick.
    void goOnline(const PseudoTerminal& pty)
    {
        clickConnect(pty.path());
        ASSERT_TRUE(MSComm1().PortOpen());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Timer1->isActive(); }, 5000));
        ASSERT_TRUE(onlineShown());
    }

    ScopedRegional regional_{".", "2024-01-05", "13:45:10"};
    ConnectForm* form = nullptr;

private:
    ScriptedDialogs* dialogs_ = nullptr;
    std::unique_ptr<QWidget> parent_;
};
