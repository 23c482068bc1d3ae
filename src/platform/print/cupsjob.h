#pragma once

#include "platform/print/printsystemjob.h"

#include <memory>

// A print job through CUPS (Linux): the document Qt's CUPS engine makes is
// kept in a spool file and handed to CUPS here, so the job's number and
// fate are known.
std::unique_ptr<PrintSystemJob> makeCupsJob();
