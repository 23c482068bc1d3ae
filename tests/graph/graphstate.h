#pragma once

// Shared state for the graph tests: a store filled with chosen values and the
// page window set directly, as the page operations would leave it.

#include "store/store.h"
#include "support/scopedregional.h"

#include <functional>
#include <string>

class GraphState {
public:
    GraphState() { restoreStartState(); }
    ~GraphState() { restoreStartState(); }
    GraphState(const GraphState&) = delete;
    GraphState& operator=(const GraphState&) = delete;

    // Stores `count` samples; sample n gets value(n), the data text of that
    // value, unit "m/s", and texts that name the sample.
    static void fill(int count, const std::function<double(int)>& value)
    {
        for (int n = SampleCount + 1; n <= count; ++n)
            appendSample("T" + std::to_string(n), std::string("m/s"), value(n), std::to_string(n),
                         "time" + std::to_string(n));
    }
    // The last page of the store, as it stands while the page follows.
    static void lastPage()
    {
        PageLength = (SampleCount - 1) % 100 + 1;
        PageFirst = SampleCount - PageLength + 1;
    }

private:
    ScopedRegional point_{"."};
};
