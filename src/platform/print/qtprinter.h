#pragma once

#include "platform/print/printer.h"
#include "platform/print/printsystemjob.h"

#include <QPainter>
#include <QString>

#include <memory>

class QPagedPaintDevice;
class QPdfWriter;
class QPrinter;
class QTemporaryFile;

// The reports' printer on Qt: the system's default printer, or a PDF file.
// Positions arrive in twips from the top-left corner of the printable area
// and become device units at the printer's resolution (1440 dpi where the
// device allows it, so that one unit is one twip). The document begins with
// the first thing drawn, so paper and orientation set before it apply to the
// first page. A printer that cannot be opened fails there, and from then on
// every operation fails. Where the print system is asked directly (CUPS on
// Linux), the pages go to a PDF file of its own and the window never waits
// on the print server: it is asked for the printer on a thread of its own
// while the caller waits with its events running and Cancel offered, before
// the first page and again while the document is sent. A refused job makes
// endDocument() fail; what becomes of a job it took is watched from then on
// without holding the caller, and told to the onJobEnd() handler.
class QtPrinter : public Printer {
public:
    QtPrinter();                               // the system's default printer
    explicit QtPrinter(const QString& pdfPath); // a PDF file instead
    ~QtPrinter() override;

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
    void onJobEnd(JobEndHandler ended) override { ended_ = std::move(ended); }
    bool cancelled() const override { return cancelled_; }
    bool textWidth(const std::string& text, int& twips) override;

    QPagedPaintDevice& device() { return *device_; }

private:
    bool begun();
    bool fail();
    void takePrinterMargins();
    double resolution() const;
    double toDevice(int twips) const;
    QFont currentFont() const;
    QPen currentPen() const;

    std::unique_ptr<QPrinter> printer_;     // the system's printer through Qt's print engine
    std::unique_ptr<QTemporaryFile> spool_; // the document for the print system
    std::unique_ptr<QPdfWriter> pdf_;       // a PDF file, or the spool
    QPagedPaintDevice* device_ = nullptr;
    std::unique_ptr<PrintSystemJob> job_; // only where the print system is asked directly
    bool cancelled_ = false;
    JobEndHandler ended_;
    QPainter painter_;
    bool failed_ = false;
    int x_ = 0, y_ = 0;
    QString fontName_ = QStringLiteral("Arial");
    double fontSize_ = 10;
    bool bold_ = false;
    LineStyle style_ = LineStyle::Solid;
    bool fillSolid_ = false;
};

// Makes openDefaultPrinter() print on the system's default printer.
void installSystemPrinter();
