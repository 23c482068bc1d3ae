// Calls between the windows whose window is not built yet. Each does nothing;
// each goes away when its window arrives.

#include "meter/meterlink.h"

void startFrameSync() {}
