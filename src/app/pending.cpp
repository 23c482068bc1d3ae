// Calls between the windows whose window is not built yet. Each does nothing;
// each goes away when its window arrives.

#include "datalog/datalog.h"
#include "meter/meterlink.h"

void clearDataGrid() {}
void addSampleRow(std::int32_t) {}
void setSampleCountCaption(const QString&) {}
QString clockCaption() { return {}; }

void startFrameSync() {}

// The file writers arrive with the data log.
#include "datalog/datafiles.h"
bool writeTextReport(const std::string&, const std::string&, std::string* reason)
{
    if (reason)
        *reason = "the file writers are not built yet";
    return false;
}
bool writeCsvFile(const std::string&, std::string* reason) { return writeTextReport({}, {}, reason); }
