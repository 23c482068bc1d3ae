#pragma once

#include <string>

// The text report and the CSV file of samples 1 to SampleCount, in the user's
// 8-bit code page. Both create or replace the file at path (the path itself
// is UTF-8) and answer false, with the reason, when it could not be written;
// the user's old file is then left as it was.
bool writeTextReport(const std::string& path, const std::string& title, std::string* reason = nullptr);
bool writeCsvFile(const std::string& path, std::string* reason = nullptr);
