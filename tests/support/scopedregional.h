#pragma once

#include "platform/text/regional.h"

#include <memory>
#include <string>

// Fixed regional settings for the length of a test.
class ScopedRegional {
public:
    explicit ScopedRegional(std::string separator, std::string date = "2024-01-05", std::string time = "13:45:10")
    {
        setRegional(std::make_unique<FixedRegional>(std::move(separator), std::move(date), std::move(time)));
    }
    ~ScopedRegional() { setRegional(nullptr); }
    ScopedRegional(const ScopedRegional&) = delete;
    ScopedRegional& operator=(const ScopedRegional&) = delete;
};
