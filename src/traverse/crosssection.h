#pragma once

// The cross-section a traverse measures: a rectangular or round duct (inside
// dimensions) or a face (a hood opening, a filter, a grille), in millimetres
// or inches as the user measured it.

#include <string>

enum class Shape { Rectangular, Round, Face };
enum class LengthUnit { Millimetre, Inch };

struct CrossSection {
    Shape shape = Shape::Rectangular;
    LengthUnit unit = LengthUnit::Millimetre;
    double width = 0;    // rectangular and face
    double height = 0;   // rectangular and face
    double diameter = 0; // round
};

inline constexpr double MetresPerInch = 0.0254;
inline constexpr double SquareMetresPerSquareFoot = 0.09290304; // (0.3048 m)²

double metresPer(LengthUnit unit);
// "mm" or "in".
const char* unitSymbol(LengthUnit unit);

// Empty when the dimensions the shape uses are positive and finite, else why not.
std::string crossSectionProblem(const CrossSection& section);

// The inside area; 0 for a section with a problem.
double areaSquareMetres(const CrossSection& section);
double areaSquareFeet(const CrossSection& section);
