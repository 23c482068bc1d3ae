#pragma once

// The queues of the private CUPS server (tests/support/privatecups.sh), as
// the print tests see them through libcups (CUPS_SERVER names the server).

#include <cups/cups.h>

#include <csignal>
#include <fstream>
#include <string>

#include <sys/types.h>

// Jobs still waiting or printing on the queue.
inline int jobsWaiting(const std::string& queue)
{
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(n, jobs);
    return n;
}

// Starts the queue again (cupsenable), as "failing" is stopped by the first
// job that breaks down on it; true when the server agreed.
inline bool startQueue(const std::string& queue)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     queue.c_str());
    ipp_t* request = ippNewRequest(IPP_OP_RESUME_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/admin/"));
    return cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
}

// Cancels every job of the queue that is still waiting, printing or held.
inline void cancelJobs(const std::string& queue) { cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), CUPS_JOBID_ALL, 0); }

// The newest job of the queue that is still waiting or printing, 0 if none.
inline int newestWaitingJob(const std::string& queue)
{
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
    int newest = 0;
    for (int i = 0; i < n; ++i)
        newest = jobs[i].id > newest ? jobs[i].id : newest;
    cupsFreeJobs(n, jobs);
    return newest;
}

// The newest job of the queue in any state, finished ones too: its number
// (0 if none) and state.
struct QueueJob {
    int id = 0;
    ipp_jstate_t state = IPP_JSTATE_PENDING;
};
inline QueueJob newestJob(const std::string& queue)
{
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    QueueJob newest;
    for (int i = 0; i < n; ++i)
        if (jobs[i].id > newest.id)
            newest = {jobs[i].id, jobs[i].state};
    cupsFreeJobs(n, jobs);
    return newest;
}

// The private server stopped as a hung print server is (SIGSTOP): its
// socket still takes connections, nothing answers. It runs on again when
// this ends. `folder` is the server's folder (its cupsd.pid).
class StoppedPrintServer {
public:
    explicit StoppedPrintServer(const std::string& folder)
    {
        std::ifstream(folder + "/cupsd.pid") >> pid_;
        stopped_ = pid_ > 0 && ::kill(pid_, SIGSTOP) == 0;
    }
    ~StoppedPrintServer() { goOn(); }
    StoppedPrintServer(const StoppedPrintServer&) = delete;
    StoppedPrintServer& operator=(const StoppedPrintServer&) = delete;
    bool stopped() const { return stopped_; }
    void goOn()
    {
        if (stopped_)
            ::kill(pid_, SIGCONT);
        stopped_ = false;
    }

private:
    pid_t pid_ = 0;
    bool stopped_ = false;
};
