#include "platform/text/regional.h"

#include <chrono>
#include <ctime>

namespace {
std::unique_ptr<RegionalSettings>& current()
{
    static std::unique_ptr<RegionalSettings> settings = std::make_unique<PlainRegional>();
    return settings;
}

std::string formatTime(std::time_t t, const char* format)
{
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    char buf[64];
    std::size_t n = std::strftime(buf, sizeof buf, format, &local);
    return std::string(buf, n);
}

std::string formatNow(const char* format) { return formatTime(std::time(nullptr), format); }
} // namespace

std::string PlainRegional::currentDateText() const { return formatNow("%Y-%m-%d"); }
std::string PlainRegional::currentTimeText() const { return formatNow("%H:%M:%S"); }

RegionalSettings::DateTime PlainRegional::currentDateAndTime() const
{
    const auto now = std::chrono::system_clock::now();
    const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t t = std::time_t(ms / 1000);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
    const std::time_t asIfUtc = _mkgmtime(&local);
#else
    localtime_r(&t, &local);
    const std::time_t asIfUtc = timegm(&local);
#endif
    return {formatTime(t, "%Y-%m-%d"), formatTime(t, "%H:%M:%S"), ms, std::int32_t(asIfUtc - t)};
}

const RegionalSettings& regional() { return *current(); }

void setRegional(std::unique_ptr<RegionalSettings> settings)
{
    current() = settings ? std::move(settings) : std::make_unique<PlainRegional>();
}
