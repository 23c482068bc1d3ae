#include "traverse/traversesetup.h"

#include "platform/registry/memoryregistry.h"
#include "registry/cdoreg.h"

#include <gtest/gtest.h>

namespace {

TraverseSetup roundDuct()
{
    TraverseSetup s;
    s.section = {Shape::Round, LengthUnit::Inch, 20, 10, 12.5};
    s.choice.method = Method::EqualArea;
    s.choice.points_per_diameter = 10;
    s.choice.diameters = 3;
    s.label = "AHU-2 supply, Büro 3";
    s.design = DesignFlow{850.5, FlowUnit::CubicFeetPerMinute, 7.5};
    s.ambient.elevation_m = 1609.3;
    s.dwell = {DwellSetting::Kind::Readings, 5, 12};
    s.unsteady_limit_percent = 15;
    s.sound = true;
    return s;
}

TEST(TraverseSetup, KeptInTheRegistryAndReadBack)
{
    MemoryRegistry memory;
    CDoReg registry(memory);
    const TraverseSetup s = roundDuct();
    ASSERT_TRUE(saveTraverseSetup(registry, s));
    EXPECT_TRUE(loadTraverseSetup(registry) == s);
    // Numbers with a period, whatever the user's settings.
    EXPECT_EQ(std::get<std::string>(registry.GetKeyValueLG(TraverseSetupKey, "diameter")), "12.5");

    // Clearing an optional value clears it in the registry too.
    TraverseSetup plain = s;
    plain.design.reset();
    plain.ambient = {101.3, std::nullopt};
    ASSERT_TRUE(saveTraverseSetup(registry, plain));
    EXPECT_TRUE(loadTraverseSetup(registry) == plain);
}

TEST(TraverseSetup, DefaultsForWhatIsMissingOrUnreadable)
{
    MemoryRegistry memory;
    CDoReg registry(memory);
    EXPECT_TRUE(loadTraverseSetup(registry) == TraverseSetup{});

    ASSERT_TRUE(saveTraverseSetup(registry, roundDuct()));
    const std::pair<const char*, const char*> spoilt[] = {
        {"shape", "hexagonal"}, {"diameter", "-3"},      {"points per diameter", "ten"},
        {"diameters", "4"},     {"design unit", "gal/h"}, {"dwell seconds", "5,5"},
    };
    for (const auto& [name, value] : spoilt)
        ASSERT_TRUE(registry.SetStringValueLG(TraverseSetupKey, name, value));
    const TraverseSetup s = loadTraverseSetup(registry);
    const TraverseSetup defaults;
    EXPECT_EQ(s.section.shape, defaults.section.shape);
    EXPECT_EQ(s.section.diameter, defaults.section.diameter);
    EXPECT_EQ(s.choice.points_per_diameter, defaults.choice.points_per_diameter);
    EXPECT_EQ(s.choice.diameters, defaults.choice.diameters);
    ASSERT_TRUE(s.design);
    EXPECT_EQ(s.design->unit, FlowUnit::CubicMetresPerSecond);
    EXPECT_EQ(s.design->flow, 850.5);
    EXPECT_EQ(s.dwell.seconds, defaults.dwell.seconds);
    EXPECT_EQ(s.label, "AHU-2 supply, Büro 3"); // the rest as kept
}

TEST(TraverseSetup, ARefusingRegistryIsReported)
{
    MemoryRegistry memory;
    CDoReg registry(memory);
    ASSERT_TRUE(registry.CreatKeyLG(TraverseSetupKey));
    ASSERT_TRUE(memory.denyAccess(std::string(CDoReg::BasePath) + TraverseSetupKey, KeySetValue));
    EXPECT_FALSE(saveTraverseSetup(registry, roundDuct()));
}

} // namespace
