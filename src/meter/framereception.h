#pragma once

// The handler of MSComm1's OnComm event: one accepted frame becomes one
// sample in the store, the grid, the reading panel and the charts.
void receiveFrame();

// The store has reached its capacity: "Please save data!", the save, then the
// store, the grid and the live chart emptied and the synchronisation
// restarted; a cancelled save dialog leaves it all full.
void handleFullStore();
