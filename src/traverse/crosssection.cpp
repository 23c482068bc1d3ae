#include "traverse/crosssection.h"

#include <cmath>
#include <numbers>

double metresPer(LengthUnit unit)
{
    return unit == LengthUnit::Inch ? MetresPerInch : 0.001;
}

const char* unitSymbol(LengthUnit unit)
{
    return unit == LengthUnit::Inch ? "in" : "mm";
}

namespace {

bool usable(double length)
{
    return std::isfinite(length) && length > 0;
}

} // namespace

std::string crossSectionProblem(const CrossSection& section)
{
    if (section.shape == Shape::Round)
        return usable(section.diameter) ? std::string() : std::string("The inside diameter must be a length above 0.");
    if (!usable(section.width) || !usable(section.height))
        return section.shape == Shape::Face ? "The face's width and height must be lengths above 0."
                                            : "The inside width and height must be lengths above 0.";
    return {};
}

double areaSquareMetres(const CrossSection& section)
{
    if (!crossSectionProblem(section).empty())
        return 0;
    const double m = metresPer(section.unit);
    if (section.shape == Shape::Round) {
        const double d = section.diameter * m;
        return std::numbers::pi * d * d / 4;
    }
    return section.width * m * (section.height * m);
}

double areaSquareFeet(const CrossSection& section)
{
    return areaSquareMetres(section) / SquareMetresPerSquareFoot;
}
