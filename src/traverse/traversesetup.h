#pragma once

// A traverse's set-up as the window keeps it between runs: the cross-section,
// the method, the label, the design flow, the air's pressure or elevation,
// the dwell and the limit of a steady point.

#include "traverse/capture.h"
#include "traverse/crosssection.h"
#include "traverse/positions.h"
#include "traverse/results.h"

#include <optional>
#include <string>

class CDoReg;

struct TraverseSetup {
    CrossSection section{Shape::Rectangular, LengthUnit::Millimetre, 600, 400, 300};
    PlanChoice choice;
    std::string label;
    std::optional<DesignFlow> design;
    Ambient ambient;
    DwellSetting dwell;
    double unsteady_limit_percent = DefaultUnsteadyLimitPercent;
    bool sound = false; // a short sound at the dwell's end
    bool operator==(const TraverseSetup&) const;
};

// The key below the registry class's base that holds it.
inline constexpr const char* TraverseSetupKey = "brevanti.exe\\Traverse";

// False when the registry refused it (the set-up then lasts for the run only).
bool saveTraverseSetup(CDoReg& registry, const TraverseSetup& setup);
// Anything missing or unreadable takes its default.
TraverseSetup loadTraverseSetup(CDoReg& registry);
