#pragma once

// A traverse's sheet in an Excel workbook: the rows of its CSV file, numbers
// as numbers, in a sheet of its own beside whatever else the workbook holds.

#include "traverse/traversereport.h"

#include <string>

struct lxw_workbook;

// Adds the sheet `name` (at most 31 characters, none of []:*?/\) to the
// workbook, which may be in constant-memory mode: rows go in order. False,
// with the reason, when libxlsxwriter refused it.
bool writeTraverseSheet(lxw_workbook* book, const std::string& name, const TraverseRecord& record,
                        std::string& reason);

// "Traverse", or "Traverse <n>" from the second on; a name no sheet of the
// data log takes.
std::string traverseSheetName(int index);
