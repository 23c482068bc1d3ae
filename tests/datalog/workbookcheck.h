#pragma once

// What a workbook of the store must hold, written down for readworkbook.py,
// which reads the workbook back with openpyxl and compares.

#include "datalog/workbook.h"
#include "store/store.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

// The samples 1 to SampleCount as they stand now, and the time before which
// the workbook cannot have been made.
inline void writeWorkbookExpectation(const std::filesystem::path& to, std::time_t after = std::time(nullptr))
{
    std::string unit = SampleCount > 0 ? Samples[1].unit_text : std::string();
    for (std::int32_t i = 1; i <= SampleCount; ++i)
        if (Samples[i].unit_text != unit)
            unit.clear();
    std::ofstream out(to, std::ios::binary);
    out << "count\t" << SampleCount << "\tunit\t" << unit << "\tafter\t" << after << "\n";
    char value[40];
    for (std::int32_t i = 1; i <= SampleCount; ++i) {
        const SampleRecord& r = Samples[i];
        // Shortest text that gives the same double back, whatever the locale.
        *std::to_chars(value, value + sizeof value - 1, r.value).ptr = '\0';
        // The reading's decimals counted by hand here, not by the writer's
        // rule: as sent, or as shown when that is not known.
        const std::size_t sep = r.data_text.find_first_of(".,");
        const int shown = sep == std::string::npos ? 0 : int(r.data_text.size() - sep - 1);
        const int decimals = r.decimals >= 0 ? std::max<int>(r.decimals, shown) : shown;
        // The local time it was received, to the second.
        std::string received;
        if (r.received) {
            const std::int64_t ms = r.received->utc_ms + std::int64_t(r.received->offset_s) * 1000;
            const std::time_t seconds = std::time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
            std::tm t{};
#ifdef _WIN32
            gmtime_s(&t, &seconds);
#else
            gmtime_r(&seconds, &t);
#endif
            char text[32];
            received.assign(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t));
        }
        out << r.no << '\t' << r.trh_text << '\t' << value << '\t' << decimals << '\t' << r.unit_text << '\t'
            << r.time_text << '\t' << received << '\n';
    }
}
