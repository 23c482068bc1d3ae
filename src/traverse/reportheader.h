#pragma once

// The report's header fields (the instrument's serial number and calibration
// date, the technician's name) kept between runs beside the set-up.

#include "traverse/traversereport.h"

class CDoReg;

// False when the registry refused it (the fields then last for the run only).
bool saveReportHeader(CDoReg& registry, const ReportHeader& header);
// Anything missing reads as empty.
ReportHeader loadReportHeader(CDoReg& registry);
