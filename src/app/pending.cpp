// Calls between the windows whose window is not built yet. Each does nothing;
// each goes away when its window arrives.

#include "datalog/datalog.h"
#include "display/display.h"
#include "graph/graph.h"
#include "meter/meterlink.h"

void showSample(const SampleRecord&, const std::optional<std::string>&) {}
void resetMinMax() {}
void showOfflineState() {}
void showOnlineState() {}
void refreshLiveChart() {}
QString liveScaleText() { return QStringLiteral("40"); }
void applyScaleToLiveDisplay(const QString&) {}
void goFirstPage() {}
void goPreviousPage() {}
void goNextPage() {}
void goLastPage() {}
void followLastPage() {}
void showPage() {}

void clearDataGrid() {}
void addSampleRow(std::int32_t) {}
void setSampleCountCaption(const QString&) {}
QString clockCaption() { return {}; }

void startFrameSync() {}

#include "display/chartpictures.h"
QPixmap pageButtonPicture(int) { return QPixmap(60, 21); }
QPixmap scaleButtonPicture(int) { return QPixmap(40, 40); }

// The file writers arrive with the data log.
#include "datalog/datafiles.h"
bool writeTextReport(const std::string&, const std::string&, std::string* reason)
{
    if (reason)
        *reason = "the file writers are not built yet";
    return false;
}
bool writeCsvFile(const std::string&, std::string* reason) { return writeTextReport({}, {}, reason); }
