#pragma once

// A printer that takes 2 ms a page and only counts, so that a full store's
// report takes a few seconds without a real device behind it.

#include "platform/print/printer.h"

#include <QThread>

class PacedPrinter : public Printer {
public:
    bool setPaperSize(int) override { return true; }
    bool setOrientation(int) override { return true; }
    bool setFontName(const std::string&) override { return true; }
    bool setFontSize(double) override { return true; }
    bool setFontBold(bool) override { return true; }
    bool setPosition(int, int) override { return true; }
    bool printLine(const std::string&) override { return true; }
    bool pageWidth(int& twips) override
    {
        twips = 11906;
        return true;
    }
    bool newPage() override
    {
        QThread::msleep(2);
        ++pages;
        return true;
    }
    bool setLineStyle(LineStyle) override { return true; }
    bool line(int, int, int, int) override { return true; }
    bool setFillSolid() override { return true; }
    bool circle(int, int, int) override { return true; }
    bool endDocument() override
    {
        ended = true;
        return true;
    }

    int pages = 0;
    bool ended = false;
};
