#include "platform/text/regional.h"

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
    const std::time_t t = std::time(nullptr);
    return {formatTime(t, "%Y-%m-%d"), formatTime(t, "%H:%M:%S")};
}

const RegionalSettings& regional() { return *current(); }

void setRegional(std::unique_ptr<RegionalSettings> settings)
{
    current() = settings ? std::move(settings) : std::make_unique<PlainRegional>();
}
