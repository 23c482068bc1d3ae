#pragma once

// Work that reads the store while the program's events run (a report whose
// progress or print hand-over lets frames in) holds it: nothing may empty it
// meanwhile. What would empty it asks whenStoreFree() to run it once the last
// hold has ended. On the user-interface thread only, as the store itself.

#include <functional>

class StoreHold {
public:
    StoreHold();
    ~StoreHold();
    StoreHold(const StoreHold&) = delete;
    StoreHold& operator=(const StoreHold&) = delete;
};

bool storeHeld();

// Runs `then` now when the store is not held, else when the last hold ends.
void whenStoreFree(std::function<void()> then);
