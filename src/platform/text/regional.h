#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The user's regional settings: decimal separator, short date, time of day.
// Texts are UTF-8. The program reads them through regional(); the Qt program
// installs the system locale at start, tests install fixed settings.
class RegionalSettings {
public:
    virtual ~RegionalSettings() = default;
    virtual std::string decimalSeparator() const = 0;
    // The current date in the short date format, and the current time in the
    // time format (both taken at the moment of the call).
    virtual std::string currentDateText() const = 0;
    virtual std::string currentTimeText() const = 0;
    // Both from one reading of the clock, so that a time stamp taken at
    // midnight cannot pair one day's date with the next day's time. The same
    // reading as a time point: milliseconds since 1970-01-01 00:00 UTC and
    // the local clock's offset east of UTC then, in seconds.
    struct DateTime {
        std::string date, time;
        std::int64_t utcMilliseconds = 0;
        std::int32_t utcOffsetSeconds = 0;
    };
    virtual DateTime currentDateAndTime() const = 0;
};

// Fixed texts and a fixed time point, for tests.
class FixedRegional : public RegionalSettings {
public:
    FixedRegional(std::string separator, std::string date, std::string time, std::int64_t utcMilliseconds = 0,
                  std::int32_t utcOffsetSeconds = 0)
        : separator_(std::move(separator)), date_(std::move(date)), time_(std::move(time)),
          utcMilliseconds_(utcMilliseconds), utcOffsetSeconds_(utcOffsetSeconds) {}
    std::string decimalSeparator() const override { return separator_; }
    std::string currentDateText() const override { return date_; }
    std::string currentTimeText() const override { return time_; }
    DateTime currentDateAndTime() const override { return {date_, time_, utcMilliseconds_, utcOffsetSeconds_}; }

private:
    std::string separator_, date_, time_;
    std::int64_t utcMilliseconds_;
    std::int32_t utcOffsetSeconds_;
};

// The C library's clock with ISO date and 24-hour time and a decimal point:
// what a build without Qt's locale uses.
class PlainRegional : public RegionalSettings {
public:
    std::string decimalSeparator() const override { return "."; }
    std::string currentDateText() const override;
    std::string currentTimeText() const override;
    DateTime currentDateAndTime() const override;
};

const RegionalSettings& regional();
// Installs new settings (the old ones are released); nullptr restores PlainRegional.
void setRegional(std::unique_ptr<RegionalSettings> settings);
