#include "traverse/traversefiles.h"

#include "support/scopedregional.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// A 600 × 600 mm hood face on a 2 × 2 grid: points at 150 and 450 mm.
// Point 1 averaged 0.5 m/s over samples 1-5, point 2 0.42 over 6-10, point 3
// was skipped, point 4 averaged 0.61 over samples 12, 13 and 15, unsteady.
TraverseRecord hoodRecord()
{
    TraverseRecord t;
    t.setup.section = {Shape::Face, LengthUnit::Millimetre, 600, 600, 0};
    t.setup.choice.method = Method::FaceGrid;
    t.setup.label = "Hood 3 \"north\" Büro";
    t.setup.design = DesignFlow{0.2, FlowUnit::CubicMetresPerSecond, 10};
    t.layout = planTraverse(t.setup.section, t.setup.choice);
    t.points.resize(4);
    t.points[0] = {PointState::Taken, {5, 0.5, 0.45, 0.55, 0.04, 0.08}, false, {1, 2, 3, 4, 5}, std::nullopt};
    t.points[1] = {PointState::Taken, {5, 0.42, 0.4, 0.44, 0.02, 0.02 / 0.42}, false, {6, 7, 8, 9, 10}, std::nullopt};
    t.points[2].state = PointState::Skipped;
    t.points[3] = {PointState::Taken, {3, 0.61, 0.5, 0.7, 0.1, 0.1 / 0.61}, true, {12, 13, 15}, std::nullopt};
    ResultInputs in;
    in.area_m2 = 0.36;
    in.design = t.setup.design;
    t.results = computeResults(t.points, in);
    t.flow_units = {FlowUnit::LitresPerSecond};
    t.date = "2026-12-14";
    t.header = {"AV-1", "", ""};
    return t;
}

std::vector<std::string> linesOf(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(bytes.substr(at, end - at));
    EXPECT_EQ(at, bytes.size()) << "a line without CR LF at the end";
    return lines;
}

TEST(TraverseFiles, TextReportHasTheFactsResultsAndAColumnedTable)
{
    ScopedRegional regional(",");
    const auto bytes = traverseTextReport(hoodRecord());
    ASSERT_TRUE(bytes);
    const std::vector<std::string> lines = linesOf(*bytes);
    // (0.5 + 0.42 + 0.61) / 3 = 0.51 m/s; × 0.36 m² = 0.1836 m³/s = 183.6 L/s,
    // 91.8 % of the 0.2 m³/s design. The user's decimal comma.
    const std::vector<std::string> wanted = {
        "Brevanti Traverse Report",
        "",
        "Label: Hood 3 \"north\" B\xFCro",
        "Date: 2026-12-14",
        "Method: face grid, 2 \xD7 2 cells",
        "Cross-section: face 600 \xD7 600 mm, area 0,36 m\xB2 (3,875 ft\xB2)",
        "Instrument: serial number AV-1",
        "Technician: ______________________________",
        "",
        "Points: 3 of 4 taken, 1 skipped, 1 unsteady",
        "Average velocity: 0,51 m/s",
        "Flow: 183,6 L/s",
        "Uniformity: lowest 82,4 %, highest 119,6 % of the average; 100 % of the points within \xB1"
        "20 %",
        "Design 0,2 m\xB3/s: 91,8 %, within \xB1"
        "10 %",
        "No standard-air flow: no barometric pressure or elevation given.",
        "",
        "Point Line Depth mm  Mean m/s   Min       Max       SD        n     State     Samples",
        "1     1    150       0,5        0,45      0,55      0,04      5     taken     1-5",
        "2     1    450       0,42       0,4       0,44      0,02      5     taken     6-10",
        "3     2    150                                                      skipped",
        "4     2    450       0,61       0,5       0,7       0,1       3     unsteady  12-13 15",
    };
    EXPECT_EQ(lines, wanted);
}

TEST(TraverseFiles, CsvKeepsNumbersWithAPointAndQuotesTexts)
{
    ScopedRegional regional(",");
    const auto bytes = traverseCsvFile(hoodRecord());
    ASSERT_TRUE(bytes);
    const std::vector<std::string> lines = linesOf(*bytes);
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_EQ(lines.front(), "\"Brevanti Traverse Report\"");
    EXPECT_TRUE(has("\"Label\",\"Hood 3 \"\"north\"\" B\xFCro\""));
    EXPECT_TRUE(has("\"Area (m\xB2)\",0.36"));
    EXPECT_TRUE(has("\"Calibration date\",\"\""));
    EXPECT_TRUE(has("\"Points skipped\",1"));
    EXPECT_TRUE(has("\"Average velocity (m/s)\",0.51"));
    // Every flow unit, whichever the window shows: 0.1836 m³/s = 660.96 m³/h.
    EXPECT_TRUE(has("\"Flow (m\xB3/h)\",660.96"));
    EXPECT_TRUE(has("\"Within tolerance\",\"yes\""));
    EXPECT_TRUE(has("\"Point\",\"Line\",\"Depth (mm)\",\"Line offset (mm)\",\"Mean (m/s)\",\"Min (m/s)\","
                    "\"Max (m/s)\",\"SD (m/s)\",\"Count\",\"CV (%)\",\"State\",\"Samples\""));
    EXPECT_TRUE(has("1,1,150,150,0.5,0.45,0.55,0.04,5,8,\"taken\",\"1-5\""));
    EXPECT_TRUE(has("3,2,150,450,,,,,,,\"skipped\",\"\""));
    EXPECT_EQ(lines.back().substr(0, 12), "4,2,450,450,");
}

TEST(TraverseFiles, SampleRunsJoinNeighbours)
{
    const std::pair<std::vector<std::int32_t>, std::string> cases[] = {
        {{}, ""}, {{7}, "7"}, {{1, 2, 3}, "1-3"}, {{1, 3, 4, 9}, "1 3-4 9"}};
    for (const auto& [samples, text] : cases)
        EXPECT_EQ(sampleRunsText(samples), text);
}

} // namespace
