#pragma once

#include "platform/draw/colour.h"

#include <string>
#include <vector>

enum class LineStyle { Solid, Dotted };

// What the charts draw with: pixel coordinates from the drawing area's inner
// top-left corner, y growing downwards, every line one pixel wide. Nothing
// drawn survives a fillBackground.
class DrawingSurface {
public:
    virtual ~DrawingSurface() = default;
    virtual void fillBackground(VbColour colour) = 0;
    virtual void line(int x1, int y1, int x2, int y2, VbColour colour, LineStyle style) = 0;
    // A circle of the given radius, outlined in `outline` and filled with `fill`.
    virtual void circle(int x, int y, int radius, VbColour outline, VbColour fill) = 0;
};

// Keeps every operation in order so tests can read back exact coordinates.
class RecordingSurface : public DrawingSurface {
public:
    enum class Kind { Fill, Line, Circle };
    struct Op {
        Kind kind;
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0; // circle: centre in x1,y1; radius in x2
        VbColour colour = 0;                // fill colour, line colour or circle outline
        VbColour fill = 0;                  // circle fill
        LineStyle style = LineStyle::Solid;
        bool operator==(const Op&) const = default;
    };

    void fillBackground(VbColour colour) override { ops.push_back({Kind::Fill, 0, 0, 0, 0, colour, colour}); }
    void line(int x1, int y1, int x2, int y2, VbColour colour, LineStyle style) override
    {
        ops.push_back({Kind::Line, x1, y1, x2, y2, colour, 0, style});
    }
    void circle(int x, int y, int radius, VbColour outline, VbColour fill) override
    {
        ops.push_back({Kind::Circle, x, y, radius, 0, outline, fill});
    }

    std::vector<Op> ops;
};
