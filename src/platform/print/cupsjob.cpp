#include "platform/print/cupsjob.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QPageLayout>
#include <QPrinter>
#include <QTemporaryFile>

#include <cups/cups.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// How often a handed-over job is asked after, and how long one question to
// the print system may take before it is asked again later.
constexpr int PollMilliseconds = 250;
constexpr double RequestSeconds = 0.5;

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

struct QueueState {
    bool known = false;
    bool accepting = false;
    bool stopped = false;
};

QueueState queueState(const std::string& queue)
{
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(queue).c_str());
    static const char* const wanted[] = {"printer-is-accepting-jobs", "printer-state"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
    const Ipp response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
    QueueState state;
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING)
        return state;
    ipp_attribute_t* accepting = ippFindAttribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    ipp_attribute_t* printer = ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM);
    state.known = accepting && printer;
    state.accepting = accepting && ippGetBoolean(accepting, 0);
    state.stopped = printer && ippGetInteger(printer, 0) == IPP_PSTATE_STOPPED;
    return state;
}

// A job the print system has: asked after on a thread of its own, so that a
// print system that is slow to answer, restarting or gone never holds the
// user-interface thread; the news is handed to that thread. It lives until
// the job is done with or the program ends.
class JobWatch : public QObject {
public:
    JobWatch(std::string queue, int job, JobEndHandler ended);
    ~JobWatch() override;
    JobWatch(const JobWatch&) = delete;
    JobWatch& operator=(const JobWatch&) = delete;

private:
    struct Answer {
        bool known = false; // the print system answered
        std::optional<JobEnd> end;
        std::string reason;
        bool cancel = false; // the job is not to come out later
    };

    void run();
    Answer ask(http_t* http);
    bool stopping()
    {
        std::lock_guard lock(mutex_);
        return stop_;
    }
    void deliver(JobEnd end, const std::string& reason);
    // Called by the client library each RequestSeconds without an answer:
    // a busy server is given a few, a watch that ends none.
    static int keepWaiting(http_t*, void* watch)
    {
        auto* self = static_cast<JobWatch*>(watch);
        return !self->stopping() && ++self->timeouts_ < 6;
    }
    int timeouts_ = 0;

    std::string queue_;
    int job_;
    JobEndHandler ended_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

std::set<JobWatch*>& watches()
{
    static std::set<JobWatch*> all;
    return all;
}

JobWatch::JobWatch(std::string queue, int job, JobEndHandler ended)
    : QObject(QCoreApplication::instance()), queue_(std::move(queue)), job_(job), ended_(std::move(ended))
{
    watches().insert(this);
    // The thread asks the server the client library names, with settings
    // read here once (the library keeps them per thread).
    thread_ = std::thread([this, server = std::string(cupsServer()), port = ippPort(),
                           encryption = cupsEncryption(), user = std::string(cupsUser())] {
        cupsSetServer(server.c_str());
        ippSetPort(port);
        cupsSetEncryption(encryption);
        cupsSetUser(user.c_str());
        run();
    });
}

JobWatch::~JobWatch()
{
    watches().erase(this);
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // Bounded: a connection or a question in flight gives up within
    // RequestSeconds.
    thread_.join();
}

void JobWatch::deliver(JobEnd end, const std::string& reason)
{
    QMetaObject::invokeMethod(
        this,
        [this, end, reason] {
            watches().erase(this);
            JobEndHandler ended = std::move(ended_);
            deleteLater();
            if (ended)
                ended(end, reason);
        },
        Qt::QueuedConnection);
}

void JobWatch::run()
{
    http_t* http = nullptr;
    int wait = 100; // the first look comes soon: a refused job fails at once
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (wake_.wait_for(lock, std::chrono::milliseconds(wait), [this] { return stop_; }))
                break;
        }
        wait = PollMilliseconds;
        if (!http) {
            http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                int(RequestSeconds * 1000), nullptr);
            if (!http)
                continue; // the server is away (restarting): ask again later
            httpSetTimeout(http, RequestSeconds, &JobWatch::keepWaiting, this);
        }
        timeouts_ = 0;
        const Answer answer = ask(http);
        if (!answer.known) {
            // No answer is no news: a restarting server still has the job.
            httpClose(http);
            http = nullptr;
            continue;
        }
        if (!answer.end)
            continue;
        if (answer.cancel)
            cupsCancelJob2(http, queue_.c_str(), job_, 0);
        deliver(*answer.end, answer.reason);
        break;
    }
    if (http)
        httpClose(http);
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

JobWatch::Answer JobWatch::ask(http_t* http)
{
    Answer answer;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(queue_).c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_);
    static const char* const jobWanted[] = {"job-state", "job-state-reasons", "job-hold-until"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, jobWanted);
    const Ipp job(cupsDoRequest(http, request, "/"));
    if (!job)
        return answer;
    if (ippGetStatusCode(job.get()) == IPP_STATUS_ERROR_NOT_FOUND) {
        // Done with: a completed job is dropped at once where no job history
        // is kept.
        answer.known = true;
        answer.end = JobEnd::Printed;
        return answer;
    }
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
    const Ipp printer(cupsDoRequest(http, printerRequest, "/"));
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

class CupsJob : public PrintSystemJob {
public:
    bool prepare(QPrinter& printer) override
    {
        // The queue's own name, without a saved instance ("queue/instance").
        queue_ = printer.printerName().section(u'/', 0, 0).toStdString();
        if (queue_.empty())
            return false;
        const QueueState state = queueState(queue_);
        if (!state.known || !state.accepting || state.stopped)
            return false;
        // No ".pdf" at the end: the printer stays a CUPS printer (its paper,
        // margins and options) that writes its document here.
        spool_ = std::make_unique<QTemporaryFile>(QDir::temp().filePath(QStringLiteral("brevanti-print-XXXXXX")));
        if (!spool_->open())
            return false;
        spool_->close();
        printer.setOutputFileName(spool_->fileName());
        return printer.outputFormat() == QPrinter::NativeFormat;
    }

    bool finish(QPrinter& printer, JobEndHandler ended) override
    {
        if (!spool_)
            return false;
        // The options Qt's CUPS engine gives a job of its own.
        const QPageLayout layout = printer.pageLayout();
        std::vector<std::pair<QByteArray, QByteArray>> options;
        options.emplace_back("media", layout.pageSize().key().toUtf8());
        const bool portrait = layout.orientation() == QPageLayout::Portrait;
        switch (printer.duplex()) {
        case QPrinter::DuplexNone: options.emplace_back("sides", "one-sided"); break;
        case QPrinter::DuplexAuto:
            options.emplace_back("sides", portrait ? "two-sided-long-edge" : "two-sided-short-edge");
            break;
        case QPrinter::DuplexLongSide: options.emplace_back("sides", "two-sided-long-edge"); break;
        case QPrinter::DuplexShortSide: options.emplace_back("sides", "two-sided-short-edge"); break;
        }
        if (!portrait)
            options.emplace_back("landscape", "");
        std::vector<cups_option_t> list;
        for (auto& [name, value] : options)
            list.push_back({name.data(), value.data()});

        const QByteArray title = (printer.docName().isEmpty() ? QStringLiteral("Brevanti") : printer.docName()).toUtf8();
        const QByteArray file = QFile::encodeName(spool_->fileName());
        const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, queue_.c_str(), file.constData(), title.constData(),
                                       int(list.size()), list.data());
        if (job == 0)
            return false; // refused: cupsLastError() says why
        new JobWatch(queue_, job, std::move(ended)); // owned by the program, deletes itself when done
        return true;
    }

private:
    std::string queue_;
    std::unique_ptr<QTemporaryFile> spool_;
};

} // namespace

std::unique_ptr<PrintSystemJob> makeCupsJob() { return std::make_unique<CupsJob>(); }

int printJobsWatched() { return int(watches().size()); }

void endPrintJobWatches()
{
    while (!watches().empty())
        delete *watches().begin();
}
