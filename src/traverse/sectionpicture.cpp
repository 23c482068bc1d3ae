#include "traverse/sectionpicture.h"

#include "platform/text/rounding.h"

#include <algorithm>
#include <cmath>
#include <numbers>

SectionPicture layOutPicture(const CrossSection& s, const TraverseLayout& layout, int width, int height)
{
    SectionPicture pic;
    pic.round = s.shape == Shape::Round;
    const double room_w = std::max(width - 2 * PictureMargin, 1);
    const double room_h = std::max(height - 2 * PictureMargin, 1);
    const double sw = pic.round ? s.diameter : s.width;
    const double sh = pic.round ? s.diameter : s.height;
    if (!(sw > 0) || !(sh > 0))
        return pic;
    const double scale = std::min(room_w / sw, room_h / sh);
    pic.width = roundHalfEven(sw * scale);
    pic.height = roundHalfEven(sh * scale);
    pic.left = PictureMargin + (int(room_w) - pic.width) / 2;
    pic.top = PictureMargin + (int(room_h) - pic.height) / 2;

    auto at = [&](double u, double v) {
        return PictureMark{pic.left + roundHalfEven(u * pic.width), pic.top + roundHalfEven(v * pic.height)};
    };
    for (const TraversePoint& p : layout.points) {
        const PictureMark m = at(p.u, p.v);
        pic.marks.push_back(m);
        pic.labels.push_back({PictureLabel::Kind::Number, m.x, m.y - PointMarkRadius - 8, std::to_string(p.number)});
        // The depths once, beside the first line's points; the distances of
        // the lines once, above their first point.
        if (p.line == 1)
            pic.labels.push_back({PictureLabel::Kind::Depth, pic.left - PictureMargin / 2, m.y, depthText(p.depth, s.unit)});
        if (!pic.round && p.index_on_line == 1)
            pic.labels.push_back(
                {PictureLabel::Kind::Offset, m.x, pic.top - PictureMargin / 2, depthText(p.line_offset, s.unit)});
    }

    for (int line = 1; line <= layout.lines; ++line) {
        if (pic.round) {
            const double a = 180.0 * (line - 1) / layout.lines * std::numbers::pi / 180;
            const PictureMark from = at(0.5 + 0.5 * std::sin(a), 0.5 - 0.5 * std::cos(a));
            const PictureMark to = at(0.5 - 0.5 * std::sin(a), 0.5 + 0.5 * std::cos(a));
            pic.lines.push_back({from.x, from.y, to.x, to.y});
        } else {
            const auto first = std::find_if(layout.points.begin(), layout.points.end(),
                                            [line](const TraversePoint& p) { return p.line == line; });
            if (first == layout.points.end())
                continue;
            const PictureMark m = at(first->u, 0);
            pic.lines.push_back({m.x, pic.top, m.x, pic.top + pic.height});
        }
    }
    return pic;
}

VbColour heatColour(double ratio)
{
    // 0 at 80 %, 1 at 100 %, 2 at 120 %.
    const double t = std::clamp((ratio - 0.8) / 0.2, 0.0, 2.0);
    auto colour = [](double r, double g, double b) {
        return VbColour(std::lround(r * 255)) | VbColour(std::lround(g * 255)) << 8 | VbColour(std::lround(b * 255)) << 16;
    };
    if (t <= 1)
        return colour(0, t, 1 - t);
    return colour(t - 1, 2 - t, 0);
}

void drawSectionPicture(DrawingSurface& surface, const SectionPicture& pic, std::span<const PointResult> results,
                        std::optional<int> current, std::optional<double> heat_average)
{
    drawSectionOutline(surface, pic);
    drawSectionMarks(surface, pic, results, current, heat_average);
}

void drawSectionOutline(DrawingSurface& surface, const SectionPicture& pic)
{
    surface.fillBackground(VbWhite);
    if (pic.width <= 0 || pic.height <= 0)
        return;
    if (pic.round) {
        surface.circle(pic.left + pic.width / 2, pic.top + pic.height / 2, pic.width / 2, VbBlack, VbWhite);
    } else {
        const int r = pic.left + pic.width, b = pic.top + pic.height;
        surface.line(pic.left, pic.top, r, pic.top, VbBlack, LineStyle::Solid);
        surface.line(r, pic.top, r, b, VbBlack, LineStyle::Solid);
        surface.line(r, b, pic.left, b, VbBlack, LineStyle::Solid);
        surface.line(pic.left, b, pic.left, pic.top, VbBlack, LineStyle::Solid);
    }
    for (const SectionPicture::Segment& l : pic.lines)
        surface.line(l.x1, l.y1, l.x2, l.y2, TraverseLineColour, LineStyle::Dotted);
}

void drawSectionMarks(DrawingSurface& surface, const SectionPicture& pic, std::span<const PointResult> results,
                      std::optional<int> current, std::optional<double> heat_average)
{
    for (std::size_t i = 0; i < pic.marks.size(); ++i) {
        VbColour fill = MarkPending;
        if (i < results.size()) {
            const PointResult& p = results[i];
            if (p.state == PointState::Taken && heat_average && *heat_average > 0)
                fill = heatColour(p.stats.mean / *heat_average);
            else if (p.state == PointState::Taken)
                fill = p.unsteady ? MarkUnsteady : MarkTaken;
            else if (p.state == PointState::Skipped)
                fill = MarkSkipped;
        }
        const bool now = current && *current == int(i);
        surface.circle(pic.marks[i].x, pic.marks[i].y, now ? PointMarkRadius + 2 : PointMarkRadius,
                       now ? MarkCurrent : VbBlack, now ? MarkCurrent : fill);
    }
}
