#include "platform/print/cupsjob.h"

#include "platform/print/printer.h"
#include "platform/ui/progress.h"

#include <QCoreApplication>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QTimer>

#include <cups/cups.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// How often a handed-over job is asked after. Every question to the print
// server waits in slices of SliceSeconds, so that the program's end is
// noticed within one slice whatever the server does. Not shorter: libcups
// fails a document upload whose answers come later than one slice (a far
// server) even when the callback says to wait on.
constexpr int PollMilliseconds = 250;
constexpr double SliceSeconds = 1.0;
// While the window waits for the hand-over, the server may go this many
// seconds without a byte before the print counts as failed (the user can
// cancel sooner); later, while the job is watched, a question it leaves so
// long unanswered is simply asked again.
constexpr int HandOverSeconds = 10;
constexpr int WatchSeconds = 3;
constexpr int ConnectMilliseconds = 10000;
constexpr int WatchConnectMilliseconds = 1000;

struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDeleter>;

std::string printerUri(const std::string& queue)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     queue.c_str());
    return uri;
}

bool has(ipp_attribute_t* list, const char* word)
{
    for (int i = 0; list && i < ippGetCount(list); ++i)
        if (const char* value = ippGetString(list, i, nullptr); value && std::strcmp(value, word) == 0)
            return true;
    return false;
}

std::string words(ipp_attribute_t* list)
{
    std::string text;
    for (int i = 0; list && i < ippGetCount(list); ++i)
        if (const char* value = ippGetString(list, i, nullptr)) {
            if (!text.empty())
                text += ", ";
            text += value;
        }
    return text;
}

// libcups asks for a password through a callback of each thread; its own
// reads the terminal, where nobody answers a program with a window. The
// watch's threads answer nothing: the request then fails and says so.
const char* noPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

// What one hand-over shares between the window's thread and the thread that
// talks to the print server. Everything under `mutex`.
struct HandOver {
    enum class Phase {
        Preparing, // finding the default printer and whether it takes jobs
        Prepared,  // ready for the document
        Unusable,  // no default printer, not accepting, stopped, or no answer
        Sending,   // the document goes to the server
        Submitted, // the server took it: `job`
        Refused,   // the server refused it or did not answer in time
    };

    int id = 0;
    std::mutex mutex;
    std::condition_variable wake;

    // From the window's thread.
    bool stop = false;      // the program ends: let go at once, tell nobody
    bool withdrawn = false; // the user cancelled: submit nothing, cancel a job made
    bool documentReady = false;
    int document = -1; // an open descriptor of the PDF, closed by the thread (when it ends at the latest)
    std::string title;
    std::vector<std::pair<std::string, std::string>> options;

    // From the server's thread.
    Phase phase = Phase::Preparing;
    std::string queue;
    std::map<std::string, QMarginsF> margins; // by the paper's key ("A4"), in millimetres
    int job = 0;
    std::string reason;
    bool running = true;
    // What the window is to be told, picked up by its own timer: a job's
    // end, or that the job is gone without a word (`told` without `end`).
    // Once the document is handed over, the thread alone tells, whatever
    // becomes of the job: the window's own answer (refused, or cancelled)
    // ends only its wait. The thread's end tells at the latest.
    bool told = false;
    std::optional<JobEnd> end;
    std::string endReason;
};

// The window's side of the watches: what each tells when its job ends.
struct Watched {
    std::shared_ptr<HandOver> handOver;
    JobEndHandler ended;
    bool watched = false; // handed over and watched (not only being cancelled)
};

std::map<int, Watched>& watches()
{
    static std::map<int, Watched> all;
    return all;
}

// Every server thread not known to have ended, so that closing can let go
// of all of them at once.
std::vector<std::shared_ptr<HandOver>>& serverThreads()
{
    static std::vector<std::shared_ptr<HandOver>> all;
    return all;
}

// The thread that talks to the print server for one job: it finds the
// printer, sends the document and then watches the job until it is done
// with, each question bounded. It touches nothing of the window's but its
// HandOver: what the window is to be told waits there, under its mutex, for
// the window's timer (no call queued from this thread, whose hand-over
// through Qt's own locks no race detector can follow).
class ServerThread {
public:
    explicit ServerThread(std::shared_ptr<HandOver> h) : h_(std::move(h)) {}
    void run();

private:
    bool stopping()
    {
        std::lock_guard lock(h_->mutex);
        return h_->stop;
    }
    bool withdrawn()
    {
        std::lock_guard lock(h_->mutex);
        return h_->withdrawn || h_->stop;
    }
    // The window's wait ends with the server's refusal, unless the user
    // withdrew the job first: decided under one lock with the window's
    // Cancel, so that the two never cross.
    void refuse(const std::string& reason)
    {
        {
            std::lock_guard lock(h_->mutex);
            if (h_->withdrawn || h_->stop)
                return;
            h_->phase = HandOver::Phase::Refused;
            h_->reason = reason;
        }
        h_->wake.notify_all();
    }
    // Submitted, unless the user withdrew the job while the server took it.
    bool submit()
    {
        {
            std::lock_guard lock(h_->mutex);
            if (h_->withdrawn || h_->stop)
                return false;
            h_->job = job_;
            h_->phase = HandOver::Phase::Submitted;
        }
        h_->wake.notify_all();
        return true;
    }
    // A job that must not print: cancelled without a word, or the user is
    // told that it may still come out.
    void cancelOrSay()
    {
        std::string reason;
        if (cancel(reason))
            gone();
        else if (!stopping())
            tell(JobEnd::CancelFailed, reason);
    }
    void setPhase(HandOver::Phase phase, const std::string& reason = {})
    {
        {
            std::lock_guard lock(h_->mutex);
            h_->phase = phase;
            h_->reason = reason;
        }
        h_->wake.notify_all();
    }
    // Called by libcups each slice without an answer: a slow server that
    // keeps sending is waited for, a silent one is not.
    static int keepWaiting(http_t* http, void* self)
    {
        auto* t = static_cast<ServerThread*>(self);
        const time_t now = time(nullptr);
        const time_t since = std::max(t->questionStart_, httpGetActivity(http));
        return !t->stopping() && now - since < t->secondsLimit_;
    }
    bool connect(int milliseconds = ConnectMilliseconds);
    void disconnect()
    {
        if (http_)
            httpClose(http_);
        http_ = nullptr;
    }
    // Starts a question: it may go `seconds` without a byte.
    void question(int seconds)
    {
        questionStart_ = time(nullptr);
        secondsLimit_ = seconds;
    }
    bool prepare();
    bool send();
    bool cancel(std::string& reason);
    void watch();
    struct Answer {
        bool known = false;
        std::optional<JobEnd> end;
        std::string reason;
        bool cancel = false;
    };
    Answer ask();
    Answer fromHistory();
    void tell(JobEnd end, const std::string& reason);
    bool tellUnlessWithdrawn(JobEnd end, const std::string& reason);
    void gone();

    std::shared_ptr<HandOver> h_;
    http_t* http_ = nullptr;
    std::string queue_;
    int job_ = 0;
    time_t questionStart_ = 0;
    int secondsLimit_ = HandOverSeconds;
};

bool ServerThread::connect(int milliseconds)
{
    if (http_)
        return true;
    http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, milliseconds, nullptr);
    if (http_)
        httpSetTimeout(http_, SliceSeconds, &ServerThread::keepWaiting, this);
    return http_ != nullptr;
}

void ServerThread::tell(JobEnd end, const std::string& reason)
{
    std::lock_guard lock(h_->mutex);
    h_->told = true;
    h_->end = end;
    h_->endReason = reason;
}

// What the watch learnt is told unless the user withdrew the job meanwhile
// (a Cancel that came with the submission): then it is cancelled instead.
bool ServerThread::tellUnlessWithdrawn(JobEnd end, const std::string& reason)
{
    std::lock_guard lock(h_->mutex);
    if (h_->withdrawn)
        return false;
    h_->told = true;
    h_->end = end;
    h_->endReason = reason;
    return true;
}

void ServerThread::gone()
{
    std::lock_guard lock(h_->mutex);
    h_->told = true;
}

// On the window's thread: hands each watch's news to its handler, and
// forgets the watches that are over. A handler may start another print.
void deliverJobEnds()
{
    std::vector<std::pair<JobEndHandler, std::pair<JobEnd, std::string>>> ends;
    for (auto it = watches().begin(); it != watches().end();) {
        std::unique_lock lock(it->second.handOver->mutex);
        if (!it->second.handOver->told) {
            ++it;
            continue;
        }
        if (it->second.handOver->end && it->second.ended)
            ends.push_back({std::move(it->second.ended), {*it->second.handOver->end, it->second.handOver->endReason}});
        lock.unlock();
        it = watches().erase(it);
    }
    for (auto& [ended, end] : ends)
        ended(end.first, end.second);
}

// The window's timer that looks for news while any job is watched.
void lookForJobEnds()
{
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setInterval(PollMilliseconds / 5);
        QObject::connect(timer, &QTimer::timeout, [] {
            deliverJobEnds();
            if (watches().empty())
                timer->stop();
        });
    }
    if (!timer->isActive())
        timer->start();
}

void ServerThread::run()
{
    cupsSetPasswordCB2(&noPassword, nullptr);
    if (!prepare()) {
        disconnect();
        return;
    }
    {
        std::unique_lock lock(h_->mutex);
        h_->wake.wait(lock, [this] { return h_->documentReady || h_->withdrawn || h_->stop; });
        // Withdrawn before anything was sent: nothing to cancel; the
        // thread's end closes the document and tells the window.
        if (h_->withdrawn || h_->stop) {
            lock.unlock();
            disconnect();
            return;
        }
    }
    if (send())
        watch();
    disconnect();
}

bool ServerThread::prepare()
{
    question(HandOverSeconds);
    if (!connect()) {
        setPhase(HandOver::Phase::Unusable, cupsLastErrorString());
        return false;
    }
    // The default printer as the user set it (LPDEST, PRINTER, lpoptions) or
    // else the server's.
    cups_dest_t* dest = cupsGetNamedDest(http_, nullptr, nullptr);
    if (!dest) {
        setPhase(HandOver::Phase::Unusable, cupsLastErrorString());
        return false;
    }
    queue_ = dest->name;

    question(HandOverSeconds);
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(queue_).c_str());
    static const char* const wanted[] = {"printer-is-accepting-jobs", "printer-state"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
    const Ipp response(cupsDoRequest(http_, request, "/"));
    ipp_attribute_t* accepting =
        response ? ippFindAttribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN) : nullptr;
    ipp_attribute_t* state = response ? ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM) : nullptr;
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING || !accepting || !state
        || !ippGetBoolean(accepting, 0) || ippGetInteger(state, 0) == IPP_PSTATE_STOPPED) {
        cupsFreeDests(1, dest);
        setPhase(HandOver::Phase::Unusable, cupsLastErrorString());
        return false;
    }

    // The printable area of each paper the reports may ask for, as the
    // printer's driver gives it; a paper it does not know keeps the page's.
    std::map<std::string, QMarginsF> margins;
    question(HandOverSeconds);
    if (cups_dinfo_t* info = cupsCopyDestInfo(http_, dest)) {
        for (const QPageSize::PageSizeId paper :
             {QPageSize::Letter, QPageSize::Legal, QPageSize::A3, QPageSize::A4, QPageSize::A5}) {
            const std::string key = QPageSize(paper).key().toStdString();
            cups_size_t size;
            question(HandOverSeconds);
            if (cupsGetDestMediaByName(http_, dest, info, key.c_str(), CUPS_MEDIA_FLAGS_DEFAULT, &size))
                margins[key] = QMarginsF(size.left / 100.0, size.top / 100.0, size.right / 100.0, size.bottom / 100.0);
        }
        cupsFreeDestInfo(info);
    }
    cupsFreeDests(1, dest);
    if (stopping())
        return false;
    {
        std::lock_guard lock(h_->mutex);
        h_->queue = queue_;
        h_->margins = std::move(margins);
        h_->phase = HandOver::Phase::Prepared;
    }
    h_->wake.notify_all();
    return true;
}

bool ServerThread::send()
{
    setPhase(HandOver::Phase::Sending);
    int document = -1;
    std::string title;
    std::vector<cups_option_t> options;
    std::vector<std::pair<std::string, std::string>> optionTexts;
    {
        std::lock_guard lock(h_->mutex);
        document = std::exchange(h_->document, -1);
        title = h_->title;
        optionTexts = h_->options;
    }
    for (auto& [name, value] : optionTexts)
        options.push_back({name.data(), value.data()});
    // Closed as soon as it is read, before anything is told.
    struct Closer {
        int fd;
        void close()
        {
            if (fd >= 0)
                ::close(std::exchange(fd, -1));
        }
        ~Closer() { close(); }
    } closer{document};

    question(HandOverSeconds);
    job_ = connect() ? cupsCreateJob(http_, queue_.c_str(), title.c_str(), int(options.size()), options.data()) : 0;
    if (job_ == 0) {
        // A request the server did not answer may still make a job once it
        // reads it; without a document such a job never prints.
        closer.close();
        refuse(cupsLastErrorString());
        return false;
    }
    bool sent = !withdrawn();
    if (sent) {
        question(HandOverSeconds);
        sent = cupsStartDocument(http_, queue_.c_str(), job_, title.c_str(), CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE;
        char buffer[65536];
        ssize_t n = 0;
        while (sent && !withdrawn() && (n = ::read(document, buffer, sizeof buffer)) > 0) {
            question(HandOverSeconds);
            sent = cupsWriteRequestData(http_, buffer, size_t(n)) == HTTP_STATUS_CONTINUE;
        }
        sent = sent && n == 0 && !withdrawn();
        closer.close();
        question(HandOverSeconds);
        // Ends the request whatever came before, so its answer is read.
        const ipp_status_t status = cupsFinishDocument(http_, queue_.c_str());
        sent = sent && status <= IPP_STATUS_OK_CONFLICTING;
    }
    closer.close();
    // Taken, but withdrawn while the server finished the document: it is
    // cancelled below like one sent in part.
    if (sent && submit())
        return true;
    refuse(cupsLastErrorString());
    // Part of a document, or one the user withdrew: the job must not print.
    cancelOrSay();
    return false;
}

bool ServerThread::cancel(std::string& reason)
{
    if (stopping())
        return false;
    // A connection whose question gave up is out of step: a new one.
    disconnect();
    question(HandOverSeconds);
    if (!connect()) {
        reason = cupsLastErrorString();
        return false;
    }
    if (cupsCancelJob2(http_, queue_.c_str(), job_, 0) <= IPP_STATUS_OK_CONFLICTING)
        return true;
    reason = cupsLastErrorString();
    // Already over (aborted, cancelled or printed) is no failure to cancel
    // unless it printed.
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_POSSIBLE) {
        question(HandOverSeconds);
        const Answer answer = ask();
        if (answer.known && answer.end && *answer.end == JobEnd::Failed)
            return true;
    }
    return false;
}

void ServerThread::watch()
{
    int wait = 100; // the first look comes soon: a job refused at once fails at once
    for (;;) {
        {
            std::unique_lock lock(h_->mutex);
            const auto news = [this] { return h_->stop || h_->withdrawn; };
            if (h_->wake.wait_for(lock, std::chrono::milliseconds(wait), news)) {
                if (h_->stop)
                    return;
                break; // the user's Cancel came with the submission
            }
        }
        wait = PollMilliseconds;
        question(WatchSeconds);
        if (!connect(WatchConnectMilliseconds))
            continue; // the server is away (restarting): ask again later
        question(WatchSeconds);
        const Answer answer = ask();
        if (!answer.known) {
            // No answer is no news: a restarting server still has the job.
            disconnect();
            continue;
        }
        if (!answer.end)
            continue;
        if (answer.cancel) {
            std::string reason;
            if (!cancel(reason)) {
                if (!stopping())
                    tellUnlessWithdrawn(JobEnd::NotCancelled, answer.reason + (reason.empty() ? "" : "; ") + reason);
                if (!withdrawn())
                    return;
                break;
            }
        }
        if (tellUnlessWithdrawn(*answer.end, answer.reason))
            return;
        break;
    }
    // Withdrawn: a job that printed already, or cannot be cancelled, is said
    // to be so; one cancelled, or failed anyway, ends without a word.
    cancelOrSay();
}

ServerThread::Answer ServerThread::ask()
{
    Answer answer;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(queue_).c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_);
    static const char* const jobWanted[] = {"job-state", "job-state-reasons", "job-hold-until"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, jobWanted);
    const Ipp job(cupsDoRequest(http_, request, "/"));
    if (!job)
        return answer;
    if (ippGetStatusCode(job.get()) == IPP_STATUS_ERROR_NOT_FOUND)
        return fromHistory();
    ipp_attribute_t* stateAttribute = ippFindAttribute(job.get(), "job-state", IPP_TAG_ENUM);
    if (ippGetStatusCode(job.get()) > IPP_STATUS_OK_CONFLICTING || !stateAttribute)
        return answer;
    const int state = ippGetInteger(stateAttribute, 0);
    ipp_attribute_t* reasons = ippFindAttribute(job.get(), "job-state-reasons", IPP_TAG_KEYWORD);
    ipp_attribute_t* holdUntil = ippFindAttribute(job.get(), "job-hold-until", IPP_TAG_ZERO);
    answer.known = true;
    answer.reason = words(reasons);
    switch (state) {
    case IPP_JSTATE_COMPLETED: answer.end = JobEnd::Printed; return answer;
    case IPP_JSTATE_ABORTED:
    case IPP_JSTATE_CANCELED: answer.end = JobEnd::Failed; return answer;
    case IPP_JSTATE_STOPPED:
        answer.end = JobEnd::Failed;
        answer.cancel = true;
        return answer;
    case IPP_JSTATE_HELD:
        // Held for credentials nobody here can give: it would wait for ever,
        // or come out after the user was told it failed.
        if (has(reasons, "cups-held-for-authentication") || has(holdUntil, "auth-info-required")) {
            answer.end = JobEnd::Failed;
            answer.cancel = true;
        } else {
            answer.end = JobEnd::HandedOver; // released at the printer later
        }
        return answer;
    default: break;
    }

    // Waiting or printing: the print system stops a printer whose device
    // fails and keeps the job waiting on it.
    ipp_t* printerRequest = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(printerRequest, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri(queue_).c_str());
    static const char* const printerWanted[] = {"printer-state", "printer-state-reasons"};
    ippAddStrings(printerRequest, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                  printerWanted);
    const Ipp printer(cupsDoRequest(http_, printerRequest, "/"));
    ipp_attribute_t* printerState = printer ? ippFindAttribute(printer.get(), "printer-state", IPP_TAG_ENUM) : nullptr;
    if (!printerState || ippGetStatusCode(printer.get()) > IPP_STATUS_OK_CONFLICTING) {
        answer.known = false;
        return answer;
    }
    ipp_attribute_t* printerReasons = ippFindAttribute(printer.get(), "printer-state-reasons", IPP_TAG_KEYWORD);
    if (ippGetInteger(printerState, 0) == IPP_PSTATE_STOPPED) {
        answer.end = JobEnd::Failed;
        answer.cancel = true;
        answer.reason = "printer stopped: " + words(printerReasons);
    }
    return answer;
}

// The server no longer knows the job by its number: its history of completed
// jobs tells whether it printed. A job found nowhere may have been lost as
// well as printed, and is no success.
ServerThread::Answer ServerThread::fromHistory()
{
    Answer answer;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(queue_).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "completed");
    static const char* const wanted[] = {"job-id", "job-state", "job-state-reasons"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    const Ipp jobs(cupsDoRequest(http_, request, "/"));
    if (!jobs || ippGetStatusCode(jobs.get()) > IPP_STATUS_OK_CONFLICTING)
        return answer; // asked again later
    answer.known = true;
    int id = 0, state = 0;
    ipp_attribute_t* reasons = nullptr;
    // The answer lists each job as a group of attributes.
    for (ipp_attribute_t* a = ippFirstAttribute(jobs.get());; a = ippNextAttribute(jobs.get())) {
        if (!a || !ippGetName(a)) {
            if (id == job_) {
                answer.reason = words(reasons);
                answer.end = state == IPP_JSTATE_COMPLETED ? JobEnd::Printed : JobEnd::Failed;
                return answer;
            }
            if (!a)
                break;
            id = 0;
            state = 0;
            reasons = nullptr;
            continue;
        }
        const char* name = ippGetName(a);
        if (std::strcmp(name, "job-id") == 0)
            id = ippGetInteger(a, 0);
        else if (std::strcmp(name, "job-state") == 0)
            state = ippGetInteger(a, 0);
        else if (std::strcmp(name, "job-state-reasons") == 0)
            reasons = a;
    }
    answer.end = JobEnd::Failed;
    answer.reason = "the print server no longer knows the job";
    return answer;
}

// The window's side of one job.
class CupsJob : public PrintSystemJob {
public:
    CupsJob() : h_(std::make_shared<HandOver>())
    {
        static int lastId = 0;
        h_->id = ++lastId;
        auto& threads = serverThreads();
        std::erase_if(threads, [](const std::shared_ptr<HandOver>& h) {
            std::lock_guard lock(h->mutex);
            return !h->running;
        });
        threads.push_back(h_);
        // The thread asks the server the client library names, with settings
        // read here once (the library keeps them per thread).
        std::thread([h = h_, server = std::string(cupsServer()), port = ippPort(), encryption = cupsEncryption(),
                     user = std::string(cupsUser())] {
            cupsSetServer(server.c_str());
            ippSetPort(port);
            cupsSetEncryption(encryption);
            cupsSetUser(user.c_str());
            ServerThread(h).run();
            {
                std::lock_guard lock(h->mutex);
                // A document never taken (withdrawn first) is closed here;
                // a window that still waits for news hears that the job is
                // gone, if nothing else was told.
                if (h->document >= 0)
                    ::close(std::exchange(h->document, -1));
                h->told = true;
                h->running = false;
            }
            h->wake.notify_all();
        }).detach();
    }

    ~CupsJob() override
    {
        // A document never finished is never sent.
        {
            std::lock_guard lock(h_->mutex);
            if (!h_->documentReady)
                h_->withdrawn = true;
        }
        h_->wake.notify_all();
    }
    CupsJob(const CupsJob&) = delete;
    CupsJob& operator=(const CupsJob&) = delete;

    bool prepare() override
    {
        if (!waitFor(QStringLiteral("Connecting to the printer"),
                     [this] { return h_->phase != HandOver::Phase::Preparing; }))
            return false;
        std::lock_guard lock(h_->mutex);
        return h_->phase == HandOver::Phase::Prepared;
    }

    std::optional<QMarginsF> margins(const QPageSize& paper) const override
    {
        std::lock_guard lock(h_->mutex);
        if (h_->phase == HandOver::Phase::Preparing || h_->phase == HandOver::Phase::Unusable)
            return std::nullopt;
        const auto it = h_->margins.find(paper.key().toStdString());
        if (it == h_->margins.end())
            return std::nullopt;
        return it->second;
    }

    bool finish(const QString& pdf, const QPageLayout& layout, JobEndHandler ended) override
    {
        const int document = ::open(QFile::encodeName(pdf).constData(), O_RDONLY | O_CLOEXEC);
        if (document < 0)
            return false;
        {
            std::lock_guard lock(h_->mutex);
            if (!h_->running) { // let go of at the program's end
                ::close(document);
                return false;
            }
            h_->document = document;
            h_->title = "Brevanti";
            // The options Qt's print engine gives a job of its own.
            h_->options.emplace_back("media", layout.pageSize().key().toStdString());
            if (layout.orientation() == QPageLayout::Landscape)
                h_->options.emplace_back("landscape", "");
            h_->documentReady = true;
        }
        h_->wake.notify_all();
        // From here on the thread tells the job's end, also when the server
        // refuses it or the user withdraws it: a job cancelled there ends
        // without a word, one that cannot be is said to be so.
        watches()[h_->id] = Watched{h_, std::move(ended), false};
        lookForJobEnds();
        const bool done = waitFor(QStringLiteral("Sending to the printer"), [this] {
            return h_->phase == HandOver::Phase::Submitted || h_->phase == HandOver::Phase::Refused;
        });
        std::lock_guard lock(h_->mutex);
        if (!done || h_->phase != HandOver::Phase::Submitted)
            return false;
        watches()[h_->id].watched = true;
        return true;
    }

    bool cancelled() const override { return cancelled_; }

private:
    // Waits with the program's events running; false when the user
    // cancelled (the hand-over is withdrawn) or the program ends.
    bool waitFor(const QString& text, const std::function<bool()>& reached)
    {
        const bool done = progress().wait(text, [&] {
            std::lock_guard lock(h_->mutex);
            return reached() || h_->stop;
        });
        std::lock_guard lock(h_->mutex);
        if (!done) {
            cancelled_ = true;
            h_->withdrawn = true;
            h_->wake.notify_all();
            return false;
        }
        return !h_->stop;
    }

    std::shared_ptr<HandOver> h_;
    bool cancelled_ = false;
};

} // namespace

std::unique_ptr<PrintSystemJob> makeCupsJob() { return std::make_unique<CupsJob>(); }

int printJobsWatched()
{
    int n = 0;
    for (const auto& [id, w] : watches())
        n += w.watched ? 1 : 0;
    return n;
}

int printJobsAwaited() { return int(watches().size()); }

void endPrintJobWatches()
{
    auto& threads = serverThreads();
    for (const auto& h : threads) {
        {
            std::lock_guard lock(h->mutex);
            h->stop = true;
        }
        h->wake.notify_all();
    }
    // Every thread sees the end within one slice of its question; one stuck
    // where libcups cannot be interrupted (a connection being made) is left
    // to end on its own: it tells nobody any more.
    const auto deadline = std::chrono::steady_clock::now() + PrintClosingWait;
    for (const auto& h : threads) {
        std::unique_lock lock(h->mutex);
        h->wake.wait_until(lock, deadline, [&] { return !h->running; });
    }
    threads.clear();
    watches().clear();
}
