#pragma once

// A picture drawn for the screen, put on paper: the drawing surface's pixels
// become twips at the screen's 15 a pixel (96 dpi), from a chosen origin on
// the page, so the picture prints at the size it shows. The paper stays
// white and the printer draws in black: the background is left out, lines
// keep their style, circles are drawn as outlines.

#include "platform/draw/drawsurface.h"
#include "platform/draw/twips.h"
#include "platform/print/printer.h"

class PrinterSurface : public DrawingSurface {
public:
    PrinterSurface(Printer& printer, int left_twips, int top_twips)
        : printer_(printer), left_(left_twips), top_(top_twips)
    {
    }

    void fillBackground(VbColour) override {}
    void line(int x1, int y1, int x2, int y2, VbColour, LineStyle style) override
    {
        if (ok_ && style != style_)
            ok_ = printer_.setLineStyle(style);
        style_ = style;
        ok_ = ok_ && printer_.line(x(x1), y(y1), x(x2), y(y2));
    }
    void circle(int cx, int cy, int radius, VbColour, VbColour) override
    {
        ok_ = ok_ && printer_.circle(x(cx), y(cy), pixelsToTwips(radius));
    }

    // The place on the page of a point of the picture.
    int x(int pixels) const { return left_ + pixelsToTwips(pixels); }
    int y(int pixels) const { return top_ + pixelsToTwips(pixels); }
    // False once the printer refused an operation; nothing is drawn after it.
    bool ok() const { return ok_; }

private:
    Printer& printer_;
    int left_, top_;
    bool ok_ = true;
    // The printer's style as the reports leave it before a picture.
    LineStyle style_ = LineStyle::Solid;
};
