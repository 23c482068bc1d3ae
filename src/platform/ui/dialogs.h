#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

inline const QString ProgramTitle = QStringLiteral("Brevanti");

// Every modal thing the program shows goes through here, so tests answer them
// from a script and never block on a window.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A message with an OK button and no icon.
    virtual void message(const QString& text, const QString& title = ProgramTitle) = 0;
    // A question with Yes and No and no icon; true for Yes.
    virtual bool askYesNo(const QString& text, const QString& title = ProgramTitle) = 0;
    // The save dialog. `filter` is "description|pattern", e.g.
    // "text files (*.txt)|*.txt", or several such entries one after the
    // other ("csv files (*.csv)|*.csv|Excel workbook (*.xlsx)|*.xlsx"), the
    // first being the type the dialog starts with. Returns the chosen full
    // path, or an empty text when the user cancelled; `type`, when given,
    // is set to the entry the user left chosen (0 for the first).
    // It opens in saveFolder().
    QString saveFileName(const QString& title, const QString& filter, int* type = nullptr);

    // The folder the next save dialog opens in: that of the last file chosen
    // in one (these dialogs live as long as the run), else the user's
    // documents folder, else the home folder.
    QString saveFolder() const;

protected:
    // Shows the save dialog opened in `folder`.
    virtual QString askSaveFileName(const QString& title, const QString& filter, const QString& folder,
                                    int* type) = 0;

private:
    QString lastSaveFolder_;
};

Dialogs& dialogs();
// Installs new dialogs; nullptr restores the Qt ones.
void setDialogs(std::unique_ptr<Dialogs> d);

// The real dialogs: QMessageBox and QFileDialog, modal to the program.
class QtDialogs : public Dialogs {
public:
    void message(const QString& text, const QString& title) override;
    bool askYesNo(const QString& text, const QString& title) override;

protected:
    QString askSaveFileName(const QString& title, const QString& filter, const QString& folder, int* type) override;
};

// Answers from a script, and a record of what was shown. An unscripted
// question is answered No and an unscripted save dialog is cancelled; both are
// recorded, so a test can tell.
class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        enum Kind { Message, Question, SaveDialog } kind;
        QString text;  // message or question text; the dialog's title for SaveDialog
        QString title; // message title; the filter for SaveDialog
        QString folder; // the folder a SaveDialog opened in
    };

    ScriptedDialogs& answerYes() { return answer(true); }
    ScriptedDialogs& answerNo() { return answer(false); }
    // The path chosen, with the filter's entry `type` left chosen.
    ScriptedDialogs& chooseFile(const QString& path, int type = 0)
    {
        files_.push_back({path, type});
        return *this;
    }
    ScriptedDialogs& cancelFile() { return chooseFile(QString()); }
    // Runs while the next dialog is "open", as events do under a real modal loop.
    ScriptedDialogs& whileOpen(std::function<void()> f)
    {
        whileOpen_ = std::move(f);
        return *this;
    }

    void message(const QString& text, const QString& title) override;
    bool askYesNo(const QString& text, const QString& title) override;

    std::vector<Shown> shown;

protected:
    QString askSaveFileName(const QString& title, const QString& filter, const QString& folder, int* type) override;

private:
    ScriptedDialogs& answer(bool yes)
    {
        answers_.push_back(yes);
        return *this;
    }
    void runWhileOpen();

    std::deque<bool> answers_;
    struct Choice {
        QString path;
        int type;
    };
    std::deque<Choice> files_;
    std::function<void()> whileOpen_;
};

// Installs a fresh ScriptedDialogs and returns it (owned by the platform).
ScriptedDialogs& installScriptedDialogs();
