#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

// Long work on the user-interface thread (a report of many pages) shows how
// far it is, with a Cancel button, and lets the program's events run between
// its steps; meanwhile the rest of the program's window takes no input. It
// goes through here, so tests script the user's answer.
class Progress {
public:
    virtual ~Progress() = default;
    // Work of `steps` steps begins; `text` names each step with %1 (the
    // step) and %2 (the number of steps), as "Printing page %1 of %2".
    virtual void begin(const QString& text, int steps) = 0;
    // Step `step` (1 to steps) is under way. False once the user cancelled:
    // the work then stops and leaves nothing behind.
    virtual bool step(int step) = 0;
    // The work is over, done or not.
    virtual void end() = 0;
    // The work runs on another thread and the window's thread waits for it:
    // runs the program's events once (the Cancel, the clock, repaints,
    // frames) without letting input reach the other windows.
    virtual void runEvents() = 0;
    // Waits for another party (a print server) until `done` answers true,
    // with the program's events running and `text` shown, inside the
    // current work or as work of its own. False once the user cancelled:
    // the caller then gives up on what it waited for.
    virtual bool wait(const QString& text, const std::function<bool()>& done) = 0;
};

Progress& progress();
// Installs another progress; nullptr restores the Qt one.
void setProgress(std::unique_ptr<Progress> p);

// begin() and end() around a scope.
class ProgressRun {
public:
    ProgressRun(const QString& text, int steps) { progress().begin(text, steps); }
    ~ProgressRun() { progress().end(); }
    ProgressRun(const ProgressRun&) = delete;
    ProgressRun& operator=(const ProgressRun&) = delete;
    bool step(int n) { return progress().step(n); }
};

// Work on a thread of its own (a save to a slow disk or into a pipe) while
// the window's thread waits here running its events, never held for more
// than a few milliseconds; long work shows its progress as above. `work`
// runs once on the other thread; `at` says, on the window's thread, which
// step it has reached; `cancel` is called once when the user cancels, and
// the work should then end soon. Returns once the work has ended.
void runOffThread(const QString& text, int steps, const std::function<void()>& work, const std::function<int()>& at,
                  const std::function<void()>& cancel);

// An application-modal QProgressDialog over the active window. It appears once the
// work has taken a moment (short work shows nothing) and from then on runs
// the program's events at every step.
class QtProgressDialog;
class QtProgress : public Progress {
public:
    QtProgress();
    ~QtProgress() override;
    void begin(const QString& text, int steps) override;
    bool step(int step) override;
    void end() override;
    void runEvents() override;
    bool wait(const QString& text, const std::function<bool()>& done) override;

private:
    std::unique_ptr<QtProgressDialog> dialog_;
    QString text_;
    int steps_ = 0;
};

// Answers from a script and keeps a record, for tests: the user cancels at a
// chosen step, and code can run at a chosen step as the event loop would.
class ScriptedProgress : public Progress {
public:
    struct Run {
        QString text;
        int steps = 0;
        int lastStep = 0;
        bool ended = false;
    };

    ScriptedProgress& cancelAt(int step)
    {
        cancelAt_ = step;
        return *this;
    }
    ScriptedProgress& at(int step, std::function<void()> f)
    {
        at_[step] = std::move(f);
        return *this;
    }
    // The user cancels the wait with this text once it has lasted so long
    // (0: at once).
    ScriptedProgress& cancelWait(const QString& text, int afterMilliseconds = 0)
    {
        cancelWaits_[text] = afterMilliseconds;
        return *this;
    }
    // The user cancels the wait with this text at the first look where
    // `when` answers true; it is told whether the awaited end has come, so
    // that a Cancel can land just as it comes, as a click can in the dialog.
    ScriptedProgress& cancelWaitWhen(const QString& text, std::function<bool(bool done)> when)
    {
        cancelWhen_[text] = std::move(when);
        return *this;
    }

    void begin(const QString& text, int steps) override { runs.push_back({text, steps, 0, false}); }
    bool step(int step) override;
    void end() override
    {
        if (!runs.empty())
            runs.back().ended = true;
    }
    void runEvents() override;
    // Runs the events until `done`, as the Qt one does.
    bool wait(const QString& text, const std::function<bool()>& done) override;

    std::vector<Run> runs;
    std::vector<QString> waits; // the texts of the waits, in order

private:
    std::map<QString, int> cancelWaits_;
    std::map<QString, std::function<bool(bool)>> cancelWhen_;
    int cancelAt_ = 0;
    std::map<int, std::function<void()>> at_;
};

// Installs a fresh ScriptedProgress and returns it (owned by the platform).
ScriptedProgress& installScriptedProgress();
