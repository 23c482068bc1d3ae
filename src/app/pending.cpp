// Calls between the windows whose window is not built yet. Each does nothing;
// each goes away when its window arrives.

#include "datalog/datalog.h"
#include "graph/graph.h"
#include "meter/meterlink.h"

bool graphWindowVisible() { return false; }
void openGraphWindow() {}
void graphShowPage() {}
void applyScaleToGraphWindow(const QString&) {}
void closeGraphWindow() {}

void clearDataGrid() {}
void addSampleRow(std::int32_t) {}
void setSampleCountCaption(const QString&) {}
QString clockCaption() { return {}; }

void startFrameSync() {}
