#include "platform/ui/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProxyStyle>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include "support/userfolders.h"

#include <gtest/gtest.h>

#include <functional>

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

// Runs `with` on the modal dialog the program shows next, once it is up; the
// dialog must be closed by it. One it leaves open is closed after a while
// and fails the test, which would otherwise wait in the dialog for ever.
void onNextModal(std::function<void(QWidget*)> with)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, with] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            with(w);
            // Tied to the dialog: one that closed and went takes this along.
            QTimer::singleShot(10000, w, [w] {
                if (!w->isVisible())
                    return;
                ADD_FAILURE() << "the dialog " << w->metaObject()->className() << " was left open";
                if (auto* dialog = qobject_cast<QDialog*>(w))
                    dialog->reject();
                else
                    w->close();
            });
        }
    });
    timer->start();
}

// Types `name` into the file dialog's name field in `folder`, as a user does.
// (QFileDialog::selectFile leaves the field alone while it has the focus,
// which it has once the dialog is active: the dialog would then be left
// with no name, and Save would only open the folder.)
void typeFileName(QFileDialog* dialog, const QString& folder, const QString& name)
{
    dialog->setDirectory(folder);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    field->setText(name);
}

// A desktop style that, like several platform themes, puts icons on the
// standard buttons of dialogs.
class IconButtonsStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

TEST_F(Dialogs, MessageBoxesShowNoIconAlsoNoneOnTheirButtons)
{
    QApplication::setStyle(new IconButtonsStyle);
    QtDialogs qt;
    for (bool question : {false, true}) {
        int buttons = 0, withIcon = 0;
        QMessageBox::Icon icon = QMessageBox::Information;
        bool pixmap = true;
        onNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            icon = box->icon();
            pixmap = !box->iconPixmap().isNull();
            for (QAbstractButton* b : box->buttons()) {
                ++buttons;
                withIcon += b->icon().isNull() ? 0 : 1;
            }
            box->done(0);
        });
        if (question)
            qt.askYesNo("Do you want to save data?", ProgramTitle);
        else
            qt.message("port error!", ProgramTitle);
        EXPECT_EQ(buttons, question ? 2 : 1);
        EXPECT_EQ(withIcon, 0) << question;
        EXPECT_EQ(icon, QMessageBox::NoIcon);
        EXPECT_FALSE(pixmap);
    }
    QApplication::setStyle(QStringLiteral("Fusion"));
}

// The program keeps no settings between runs: Qt's file dialog must not leave
// its last folder and history in the user's QtProject settings, and settings
// that other programs left there stay as they were.
TEST_F(Dialogs, SaveDialogLeavesNoSettingsBehind)
{
    QStandardPaths::setTestModeEnabled(true);
    const QString configDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString file = configDir + QStringLiteral("/QtProject.conf");
    QFile::remove(file);
    QTemporaryDir target;
    QtDialogs qt;
    // The dialog writes its settings when it goes, whether a name was chosen
    // or not; cancelling it does not depend on how fast it reads the folder.
    auto save = [&](const QString& name) {
        onNextModal([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            dialog->selectFile(target.filePath(name));
            dialog->reject();
        });
        return qt.saveFileName("Save", "text files (*.txt)|*.txt");
    };

    EXPECT_EQ(save("a.txt"), QString());
    EXPECT_FALSE(QFile::exists(file));

    {
        QSettings other(QSettings::UserScope, QStringLiteral("QtProject"));
        other.setValue(QStringLiteral("Other/key"), 7);
        other.setValue(QStringLiteral("FileDialog/lastVisited"), QStringLiteral("file:///elsewhere"));
    }
    EXPECT_EQ(save("b.txt"), QString());
    {
        QSettings after(QSettings::UserScope, QStringLiteral("QtProject"));
        EXPECT_EQ(after.allKeys(), QStringList({"FileDialog/lastVisited", "Other/key"}));
        EXPECT_EQ(after.value("Other/key").toInt(), 7);
        EXPECT_EQ(after.value("FileDialog/lastVisited").toString(), "file:///elsewhere");
    }
    QFile::remove(file);
    QStandardPaths::setTestModeEnabled(false);
}

// A filter of several entries: the types in order, the first chosen at
// first; the type left chosen is told, and a name typed without an ending
// gets the chosen type's.
TEST_F(Dialogs, SaveDialogOffersEveryTypeOfTheFilterFirstFirst)
{
    // A home of the test's own: the first dialog opens in its documents.
    ScopedUserFolders user;
    QTemporaryDir target;
    // The dialog's settings go to a folder of this test's own, away from
    // those SaveDialogLeavesNoSettingsBehind watches in another process.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QtDialogs qt;
    struct Case {
        const char* typed;
        int choose; // -1: leave the first
        const char* chosen;
        int type;
    };
    for (const Case& c : {Case{"log", -1, "log.csv", 0}, Case{"book", 1, "book.xlsx", 1},
                          Case{"named.xlsx", -1, "named.xlsx", 0}}) {
        SCOPED_TRACE(c.typed);
        QStringList offered;
        onNextModal([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            offered = dialog->nameFilters();
            if (c.choose >= 0) {
                // As the user picks it from the list of types.
                dialog->selectNameFilter(dialog->nameFilters().at(c.choose));
            }
            typeFileName(dialog, target.path(), QString::fromLatin1(c.typed));
            static_cast<QDialog*>(dialog)->accept(); // Save, as a click does
        });
        int type = -1;
        const QString file = qt.saveFileName("Save", "csv files (*.csv)|*.csv|Excel workbook (*.xlsx)|*.xlsx", &type);
        EXPECT_EQ(offered, QStringList({"csv files (*.csv)", "Excel workbook (*.xlsx)"}));
        EXPECT_EQ(file.toStdString(), target.filePath(c.chosen).toStdString());
        EXPECT_EQ(type, c.type);
    }
}

TEST_F(Dialogs, ScriptedSaveDialogTellsTheChosenType)
{
    ScriptedDialogs& d = installScriptedDialogs();
    d.chooseFile("/tmp/a.xlsx", 1).chooseFile("/tmp/b.csv").cancelFile();
    const QString filter = "csv files (*.csv)|*.csv|Excel workbook (*.xlsx)|*.xlsx";
    int type = -1;
    EXPECT_EQ(dialogs().saveFileName("Save", filter, &type), "/tmp/a.xlsx");
    EXPECT_EQ(type, 1);
    EXPECT_EQ(dialogs().saveFileName("Save", filter, &type), "/tmp/b.csv");
    EXPECT_EQ(type, 0);
    EXPECT_EQ(dialogs().saveFileName("Save", filter, &type), "");
    EXPECT_EQ(d.shown[0].title, filter);
}

// Where save dialogs open, in a home of the test's own.
class SaveFolders : public testing::Test {
protected:
    void TearDown() override { setDialogs(nullptr); }
    QString folder(const QString& name) { return user_.folder(name); }

    ScopedUserFolders user_;
    const QString documents = user_.documents;
};

TEST_F(SaveFolders, FirstSaveOpensInTheDocumentsFolderThenWhereTheLastFileWent)
{
    ScriptedDialogs& d = installScriptedDialogs();
    const QString reports = folder("reports");
    d.chooseFile(reports + "/a.txt").cancelFile().chooseFile(folder("csv") + "/b.csv").chooseFile("");
    dialogs().saveFileName("Save", "text files (*.txt)|*.txt");
    dialogs().saveFileName("Save", "text files (*.txt)|*.txt");
    dialogs().saveFileName("Save", "csv files (*.csv)|*.csv");
    dialogs().saveFileName("Save", "text files (*.txt)|*.txt");

    ASSERT_EQ(d.shown.size(), 4u);
    EXPECT_EQ(d.shown[0].folder.toStdString(), documents.toStdString());
    EXPECT_EQ(d.shown[1].folder.toStdString(), reports.toStdString());
    EXPECT_EQ(d.shown[2].folder.toStdString(), reports.toStdString()); // a cancelled dialog changes nothing
    EXPECT_EQ(d.shown[3].folder.toStdString(), folder("csv").toStdString());
}

// A folder that is gone is not offered: the next one in line is.
TEST_F(SaveFolders, AFolderThatIsGoneGivesWayToTheNextInLine)
{
    ScriptedDialogs& d = installScriptedDialogs();
    const QString gone = folder("gone");
    d.chooseFile(gone + "/a.txt");
    dialogs().saveFileName("Save", "x|*");
    QDir(gone).removeRecursively();
    dialogs().saveFileName("Save", "x|*");
    QDir(documents).removeRecursively();
    dialogs().saveFileName("Save", "x|*");

    ASSERT_EQ(d.shown.size(), 3u);
    EXPECT_EQ(d.shown[1].folder.toStdString(), documents.toStdString());
    EXPECT_EQ(d.shown[2].folder.toStdString(), QDir::homePath().toStdString());
    EXPECT_EQ(QDir::homePath().toStdString(), folder("home").toStdString());
}

// Qt's own dialog opens where the program says, and a file chosen in it moves
// the next dialog there.
TEST_F(SaveFolders, TheFileDialogOpensThere)
{
    QtDialogs qt;
    const QString chosen = folder("chosen") + "/report.txt";
    QString opened[2];
    for (int k = 0; k < 2; ++k) {
        onNextModal([&, k](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            opened[k] = dialog->directory().absolutePath();
            typeFileName(dialog, folder("chosen"), "report.txt");
            static_cast<QDialog*>(dialog)->accept(); // Save, as a click does
        });
        EXPECT_EQ(qt.saveFileName("Save", "text files (*.txt)|*.txt"), chosen);
    }
    EXPECT_EQ(opened[0].toStdString(), documents.toStdString());
    EXPECT_EQ(opened[1].toStdString(), folder("chosen").toStdString());
}

} // namespace
