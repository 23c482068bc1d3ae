#include "platform/cupsjob.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QPageLayout>
#include <QPrinter>
#include <QTemporaryFile>
#include <QThread>

#include <cups/cups.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// How long a handed-over job is watched: long enough for a local printer to
// take it or fail, short enough not to hold the program when a job waits
// behind others (it then counts as taken: the print system has it).
constexpr int WatchMilliseconds = 10000;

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

// The job's state; 0 when the print system no longer knows the job (one
// that completed is dropped at once where no job history is kept); -1 when
// it could not be asked.
int jobState(const std::string& queue, int job)
{
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(queue).c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-state");
    const Ipp response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
    if (!response)
        return -1;
    if (ippGetStatusCode(response.get()) == IPP_STATUS_ERROR_NOT_FOUND)
        return 0;
    if (ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING)
        return -1;
    ipp_attribute_t* state = ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM);
    return state ? ippGetInteger(state, 0) : -1;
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

    bool finish(QPrinter& printer) override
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
        return watch(job);
    }

private:
    // Until the job is printed, fails, or the printer stops over it (the
    // print system stops a printer whose device fails and keeps the job
    // waiting: it is cancelled, so that it does not come out later).
    bool watch(int job)
    {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            const int state = jobState(queue_, job);
            if (state == 0 || state == IPP_JSTATE_COMPLETED || state == IPP_JSTATE_HELD)
                return true;
            if (state == -1 || state == IPP_JSTATE_ABORTED || state == IPP_JSTATE_CANCELED)
                return false;
            if (state == IPP_JSTATE_STOPPED || queueState(queue_).stopped) {
                cupsCancelJob2(CUPS_HTTP_DEFAULT, queue_.c_str(), job, 0);
                return false;
            }
            if (waited.elapsed() >= WatchMilliseconds)
                return true;
            QThread::msleep(100);
        }
    }

    std::string queue_;
    std::unique_ptr<QTemporaryFile> spool_;
};

} // namespace

std::unique_ptr<PrintSystemJob> makeCupsJob() { return std::make_unique<CupsJob>(); }
