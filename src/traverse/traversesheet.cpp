#include "traverse/traversesheet.h"

#include "traverse/traversefiles.h"

#include <xlsxwriter.h>

#include <algorithm>

namespace {

// Characters, not bytes: what a column's width is counted in.
std::size_t characters(const std::string& utf8)
{
    return std::size_t(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

} // namespace

std::string traverseSheetName(int index)
{
    return index <= 0 ? std::string("Traverse") : "Traverse " + std::to_string(index + 1);
}

bool writeTraverseSheet(lxw_workbook* book, const std::string& name, const TraverseRecord& record, std::string& reason)
{
    const TraverseRows rows = traverseRows(record);
    lxw_worksheet* sheet = workbook_add_worksheet(book, name.c_str());
    if (!sheet) {
        reason = "cannot add the sheet " + name + " to the workbook";
        return false;
    }
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);

    // Widths first: in constant-memory mode the columns are set before any
    // row is written. The facts' names are long; the table's cells are not.
    std::vector<std::size_t> widths;
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (widths.size() <= c)
                widths.resize(c + 1, 8);
            const TraverseCell& cell = row[c];
            // A title spans the row; a fact's name sets the first column.
            if (cell.kind == TraverseCell::Kind::Text && !(row.size() == 1 && cell.heading))
                widths[c] = std::max(widths[c], std::min<std::size_t>(characters(cell.text), 60));
        }
    for (std::size_t c = 0; c < widths.size(); ++c)
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), double(widths[c]) + 2, nullptr);

    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const TraverseCell& cell = rows[r][c];
            lxw_error e = LXW_NO_ERROR;
            if (cell.kind == TraverseCell::Kind::Number)
                e = worksheet_write_number(sheet, lxw_row_t(r), lxw_col_t(c), cell.number, nullptr);
            else if (cell.kind == TraverseCell::Kind::Text && !cell.text.empty())
                e = worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), cell.text.c_str(),
                                           cell.heading ? bold : nullptr);
            if (e != LXW_NO_ERROR) {
                reason = std::string("cannot write the sheet ") + name + ": " + lxw_strerror(e);
                return false;
            }
        }
    return true;
}
