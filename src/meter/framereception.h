#pragma once

// The handler of MSComm1's OnComm event: one accepted frame becomes one
// sample in the store, the grid, the reading panel and the charts.
void receiveFrame();
