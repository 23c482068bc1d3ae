#pragma once

// The test program's side of tests/support/comfeeder.py: one request to the
// device behind the COM port ("bytes 0102", "settings", "unplug",
// "replug"), its one-line answer.

#include <cstdio>
#include <iostream>
#include <string>

inline std::string feed(const std::string& request)
{
    std::printf("FEED %s\n", request.c_str());
    std::fflush(stdout);
    std::string answer;
    std::getline(std::cin, answer);
    while (!answer.empty() && answer.back() == '\r')
        answer.pop_back();
    return answer;
}
