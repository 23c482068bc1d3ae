// A traverse's workbook sheet read back by openpyxl (dumpsheet.py), on its
// own and as the data log's workbook adds it.
#include "traverse/traversesheet.h"

#include "datalog/workbook.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct Cell {
    std::string type, value;
    bool bold = false;
};

struct Dump {
    std::string sheets;
    std::map<std::string, Cell> cells;
};

Dump readBack(const fs::path& book, const std::string& sheet)
{
    const std::string command = "/usr/bin/python3 '" BREVANTI_DUMP_SHEET "' '" + book.string() + "' '" + sheet + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe.get()))
        out.append(buffer, n);
    Dump d;
    std::istringstream lines(out);
    std::getline(lines, d.sheets);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string at, type, value, bold;
        std::getline(fields, at, '\t');
        std::getline(fields, type, '\t');
        std::getline(fields, value, '\t');
        std::getline(fields, bold, '\t');
        d.cells[at] = {type, value, bold == "1"};
    }
    return d;
}

// A 600 × 600 mm face, 2 × 2 cells; points 1, 2 and 4 taken, point 3 skipped.
TraverseRecord hoodRecord()
{
    TraverseRecord t;
    t.setup.section = {Shape::Face, LengthUnit::Millimetre, 600, 600, 0};
    t.setup.choice.method = Method::FaceGrid;
    t.setup.label = "Hood 3 Büro";
    t.layout = planTraverse(t.setup.section, t.setup.choice);
    t.points.resize(4);
    t.points[0] = {PointState::Taken, {5, 0.5, 0.45, 0.55, 0.04, 0.08}, false, {1, 2, 3, 4, 5}, std::nullopt};
    t.points[1] = {PointState::Taken, {5, 0.42, 0.4, 0.44, 0.02, 0.02 / 0.42}, false, {6, 7, 8, 9, 10}, std::nullopt};
    t.points[2].state = PointState::Skipped;
    t.points[3] = {PointState::Taken, {3, 0.61, 0.5, 0.7, 0.1, 0.1 / 0.61}, true, {12, 13, 15}, std::nullopt};
    ResultInputs in;
    in.area_m2 = 0.36;
    t.results = computeResults(t.points, in);
    t.flow_units = {FlowUnit::LitresPerSecond};
    t.date = "2026-12-14";
    t.header = {"AV-1", "2026-03-01", "R. Okafor"};
    return t;
}

class TraverseSheet : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("brevanti-traversesheet-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

TEST_F(TraverseSheet, NumbersAreNumbersAndTextsTexts)
{
    const fs::path book = folder_ / "traverse.xlsx";
    lxw_workbook* wb = workbook_new(book.string().c_str());
    ASSERT_TRUE(wb);
    std::string reason;
    ASSERT_TRUE(writeTraverseSheet(wb, traverseSheetName(0), hoodRecord(), reason)) << reason;
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

    const Dump d = readBack(book, "Traverse");
    EXPECT_EQ(d.sheets, "Traverse");
    auto cell = [&](const std::string& at) { return d.cells.count(at) ? d.cells.at(at) : Cell{"none", "", false}; };
    EXPECT_EQ(cell("A1").value, "Brevanti Traverse Report");
    EXPECT_TRUE(cell("A1").bold);
    EXPECT_EQ(cell("B2").value, "Hood 3 Büro");
    EXPECT_EQ(cell("B2").type, "s");
    EXPECT_EQ(cell("A6").value, "Area (m²)");
    EXPECT_EQ(cell("B6").type, "n");
    EXPECT_EQ(cell("B6").value, "0.36");
    EXPECT_EQ(cell("B8").value, "AV-1");
    EXPECT_EQ(cell("B10").value, "R. Okafor");
    // Row 12 on: points 4, taken 3, skipped 1, unsteady 1; the average
    // (0.5 + 0.42 + 0.61) / 3 = 0.51 and its flow × 0.36 = 0.1836 m³/s.
    EXPECT_EQ(cell("A12").value, "Points");
    EXPECT_EQ(cell("B12").value, "4");
    EXPECT_EQ(cell("B13").value, "3");
    EXPECT_EQ(cell("A16").value, "Average velocity (m/s)");
    EXPECT_EQ(cell("B16").type, "n");
    EXPECT_NEAR(std::stod(cell("B16").value), 0.51, 1e-12);
    EXPECT_EQ(cell("A17").value, "Flow (m³/s)");
    EXPECT_NEAR(std::stod(cell("B17").value), 0.1836, 1e-12);
    EXPECT_EQ(cell("A20").value, "Flow (CFM)");
    EXPECT_NEAR(std::stod(cell("B20").value), 0.1836 / (0.3048 * 0.3048 * 0.3048 / 60), 1e-9);

    // The table: its heading bold, then a row a point; a skipped point has
    // no figures, only its state.
    int heading = 0;
    for (const auto& [at, c] : d.cells)
        if (c.value == "Point" && at[0] == 'A')
            heading = std::stoi(at.substr(1));
    ASSERT_GT(heading, 20);
    const std::string h = std::to_string(heading);
    EXPECT_TRUE(cell("A" + h).bold);
    EXPECT_EQ(cell("E" + h).value, "Mean (m/s)");
    const std::string p1 = std::to_string(heading + 1), p3 = std::to_string(heading + 3), p4 = std::to_string(heading + 4);
    EXPECT_EQ(cell("A" + p1).type, "n");
    EXPECT_EQ(cell("A" + p1).value, "1");
    EXPECT_EQ(cell("C" + p1).value, "150");
    EXPECT_EQ(cell("E" + p1).type, "n");
    EXPECT_EQ(cell("E" + p1).value, "0.5");
    EXPECT_EQ(cell("I" + p1).value, "5");
    EXPECT_EQ(cell("L" + p1).value, "1-5");
    EXPECT_EQ(cell("E" + p3).type, "none");
    EXPECT_EQ(cell("K" + p3).value, "skipped");
    EXPECT_EQ(cell("K" + p4).value, "unsteady");
    EXPECT_EQ(cell("L" + p4).value, "12-13 15");
}

TEST_F(TraverseSheet, TheDataLogsWorkbookAddsItAfterItsOwnSheets)
{
    const fs::path book = folder_ / "log.xlsx";
    const TraverseRecord t = hoodRecord();
    const std::vector<WorkbookSheet> more = {
        [&t](lxw_workbook* wb, std::string& why) { return writeTraverseSheet(wb, traverseSheetName(0), t, why); },
        [&t](lxw_workbook* wb, std::string& why) { return writeTraverseSheet(wb, traverseSheetName(1), t, why); }};
    std::string reason;
    ASSERT_EQ(writeWorkbook(book.string(), WorkbookSamples::fromStore(), &reason, {}, more), WorkbookResult::Written)
        << reason;
    const Dump d = readBack(book, "Traverse 2");
    EXPECT_EQ(d.sheets, "Samples\tChart\tTraverse\tTraverse 2");
    ASSERT_TRUE(d.cells.count("B6"));
    EXPECT_EQ(d.cells.at("B6").value, "0.36");

    // A sheet that fails fails the workbook, and the old file stays.
    const std::vector<WorkbookSheet> failing = {[](lxw_workbook*, std::string& why) {
        why = "no room for the sheet";
        return false;
    }};
    EXPECT_EQ(writeWorkbook(book.string(), WorkbookSamples::fromStore(), &reason, {}, failing), WorkbookResult::Failed);
    EXPECT_EQ(reason, "no room for the sheet");
    EXPECT_EQ(readBack(book, "Traverse").sheets, "Samples\tChart\tTraverse\tTraverse 2");
}

} // namespace
