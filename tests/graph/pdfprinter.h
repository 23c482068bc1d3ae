#pragma once

// A printer that writes its one document to a PDF file at 1440 dots per inch,
// so a dot is a twip: for looking at a report as it comes out on paper.

#include "platform/printer.h"

#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include <memory>

class PdfPrinter : public Printer {
public:
    explicit PdfPrinter(const QString& path);
    ~PdfPrinter() override;

    bool setPaperSize(int code) override;
    bool setOrientation(int code) override;
    bool setFontName(const std::string& name) override;
    bool setFontSize(double points) override;
    bool setFontBold(bool bold) override;
    bool setPosition(int x, int y) override;
    bool printLine(const std::string& text) override;
    bool pageWidth(int& twips) override;
    bool newPage() override;
    bool setLineStyle(LineStyle style) override;
    bool line(int x1, int y1, int x2, int y2) override;
    bool setFillSolid() override;
    bool circle(int x, int y, int radius) override;
    bool endDocument() override;

private:
    QPainter& painter(); // begins the page on first use, once the paper is set

    QPdfWriter writer_;
    std::unique_ptr<QPainter> painter_;
    QFont font_;
    int x_ = 0, y_ = 0;
    LineStyle style_ = LineStyle::Solid;
    bool fill_ = false;
};
