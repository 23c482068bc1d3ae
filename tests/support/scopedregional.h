#pragma once

#include "platform/text/regional.h"

#include <memory>
#include <string>

// Fixed regional settings for the length of a test.
class ScopedRegional {
public:
    // The time point is the one the default texts name, on a clock at UTC.
    explicit ScopedRegional(std::string separator, std::string date = "2024-01-05", std::string time = "13:45:10",
                            std::int64_t utcMilliseconds = 1704462310000, std::int32_t utcOffsetSeconds = 0)
    {
        setRegional(std::make_unique<FixedRegional>(std::move(separator), std::move(date), std::move(time),
                                                    utcMilliseconds, utcOffsetSeconds));
    }
    ~ScopedRegional() { setRegional(nullptr); }
    ScopedRegional(const ScopedRegional&) = delete;
    ScopedRegional& operator=(const ScopedRegional&) = delete;
};
