#include "platform/print/printer.h"

namespace {
// Without a platform printer every operation fails, which the reports show as
// their printer error.
class NoPrinter : public Printer {
public:
    bool setPaperSize(int) override { return false; }
    bool setOrientation(int) override { return false; }
    bool setFontName(const std::string&) override { return false; }
    bool setFontSize(double) override { return false; }
    bool setFontBold(bool) override { return false; }
    bool setPosition(int, int) override { return false; }
    bool printLine(const std::string&) override { return false; }
    bool pageWidth(int&) override { return false; }
    bool newPage() override { return false; }
    bool setLineStyle(LineStyle) override { return false; }
    bool line(int, int, int, int) override { return false; }
    bool setFillSolid() override { return false; }
    bool circle(int, int, int) override { return false; }
    bool endDocument() override { return false; }
};
} // namespace

std::string jobNotCancelledText(const std::string& reason)
{
    std::string text = "The print job could not be cancelled and may still be printed.";
    if (!reason.empty())
        text += "\n" + reason;
    return text;
}

std::string jobDoneText(const std::string& what, JobEnd end)
{
    if (end == JobEnd::HandedOver)
        return what + " waits at the printer to be released.";
    return what + " has printed.";
}

static PrinterFactory& factory()
{
    static PrinterFactory f;
    return f;
}

void setPrinterFactory(PrinterFactory f) { factory() = std::move(f); }

std::shared_ptr<Printer> openDefaultPrinter()
{
    if (factory())
        if (auto printer = factory()())
            return printer;
    return std::make_shared<NoPrinter>();
}
