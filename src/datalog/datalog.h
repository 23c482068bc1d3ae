#pragma once

// What the other windows call of the data log panel.

#include <QString>

#include <cstdint>
#include <string>

// Empties the grid to its heading row and one empty row.
void clearDataGrid();
// The new top row of the grid for Samples[n], and the count label set to n.
void addSampleRow(std::int32_t n);
// The caption of the count label (DataForm.Label4).
void setSampleCountCaption(const QString& caption);
// The caption of the data log's clock (DataForm.Label1).
QString clockCaption();

// The text report and the CSV file of the store saved to path, as
// writeTextReport and writeCsvFile do, but built and written on a thread of
// their own: the samples are copied from the store first, so the store may
// change as soon as the save starts, and the window runs on while a full
// store's file is built and while a slow disk or a pipe takes it; a long save shows its progress with a Cancel. True once the
// file is written; else false with the reason, the old file left as it was.
bool saveTextReport(const QString& path, const std::string& title, std::string* reason);
bool saveCsvFile(const QString& path, std::string* reason);
