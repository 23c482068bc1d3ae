#include "platform/ui/progress.h"

#include "platform/ui/dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

// Only to keep QProgressDialog out of the header.
class QtProgressDialog : public QProgressDialog {
public:
    using QProgressDialog::QProgressDialog;
};

namespace {
std::unique_ptr<Progress>& currentProgress()
{
    static std::unique_ptr<Progress> p = std::make_unique<QtProgress>();
    return p;
}

// Shorter work shows no dialog; longer work shows it within this time, so
// the user-interface thread is never away from its events for longer.
constexpr int ShowAfterMilliseconds = 100;
} // namespace

Progress& progress() { return *currentProgress(); }

void setProgress(std::unique_ptr<Progress> p) { currentProgress() = p ? std::move(p) : std::make_unique<QtProgress>(); }

QtProgress::QtProgress() = default;
QtProgress::~QtProgress() = default;

void QtProgress::begin(const QString& text, int steps)
{
    text_ = text;
    steps_ = steps;
    dialog_ = std::make_unique<QtProgressDialog>(text.arg(0).arg(steps), QStringLiteral("Cancel"), 0, steps,
                                                 QApplication::activeWindow());
    dialog_->setWindowTitle(ProgramTitle);
    // Every window of the program waits: a second print, a "new" or a
    // closed graph window cannot pull the store from under the work.
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setMinimumDuration(ShowAfterMilliseconds);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setValue(0);
}

bool QtProgress::step(int step)
{
    if (!dialog_)
        return true;
    dialog_->setLabelText(text_.arg(step).arg(steps_));
    // Once the dialog shows, each value runs the events (a modal dialog's
    // way): its Cancel, the clock, repaints, frames.
    dialog_->setValue(step);
    return !dialog_->wasCanceled();
}

void QtProgress::end() { dialog_.reset(); }

void QtProgress::runEvents()
{
    // Once the dialog shows, it keeps input from the other windows and takes
    // its Cancel; before, input waits until the work is over.
    const bool shown = dialog_ && dialog_->isVisible();
    QCoreApplication::processEvents(shown ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

void ScriptedProgress::runEvents() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

void runOffThread(const QString& text, int steps, const std::function<void()>& work, const std::function<int()>& at,
                  const std::function<void()>& cancel)
{
    ProgressRun run(text, steps);
    std::mutex m;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock(m);
        done = true;
        ended.notify_one();
    });
    bool cancelled = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m);
            if (ended.wait_for(lock, std::chrono::milliseconds(10), [&] { return done; }))
                break;
        }
        if (!run.step(std::clamp(at(), 1, std::max(1, steps))) && !cancelled) {
            cancelled = true;
            cancel();
        }
        progress().runEvents();
    }
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

bool QtProgress::wait(const QString& text, const std::function<bool()>& done)
{
    if (done())
        return true;
    // A short wait shows nothing and takes no input, as between two pages;
    // a longer one shows the dialog (the work's own, or one of its own),
    // which keeps every other window from the user meanwhile.
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ShowAfterMilliseconds) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
        QThread::msleep(5);
    }
    if (done())
        return true;

    std::unique_ptr<QtProgressDialog> own;
    QProgressDialog* dialog = dialog_.get();
    QString before;
    if (dialog) {
        before = dialog->labelText();
    } else {
        own = std::make_unique<QtProgressDialog>(text, QStringLiteral("Cancel"), 0, 0, QApplication::activeWindow());
        own->setWindowTitle(ProgramTitle);
        own->setWindowModality(Qt::ApplicationModal);
        own->setAutoClose(false);
        own->setAutoReset(false);
        dialog = own.get();
    }
    dialog->setLabelText(text);
    dialog->show();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || dialog->wasCanceled())
            loop.quit();
    });
    QObject::connect(dialog, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
    poll.start(10);
    loop.exec();
    const bool finished = done() && !dialog->wasCanceled();
    if (!own)
        dialog->setLabelText(before);
    return finished;
}

bool ScriptedProgress::step(int step)
{
    if (runs.empty())
        return true;
    runs.back().lastStep = step;
    if (auto it = at_.find(step); it != at_.end()) {
        auto f = std::move(it->second);
        at_.erase(it);
        f();
    }
    return cancelAt_ == 0 || step < cancelAt_;
}

bool ScriptedProgress::wait(const QString& text, const std::function<bool()>& done)
{
    waits.push_back(text);
    const auto cancel = cancelWaits_.find(text);
    const auto when = cancelWhen_.find(text);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const bool reached = done();
        if (when != cancelWhen_.end() && when->second(reached))
            return false;
        if (reached)
            break;
        if (cancel != cancelWaits_.end() && waited.elapsed() >= cancel->second)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

ScriptedProgress& installScriptedProgress()
{
    auto p = std::make_unique<ScriptedProgress>();
    ScriptedProgress& ref = *p;
    setProgress(std::move(p));
    return ref;
}
