#pragma once

// What a workbook of the store must hold, written down for readworkbook.py,
// which reads the workbook back with openpyxl and compares.

#include "datalog/workbook.h"
#include "store/store.h"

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
        // The reading's decimals counted by hand here, not by the writer's rule.
        const std::size_t sep = r.data_text.find_first_of(".,");
        const std::size_t decimals = sep == std::string::npos ? 0 : r.data_text.size() - sep - 1;
        out << r.no << '\t' << r.trh_text << '\t' << value << '\t' << decimals << '\t' << r.unit_text << '\t'
            << r.time_text << '\n';
    }
}
