#pragma once

// Where the probe goes: the point positions of each traverse method, as
// fractions of a side or a diameter from the wall, and the points of a whole
// cross-section with their insertion depths.

#include "traverse/crosssection.h"

#include <span>
#include <string>
#include <vector>

enum class Method {
    LogTchebycheff, // rectangular and round ducts
    EqualArea,      // rectangular and round ducts
    FaceGrid,       // faces
};

// The published log-Tchebycheff positions: for 5, 6 or 7 traverse lines on a
// side of a rectangular duct, for 6, 8 or 10 points on a diameter of a round
// one. Empty for any other count.
std::span<const double> logTchebycheffRectangular(int lines);
std::span<const double> logTchebycheffRound(int points_per_diameter);

// Equal-area positions on a diameter of a round duct (an even count of 2 or
// more): each point on the circle that halves the area of its annulus, the
// annuli being of equal area.
std::vector<double> equalAreaRound(int points_per_diameter);

// The centres of n equal parts of a side (equal-area rectangles, face cells).
std::vector<double> equalParts(int n);

// The counts the rules ask for on one side of the given length:
//   log-Tchebycheff: 5 lines below 30 in, 6 from 30 to 36 in, 7 above;
//   equal area: rectangles at most 150 mm (6 in) apart, 4 to 8 a side, so
//     16 to 64 points (a side beyond 8 × 150 mm gets 8 and wider spacing);
//   face grid: cells of at most about 300 mm (1 ft), at least 2 a side.
int logTchebycheffLinesFor(double side, LengthUnit unit);
int equalAreaLinesFor(double side, LengthUnit unit);
int faceCellsFor(double side, LengthUnit unit);

// What the user chose. Counts left at 0 take the rule's count for the side.
struct PlanChoice {
    Method method = Method::LogTchebycheff;
    int lines = 0;           // rectangular and face: traverse lines across the width
    int points_per_line = 0; // rectangular and face: points along each line (down the height)
    int points_per_diameter = 6; // round
    int diameters = 2;           // round: 2 at 90° or 3 at 60°
};

struct TraversePoint {
    int number = 0;       // 1-based, the order of taking
    int line = 0;         // 1-based: the traverse line (a diameter for a round duct)
    int index_on_line = 0; // 1-based from the wall the probe enters
    // Insertion depth from the wall the probe enters, in the section's unit
    // (down from the top wall for a rectangle or a face).
    double depth = 0;
    // Rectangular and face: the line's distance from the left wall, in the
    // section's unit. Round: the diameter's angle from the vertical, degrees.
    double line_offset = 0;
    // The point in the section's picture: 0..1 across and down the width and
    // height (the diameter's square for a round duct), from the top left.
    double u = 0;
    double v = 0;
};

struct TraverseLayout {
    std::vector<TraversePoint> points;
    int lines = 0;
    int points_per_line = 0;
    std::string problem; // why no points, empty when there are
};

// The points of a cross-section, numbered line by line from the wall the
// probe enters. A choice the rules do not allow (too few lines for a side, a
// count without a table, a method the shape does not take) gives no points
// and says why.
TraverseLayout planTraverse(const CrossSection& section, const PlanChoice& choice);

// The depth as the marking sheet and the window show it: whole millimetres,
// or inches to two decimals.
std::string depthText(double depth, LengthUnit unit);

// "Point 7 of 25, line 2, 288 mm from the wall".
std::string pointAnnouncement(const TraverseLayout& layout, int index, LengthUnit unit);
