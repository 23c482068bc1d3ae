#include "traverse/reportheader.h"

#include "platform/registry/memoryregistry.h"
#include "registry/cdoreg.h"
#include "traverse/traversesetup.h"

#include <gtest/gtest.h>

namespace {

TEST(ReportHeader, KeptBesideTheSetUpAndReadBack)
{
    MemoryRegistry memory;
    CDoReg registry(memory);
    EXPECT_EQ(loadReportHeader(registry), ReportHeader{});
    const ReportHeader h{"AV-2231/7", "1 März 2026", "Zoë Okafor"};
    ASSERT_TRUE(saveReportHeader(registry, h));
    EXPECT_EQ(loadReportHeader(registry), h);
    // The set-up's own values are untouched by it, and it by theirs.
    TraverseSetup s;
    s.label = "AHU-3";
    ASSERT_TRUE(saveTraverseSetup(registry, s));
    EXPECT_EQ(loadReportHeader(registry), h);
    EXPECT_EQ(loadTraverseSetup(registry).label, "AHU-3");
    // A field cleared is cleared.
    ASSERT_TRUE(saveReportHeader(registry, {"", h.calibration_date, h.technician}));
    EXPECT_EQ(loadReportHeader(registry).serial_number, "");
}

} // namespace
