#include "traverse/reportheader.h"

#include "registry/cdoreg.h"

#include <variant>

namespace {

constexpr const char* Serial = "serial number";
constexpr const char* Calibrated = "calibration date";
constexpr const char* Technician = "technician";

std::string text(CDoReg& r, const char* name)
{
    const CDoReg::Value v = r.GetKeyValueLG(TraverseSetupKey, name);
    const std::string* s = std::get_if<std::string>(&v);
    return s ? *s : std::string();
}

} // namespace

bool saveReportHeader(CDoReg& r, const ReportHeader& h)
{
    if (!r.CreatKeyLG(TraverseSetupKey))
        return false;
    bool all = r.SetStringValueLG(TraverseSetupKey, Serial, h.serial_number);
    all = r.SetStringValueLG(TraverseSetupKey, Calibrated, h.calibration_date) && all;
    return r.SetStringValueLG(TraverseSetupKey, Technician, h.technician) && all;
}

ReportHeader loadReportHeader(CDoReg& r)
{
    return {text(r, Serial), text(r, Calibrated), text(r, Technician)};
}
