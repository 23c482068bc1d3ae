#include "platform/dialogs.h"

#include <gtest/gtest.h>

namespace {

class Dialogs : public testing::Test {
protected:
    void TearDown() override { setDialogs(nullptr); }
};

TEST_F(Dialogs, ScriptedAnswersInOrderAndRecordsWhatWasShown)
{
    ScriptedDialogs& d = installScriptedDialogs();
    d.answerYes().answerNo().chooseFile("/tmp/a.txt").cancelFile();

    EXPECT_TRUE(dialogs().askYesNo("Please save data!"));
    EXPECT_FALSE(dialogs().askYesNo("Do you want to save data?"));
    EXPECT_EQ(dialogs().saveFileName("Save", "text files (*.txt)|*.txt"), "/tmp/a.txt");
    EXPECT_EQ(dialogs().saveFileName("Save", "csv files (*.csv)|*.csv"), "");
    dialogs().message("port error!");

    ASSERT_EQ(d.shown.size(), 5u);
    EXPECT_EQ(d.shown[0].kind, ScriptedDialogs::Shown::Question);
    EXPECT_EQ(d.shown[0].title, "Brevanti");
    EXPECT_EQ(d.shown[2].kind, ScriptedDialogs::Shown::SaveDialog);
    EXPECT_EQ(d.shown[2].text, "Save");
    EXPECT_EQ(d.shown[3].title, "csv files (*.csv)|*.csv");
    EXPECT_EQ(d.shown[4].kind, ScriptedDialogs::Shown::Message);
    EXPECT_EQ(d.shown[4].text, "port error!");
    EXPECT_EQ(d.shown[4].title, "Brevanti");
}

TEST_F(Dialogs, UnscriptedQuestionIsNoAndUnscriptedSaveIsCancelled)
{
    ScriptedDialogs& d = installScriptedDialogs();
    EXPECT_FALSE(dialogs().askYesNo("?"));
    EXPECT_TRUE(dialogs().saveFileName("Save", "x|*").isEmpty());
    EXPECT_EQ(d.shown.size(), 2u);
}

TEST_F(Dialogs, WhileOpenRunsDuringTheNextDialogOnly)
{
    ScriptedDialogs& d = installScriptedDialogs();
    int runs = 0;
    d.whileOpen([&] { ++runs; });
    dialogs().message("one");
    dialogs().message("two");
    EXPECT_EQ(runs, 1);
}

} // namespace
