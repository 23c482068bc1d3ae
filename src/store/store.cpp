#include "store/store.h"

#include "store/journal.h"
#include "store/storehold.h"

#include <cassert>
#include <utility>
#include <vector>

SampleArray::SampleArray() : records_(new SampleRecord[SampleCapacity]) {}

SampleRecord& SampleArray::operator[](std::int32_t i)
{
    assert(i >= 1 && i <= SampleCapacity);
    return records_[i - 1];
}

const SampleRecord& SampleArray::operator[](std::int32_t i) const
{
    assert(i >= 1 && i <= SampleCapacity);
    return records_[i - 1];
}

SampleArray Samples;
std::int32_t SampleCount = 0;
std::int32_t PageFirst = 1;
std::int32_t PageLength = 0;
std::int32_t YScale = 400;
bool PageHeld = false;
PlotPoint PlotPoints[PlotPointCount + 1];
bool MinMaxUnset = true;
double varmax = 0;
double varmin = 0;

void setStartValues()
{
    SampleCount = 0;
    PageLength = 0;
    PageFirst = 1;
    YScale = 400;
    PageHeld = false;
}

void restoreStartState()
{
    setStartValues();
    MinMaxUnset = true;
    varmax = 0;
    varmin = 0;
    for (PlotPoint& p : PlotPoints)
        p = PlotPoint{};
    for (std::int32_t i = 1; i <= SampleCapacity; ++i)
        Samples[i] = SampleRecord{};
}

std::int32_t appendSample(const std::string& trh_text, const std::optional<std::string>& unit_text,
                          double value, const std::string& data_text, const std::string& time_text,
                          const std::optional<ReceptionTime>& received, int decimals)
{
    assert(SampleCount < SampleCapacity);
    const std::int32_t n = ++SampleCount;
    SampleRecord& r = Samples[n];
    r.no = n;
    r.trh_text = trh_text;
    if (unit_text)
        r.unit_text = *unit_text;
    r.value = value;
    r.data_text = data_text;
    r.time_text = time_text;
    r.received = received;
    r.decimals = std::int8_t(decimals >= 0 && decimals <= 30 ? decimals : -1);
    journalSample(r);
    return n;
}

namespace {
int holds = 0;
std::vector<std::function<void()>>& waitingForFreeStore()
{
    static std::vector<std::function<void()>> waiting;
    return waiting;
}
} // namespace

StoreHold::StoreHold() { ++holds; }

StoreHold::~StoreHold()
{
    if (--holds > 0)
        return;
    auto waiting = std::move(waitingForFreeStore());
    waitingForFreeStore().clear();
    for (auto& then : waiting)
        then();
}

bool storeHeld() { return holds > 0; }

void whenStoreFree(std::function<void()> then)
{
    if (holds > 0)
        waitingForFreeStore().push_back(std::move(then));
    else
        then();
}
