#include "platform/print/offthreadprinter.h"

#include "platform/ui/progress.h"

#include <QCoreApplication>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {
// A thread that answers within this long is waited for without running the
// events: most operations take microseconds, and a page's wait through the
// progress would cost a report of a thousand pages seconds.
constexpr auto QuickAnswer = std::chrono::milliseconds(20);
// Calls queued before the thread is woken without a wait.
constexpr std::size_t BatchSize = 256;
} // namespace

// What the window's thread and the printer's thread share; everything under
// `mutex`.
struct OffThreadPrinter::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Op> queue;
    long long posted = 0; // operations queued so far
    long long done = 0;   // operations the thread has finished (or dropped after a failure)
    bool failed = false;
    // Nothing more comes: what is queued is dropped and the printer let go.
    bool abandoned = false;
    // The document's end has reached the printer: a Cancel comes too late.
    bool ending = false;
    bool running = true;
    // The window waits until `awaited` operations are done.
    bool waiting = false;
    long long awaited = 0;
};

namespace {

std::vector<std::shared_ptr<OffThreadPrinter::Shared>>& printThreads()
{
    static std::vector<std::shared_ptr<OffThreadPrinter::Shared>> all;
    return all;
}

} // namespace

OffThreadPrinter::OffThreadPrinter(Open open) : s_(std::make_shared<Shared>())
{
    auto& threads = printThreads();
    std::erase_if(threads, [](const std::shared_ptr<Shared>& s) {
        std::lock_guard lock(s->mutex);
        return !s->running;
    });
    threads.push_back(s_);
    std::thread([s = s_, open = std::move(open)] {
        // Made, used and let go on this thread only.
        std::shared_ptr<Printer> printer = open ? open() : nullptr;
        for (;;) {
            std::deque<Op> batch;
            bool ok = false;
            {
                std::unique_lock lock(s->mutex);
                s->changed.wait(lock, [&] { return !s->queue.empty() || s->abandoned; });
                if (s->abandoned)
                    break;
                batch.swap(s->queue);
                ok = !s->failed && printer;
            }
            // The printer is asked outside the lock: the window's waits look
            // at the counts meanwhile.
            for (Op& op : batch) {
                ok = ok && op(*printer);
                std::lock_guard lock(s->mutex);
                if (s->abandoned)
                    break;
                s->failed = s->failed || !ok;
                ++s->done;
                // Only a wait is woken: the window's thread is not held up
                // by a wake-up for every line.
                if (s->waiting && s->done >= s->awaited)
                    s->changed.notify_all();
            }
        }
        // An unended document goes unsent: Qt's engine aborts its job.
        printer.reset();
        {
            std::lock_guard lock(s->mutex);
            s->running = false;
        }
        s->changed.notify_all();
    }).detach();
}

OffThreadPrinter::~OffThreadPrinter()
{
    {
        std::lock_guard lock(s_->mutex);
        s_->abandoned = true;
    }
    s_->changed.notify_all();
}

bool OffThreadPrinter::post(Op op)
{
    if (failed_)
        return false;
    {
        std::lock_guard lock(s_->mutex);
        if (s_->failed) {
            failed_ = true;
            return false;
        }
        s_->queue.push_back(std::move(op));
        ++s_->posted;
        // The thread is woken for a batch of calls, or by the next wait.
        if (s_->queue.size() < BatchSize)
            return true;
    }
    s_->changed.notify_all();
    return true;
}

bool OffThreadPrinter::ask(Op op)
{
    if (!post(std::move(op)))
        return false;
    long long target = 0;
    {
        std::lock_guard lock(s_->mutex);
        target = s_->posted;
    }
    return waitUntil(target);
}

bool OffThreadPrinter::waitUntil(long long target)
{
    const QString text = begun_ ? QStringLiteral("Sending to the printer") : QStringLiteral("Connecting to the printer");
    bool reached = false;
    {
        std::unique_lock lock(s_->mutex);
        s_->waiting = true;
        s_->awaited = target;
        s_->changed.notify_all(); // what is queued goes now
        reached = s_->changed.wait_for(lock, QuickAnswer, [&] { return s_->done >= target; });
    }
    if (!reached) {
        reached = progress().wait(text, [&] {
            std::lock_guard lock(s_->mutex);
            return s_->done >= target;
        });
    }
    {
        std::lock_guard lock(s_->mutex);
        s_->waiting = false;
    }
    std::unique_lock lock(s_->mutex);
    if (!reached) {
        // The user cancelled: nothing more reaches the printer.
        cancelled_ = true;
        failed_ = true;
        s_->abandoned = true;
        const bool tooLate = s_->ending;
        lock.unlock();
        s_->changed.notify_all();
        if (tooLate && ended_) {
            // Told from the event loop, as a watched job's end is, once the
            // report has ended as cancelled.
            QTimer::singleShot(0, QCoreApplication::instance(), [ended = std::move(ended_)] {
                ended(JobEnd::CancelFailed, "The spooler had the whole document already.");
            });
        }
        return false;
    }
    if (s_->failed) {
        failed_ = true;
        return false;
    }
    return true;
}

bool OffThreadPrinter::draw(Op op)
{
    if (begun_)
        return post(std::move(op));
    // The first page opens the printer's document: the spooler is asked.
    const bool ok = ask(std::move(op));
    begun_ = true;
    return ok;
}

bool OffThreadPrinter::setPaperSize(int code)
{
    pageWidth_.reset();
    return post([code](Printer& p) { return p.setPaperSize(code); });
}

bool OffThreadPrinter::setOrientation(int code)
{
    pageWidth_.reset();
    return post([code](Printer& p) { return p.setOrientation(code); });
}

bool OffThreadPrinter::setFontName(const std::string& name)
{
    return post([name](Printer& p) { return p.setFontName(name); });
}

bool OffThreadPrinter::setFontSize(double points)
{
    return post([points](Printer& p) { return p.setFontSize(points); });
}

bool OffThreadPrinter::setFontBold(bool bold)
{
    return post([bold](Printer& p) { return p.setFontBold(bold); });
}

bool OffThreadPrinter::setPosition(int x, int y)
{
    return post([x, y](Printer& p) { return p.setPosition(x, y); });
}

bool OffThreadPrinter::printLine(const std::string& text)
{
    return draw([text](Printer& p) { return p.printLine(text); });
}

bool OffThreadPrinter::pageWidth(int& twips)
{
    // The paper's width changes only with the paper and its orientation: a
    // report that asks on every page waits for the thread once.
    if (pageWidth_ && !failed_) {
        twips = *pageWidth_;
        return true;
    }
    // Written by the thread, which may outlive this call after a Cancel.
    auto answer = std::make_shared<int>(0);
    if (!ask([answer](Printer& p) { return p.pageWidth(*answer); }))
        return false;
    twips = *answer;
    pageWidth_ = *answer;
    return true;
}

bool OffThreadPrinter::newPage()
{
    if (!begun_)
        return draw([](Printer& p) { return p.newPage(); });
    if (!post([](Printer& p) { return p.newPage(); }))
        return false;
    // The page before the one just ended is drawn before the next one
    // begins: the thread draws one page while this one is queued, and the
    // queue never holds a whole report.
    long long previous = 0;
    {
        std::lock_guard lock(s_->mutex);
        previous = std::exchange(pageEnd_, s_->posted);
    }
    return waitUntil(previous);
}

bool OffThreadPrinter::setLineStyle(LineStyle style)
{
    return post([style](Printer& p) { return p.setLineStyle(style); });
}

bool OffThreadPrinter::line(int x1, int y1, int x2, int y2)
{
    return draw([x1, y1, x2, y2](Printer& p) { return p.line(x1, y1, x2, y2); });
}

bool OffThreadPrinter::setFillSolid()
{
    return post([](Printer& p) { return p.setFillSolid(); });
}

bool OffThreadPrinter::circle(int x, int y, int radius)
{
    return draw([x, y, radius](Printer& p) { return p.circle(x, y, radius); });
}

bool OffThreadPrinter::endDocument()
{
    return ask([s = s_.get()](Printer& p) {
        {
            std::lock_guard lock(s->mutex);
            s->ending = true;
        }
        return p.endDocument();
    });
}

bool OffThreadPrinter::textWidth(const std::string& text, int& twips)
{
    auto answer = std::make_shared<int>(0);
    if (!ask([text, answer](Printer& p) { return p.textWidth(text, *answer); }))
        return false;
    twips = *answer;
    return true;
}

void endOffThreadPrints()
{
    auto& threads = printThreads();
    for (const auto& s : threads) {
        {
            std::lock_guard lock(s->mutex);
            s->abandoned = true;
        }
        s->changed.notify_all();
    }
    const auto deadline = std::chrono::steady_clock::now() + PrintClosingWait;
    for (const auto& s : threads) {
        std::unique_lock lock(s->mutex);
        s->changed.wait_until(lock, deadline, [&] { return !s->running; });
    }
    threads.clear();
}
