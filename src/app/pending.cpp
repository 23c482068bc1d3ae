// Calls between the windows whose window is not built yet. Each does nothing;
// each goes away when its window arrives.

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

bool graphWindowVisible() { return false; }
void openGraphWindow() {}
void graphShowPage() {}
void applyScaleToGraphWindow(const QString&) {}
void closeGraphWindow() {}

void startFrameSync() {}

#include "display/chartpictures.h"
QPixmap pageButtonPicture(int) { return QPixmap(60, 21); }
QPixmap scaleButtonPicture(int) { return QPixmap(40, 40); }
