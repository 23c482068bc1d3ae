#include "meter/meterframe.h"

#include "support/scopedregional.h"

#include <gtest/gtest.h>

namespace {

MeterFrame frame(std::initializer_list<int> bytes)
{
    MeterFrame f{};
    std::size_t i = 0;
    for (int b : bytes)
        f.at(i++) = static_cast<std::uint8_t>(b);
    return f;
}

// The worked example from the meter's documentation.
const MeterFrame Example = frame({0x01, 0x01, 0x01, 0xC7, 0x00, 0x00, 0x00, 0xFD, 0x01, 0x01, 0x04, 0xD2, 0x03});

TEST(DecodeMeterFrame, WorkedExample)
{
    ScopedRegional point(".");
    FrameReading r = decodeMeterFrame(Example);
    EXPECT_EQ(r.trh_text, "DP25.3\u00B0C 45.5%");
    EXPECT_EQ(r.function_label, "VEL");
    EXPECT_EQ(r.unit_text, "m/s");
    EXPECT_DOUBLE_EQ(r.value, 12.34);
    EXPECT_EQ(r.data_text, "12.34");
}

TEST(DecodeMeterFrame, CommaLocaleUsesCommaEverywhere)
{
    ScopedRegional comma(",");
    FrameReading r = decodeMeterFrame(Example);
    EXPECT_EQ(r.trh_text, "DP25,3\u00B0C 45,5%");
    EXPECT_EQ(r.data_text, "12,34");
}

TEST(DecodeMeterFrame, AllZeroFrame)
{
    ScopedRegional point(".");
    FrameReading r = decodeMeterFrame(MeterFrame{});
    EXPECT_EQ(r.trh_text, " 0 0%");
    EXPECT_EQ(r.trh_text.size(), 5u);
    EXPECT_FALSE(r.function_label);
    EXPECT_FALSE(r.unit_text);
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(r.data_text, "0");
}

struct TrhCase {
    const char* name;
    MeterFrame bytes;
    const char* trh;
};

class TemperatureHumidity : public testing::TestWithParam<TrhCase> {};

TEST_P(TemperatureHumidity, Text)
{
    ScopedRegional point(".");
    EXPECT_EQ(decodeMeterFrame(GetParam().bytes).trh_text, GetParam().trh);
}

// Bytes: kind, unit, rh hi, rh lo, sign, point, t hi, t lo, function, unit, v hi, v lo, v point.
INSTANTIATE_TEST_SUITE_P(
    CodeTables, TemperatureHumidity,
    testing::Values(
        TrhCase{"PlainCelsius", frame({0, 1, 0x01, 0xC7, 0, 0, 0x00, 0xFD}), " 25.3\u00B0C 45.5%"},
        TrhCase{"DewPoint", frame({1, 1, 0x01, 0xC7, 0, 0, 0x00, 0xFD}), "DP25.3\u00B0C 45.5%"},
        TrhCase{"WetBulbFahrenheit", frame({2, 2, 0x01, 0xC7, 0, 0, 0x00, 0xFD}), "WB25.3\u00B0F 45.5%"},
        TrhCase{"UnknownKindHasNoPrefix", frame({3, 1, 0x01, 0xC7, 0, 0, 0x00, 0xFD}), "25.3\u00B0C 45.5%"},
        TrhCase{"UnknownUnitHasNoUnit", frame({1, 0, 0x01, 0xC7, 0, 0, 0x00, 0xFD}), "DP25.3 45.5%"},
        TrhCase{"WholeTemperature", frame({0, 1, 0, 0, 0, 1, 0x00, 0x4D}), " 77\u00B0C 0%"},
        TrhCase{"AnyNonZeroPointIsWhole", frame({0, 1, 0, 0, 0, 7, 0x00, 0x4D}), " 77\u00B0C 0%"},
        TrhCase{"SignOneIsNegative", frame({0, 1, 0, 0, 1, 0, 0x00, 0x64}), " -10\u00B0C 0%"},
        TrhCase{"SignTwoIsPositive", frame({0, 1, 0, 0, 2, 0, 0x00, 0x64}), " 10\u00B0C 0%"},
        TrhCase{"HumidityIgnoresTemperatureFlags", frame({0, 1, 0x03, 0xE8, 1, 1, 0, 0}), " 0\u00B0C 100%"},
        TrhCase{"LargestWords", frame({0, 1, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}), " 6553.5\u00B0C 6553.5%"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FunctionCase {
    int function_code;
    int unit_code;
    const char* label; // nullptr: none
    const char* unit;  // nullptr: none
};

class FunctionAndUnit : public testing::TestWithParam<FunctionCase> {};

TEST_P(FunctionAndUnit, Lookup)
{
    const FunctionCase& c = GetParam();
    FrameReading r = decodeMeterFrame(frame({0, 1, 0, 0, 0, 0, 0, 0, c.function_code, c.unit_code, 0, 1, 1}));
    EXPECT_EQ(r.function_label, c.label ? std::optional<std::string>(c.label) : std::nullopt);
    EXPECT_EQ(r.unit_text, c.unit ? std::optional<std::string>(c.unit) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    CodeTables, FunctionAndUnit,
    testing::Values(FunctionCase{1, 1, "VEL", "m/s"}, FunctionCase{1, 2, "VEL", "km/h"},
                    FunctionCase{1, 3, "VEL", "mil/h"}, FunctionCase{1, 4, "VEL", "ft/m"},
                    FunctionCase{1, 5, "VEL", "ft/s"}, FunctionCase{1, 6, "VEL", "knots"},
                    FunctionCase{1, 0, "VEL", nullptr}, FunctionCase{1, 7, "VEL", nullptr},
                    FunctionCase{2, 1, "FLOW", "CMS"}, FunctionCase{2, 2, "FLOW", "CMM"},
                    FunctionCase{2, 3, "FLOW", "CFM"}, FunctionCase{2, 6, "FLOW", nullptr},
                    FunctionCase{2, 5, "FLOW", nullptr}, FunctionCase{0, 1, nullptr, nullptr},
                    FunctionCase{3, 1, nullptr, nullptr}, FunctionCase{255, 2, nullptr, nullptr}),
    [](const auto& info) {
        return "function" + std::to_string(info.param.function_code) + "unit" + std::to_string(info.param.unit_code);
    });

struct ValueCase {
    int high, low, point;
    double value;
    const char* text;
    int decimals; // as sent, whatever the text drops
};

class MainReading : public testing::TestWithParam<ValueCase> {};

TEST_P(MainReading, ScaledByDecimalPlaces)
{
    ScopedRegional point(".");
    const ValueCase& c = GetParam();
    FrameReading r = decodeMeterFrame(frame({0, 1, 0, 0, 0, 0, 0, 0, 1, 1, c.high, c.low, c.point}));
    EXPECT_DOUBLE_EQ(r.value, c.value);
    EXPECT_EQ(r.data_text, c.text);
    EXPECT_EQ(r.decimals, c.decimals);
}

INSTANTIATE_TEST_SUITE_P(
    CodeTables, MainReading,
    testing::Values(ValueCase{0x04, 0xD2, 1, 1234, "1234", 0}, ValueCase{0x04, 0xD2, 2, 123.4, "123.4", 1},
                    ValueCase{0x04, 0xD2, 3, 12.34, "12.34", 2}, ValueCase{0x04, 0xD2, 4, 1.234, "1.234", 3},
                    ValueCase{0xFF, 0xFF, 0, 65535, "65535", 0}, ValueCase{0xFF, 0xFF, 5, 65535, "65535", 0},
                    ValueCase{0xFF, 0xFF, 4, 65.535, "65.535", 3}, ValueCase{0x00, 0x01, 4, 0.001, "0.001", 3},
                    ValueCase{0x04, 0xB0, 4, 1.2, "1.2", 3}, ValueCase{0x01, 0xF4, 2, 50, "50", 1}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The temperature and humidity text read back gives the frame's numbers,
// kind and unit, whatever separator the text was made with.
TEST(ReadTrhText, GivesBackTheNumbersOfEveryKindUnitSignAndSeparator)
{
    for (const char* separator : {".", ",", "\u00B7"}) {
        ScopedRegional settings(separator);
        for (int kind = 0; kind <= 3; ++kind)
            for (int unit = 0; unit <= 2; ++unit)
                for (int sign : {0, 1})
                    for (int point : {0, 1})
                        for (int raw : {0, 7, 253, 1000, 65535}) {
                            const MeterFrame f = frame({kind, unit, raw >> 8, raw & 0xFF, sign, point, raw >> 8,
                                                        raw & 0xFF, 1, 1, 0, 1, 1});
                            const std::string text = decodeMeterFrame(f).trh_text;
                            SCOPED_TRACE(text);
                            const TrhNumbers n = readTrhText(text);
                            const char* kinds[] = {"air", "DP", "WB", ""};
                            EXPECT_EQ(n.kind, kinds[kind]);
                            EXPECT_EQ(n.unit, unit == 1 ? "\u00B0C" : unit == 2 ? "\u00B0F" : "");
                            const double t = (point == 0 ? raw / 10.0 : raw) * (sign == 1 ? -1 : 1);
                            ASSERT_TRUE(n.temperature);
                            EXPECT_DOUBLE_EQ(*n.temperature, t);
                            ASSERT_TRUE(n.humidity);
                            EXPECT_DOUBLE_EQ(*n.humidity, raw / 10.0);
                            EXPECT_EQ(n.temperatureDecimals, point == 0 && raw % 10 != 0 ? 1 : 0);
                        }
    }
}

TEST(ReadTrhText, ATextOfAnotherMakingGivesNoNumbers)
{
    for (const char* text : {"", "DP", "DP\u00B0C %", "abc def", "DPab\u00B0C 4.5.5%", "DP25.\u00B0C 45.%"}) {
        SCOPED_TRACE(text);
        const TrhNumbers n = readTrhText(text);
        EXPECT_FALSE(n.temperature);
        EXPECT_FALSE(n.humidity);
    }
}

} // namespace
