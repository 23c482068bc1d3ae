#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Reads a written workbook back before it may replace the user's file.
// libxlsxwriter does not see every failed write of its own temporary files
// (a full disk, a file size limit): it closes a package with an empty part
// or a sheet cut mid-row and says nothing. Answers empty when the package is
// whole (every part there, every part's bytes as its checksum says, every
// part the content types name present, each worksheet closed) and its
// worksheets have `rows` rows, the first sheet rows[0], and so on; otherwise
// what is wrong.
std::string workbookPackageFault(const std::filesystem::path& file, const std::vector<std::int64_t>& rows);
