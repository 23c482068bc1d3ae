#pragma once

// The picture of a cross-section with its points, in pixels of a drawing area
// of a given size: where each point's mark goes and where the texts go (each
// point's number, the depths down the left side, the lines' distances along
// the top), then the drawing itself through the drawing surface, the texts
// being the window's or the page's.

#include "platform/draw/drawsurface.h"
#include "traverse/positions.h"
#include "traverse/results.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

struct PictureLabel {
    enum class Kind { Number, Depth, Offset };
    Kind kind = Kind::Number;
    int x = 0; // the text's centre
    int y = 0;
    std::string text;
};

struct PictureMark {
    int x = 0;
    int y = 0;
};

struct SectionPicture {
    // The section's box: the rectangle, or the circle's bounding square.
    int left = 0, top = 0, width = 0, height = 0;
    bool round = false;
    std::vector<PictureMark> marks; // one per point, in the layout's order
    std::vector<PictureLabel> labels;
    // The traverse lines (diameters), end to end.
    struct Segment {
        int x1, y1, x2, y2;
    };
    std::vector<Segment> lines;
};

inline constexpr int PictureMargin = 44;  // room for the depths and distances
inline constexpr int PointMarkRadius = 5;

// Colours of the marks (&H00BBGGRR&).
inline constexpr VbColour MarkPending = VbWhite;
inline constexpr VbColour MarkTaken = 0x0000A000;
inline constexpr VbColour MarkUnsteady = VbYellow;
inline constexpr VbColour MarkSkipped = VbSilver;
inline constexpr VbColour MarkCurrent = VbRed;
inline constexpr VbColour TraverseLineColour = 0x00808080;

// The heat map's colour of a point whose mean is `ratio` of the traverse's
// average: blue at 80 % and below, green at 100 %, red at 120 % and above,
// blended in between.
VbColour heatColour(double ratio);

SectionPicture layOutPicture(const CrossSection& section, const TraverseLayout& layout, int width, int height);

// Background, outline, traverse lines, then every mark: filled by its point's
// state, the current one in red and larger. With the traverse's average, a
// heat map: each taken point (unsteady ones too) filled by heatColour.
void drawSectionPicture(DrawingSurface& surface, const SectionPicture& picture,
                        std::span<const PointResult> results, std::optional<int> current,
                        std::optional<double> heat_average = std::nullopt);
// Its two halves: what changes only with the layout or the size (a window
// may keep it), and the marks.
void drawSectionOutline(DrawingSurface& surface, const SectionPicture& picture);
void drawSectionMarks(DrawingSurface& surface, const SectionPicture& picture, std::span<const PointResult> results,
                      std::optional<int> current, std::optional<double> heat_average = std::nullopt);
