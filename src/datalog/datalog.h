#pragma once

// What the other windows call of the data log panel.

#include <QString>

#include <cstdint>

// Empties the grid to its heading row and one empty row.
void clearDataGrid();
// The new top row of the grid for Samples[n], and the count label set to n.
void addSampleRow(std::int32_t n);
// The caption of the count label (DataForm.Label4).
void setSampleCountCaption(const QString& caption);
// The caption of the data log's clock (DataForm.Label1).
QString clockCaption();
