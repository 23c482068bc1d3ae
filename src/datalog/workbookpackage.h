#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Reads a written workbook back before it may replace the user's file.
// libxlsxwriter does not see every failed write of its own temporary files
// (a full disk, a file size limit): it closes a package with an empty part
// or a sheet cut mid-row and says nothing. Answers empty when the package is
// whole (every part there, every part's bytes as its checksum says, every
// part the content types name present, the sheet closed) and its first sheet
// has `rows` rows; otherwise what is wrong.
std::string workbookPackageFault(const std::filesystem::path& file, std::int64_t rows);
