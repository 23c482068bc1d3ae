#include "datalog/datafiles.h"

#include "datalog/printednumber.h"
#include "meter/numbertext.h"
#include "platform/text/codepage.h"
#include "platform/text/regional.h"
#include "store/store.h"

#include <charconv>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace {

ContentHook& contentHook()
{
    static ContentHook hook;
    return hook;
}

void contentStep(std::int32_t built)
{
    if (built % ContentHookEvery == 0)
        if (const ContentHook& hook = contentHook())
            hook(built);
}

constexpr int PrintZone = 14;
constexpr const char* LineEnd = "\r\n";

// One line of the text report: each item after the first starts at the next
// print zone, as a BASIC print list separated by commas lays it out. A comma
// always moves on, so an item that fills its zone exactly is followed by a
// whole empty zone rather than by the next item without a gap.
class PrintLine {
public:
    explicit PrintLine(std::string& out) : out_(out) {}

    // False when the system cannot convert the item to its code page.
    bool item(const std::string& utf8)
    {
        if (!first_) {
            const std::size_t next = (column_ / PrintZone + 1) * PrintZone;
            out_.append(next - column_, ' ');
            column_ = next;
        }
        first_ = false;
        const std::size_t start = out_.size();
        if (!appendAnsiCodePage(out_, utf8))
            return false;
        column_ += ansiColumns(out_.data() + start, out_.size() - start);
        return true;
    }

    void end() { out_ += LineEnd; }

private:
    std::string& out_;
    std::size_t column_ = 0;
    bool first_ = true;
};

// Samples 1 to n, either from the store or from a snapshot of it.
template <class SampleAt>
std::optional<std::string> textReport(const std::string& title, const RegionalSettings::DateTime& now, std::int32_t n,
                                      SampleAt sample)
{
    std::string out;
    out.reserve(64 + std::size_t(n) * 96);
    {
        PrintLine line(out);
        if (!line.item(title) || !line.item(now.date) || !line.item(now.time))
            return std::nullopt;
        line.end();
    }
    out += LineEnd;
    for (std::int32_t i = 1; i <= n; ++i) {
        contentStep(i - 1);
        const SampleRecord& r = sample(i);
        PrintLine line(out);
        if (!line.item(printedNumber(r.no)) || !line.item(r.trh_text) || !line.item(r.data_text)
            || !line.item(r.unit_text) || !line.item(r.time_text))
            return std::nullopt;
        line.end();
    }
    return out;
}

// The length of a line of items of these lengths, laid out as PrintLine does.
std::size_t printLineSize(std::initializer_list<std::size_t> items)
{
    std::size_t column = 0;
    bool first = true;
    for (const std::size_t length : items) {
        if (!first)
            column = (column / PrintZone + 1) * PrintZone;
        first = false;
        column += length;
    }
    return column + std::strlen(LineEnd);
}

// The content of a file, built in one piece.
struct Content {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::string_view view() const { return {bytes.get(), size}; }
};

const std::string CsvHeading = "\"NO.\",\"T&RH\",\"DATA\",\"UNIT\",\"TIME\"\r\n";

// Nothing when a text cannot be converted to the code page. Samples 1 to n,
// either from the store or from a snapshot of it.
template <class SampleAt>
std::optional<Content> csvFile(std::int32_t n, SampleAt sample)
{
    const std::string& heading = CsvHeading;
    // Room for every line at its longest, filled through one pointer: the
    // file of a full store is built about as fast as it is written.
    constexpr std::size_t NumberRoom = 16 + 32 + 10; // number, value, quotes, commas, line end
    std::size_t room = heading.size();
    for (std::int32_t i = 1; i <= n; ++i)
        room += NumberRoom + sample(i).trh_text.size() + sample(i).unit_text.size() + sample(i).time_text.size();
    Content out{std::unique_ptr<char[]>(new char[room]), 0}; // left unset: every byte used is written
    char* p = out.bytes.get();
    p = heading.copy(p, heading.size()) + p;
    auto quoted = [&p](const std::string& utf8) {
        *p++ = '"';
        p = writeAnsiCodePage(p, utf8);
        if (p == nullptr)
            return false;
        *p++ = '"';
        return true;
    };
    for (std::int32_t i = 1; i <= n; ++i) {
        contentStep(i - 1);
        const SampleRecord& r = sample(i);
        p = std::to_chars(p, p + 16, r.no).ptr;
        *p++ = ',';
        if (!quoted(r.trh_text))
            return std::nullopt;
        *p++ = ',';
        p = writeNumberTextWithPoint(p, r.value);
        *p++ = ',';
        if (!quoted(r.unit_text))
            return std::nullopt;
        *p++ = ',';
        if (!quoted(r.time_text))
            return std::nullopt;
        *p++ = '\r';
        *p++ = '\n';
    }
    out.size = std::size_t(p - out.bytes.get());
    return out;
}

// Nothing is written then: the user's old file, if any, stays as it was.
bool unconvertible(std::string* reason)
{
    if (reason)
        *reason = "its text cannot be converted to this computer's code page";
    return false;
}

const SampleRecord& stored(std::int32_t i) { return Samples[i]; }

std::optional<FileContent> reportContent(std::optional<std::string> text, std::string* reason)
{
    if (!text) {
        unconvertible(reason);
        return std::nullopt;
    }
    return FileContent(std::move(*text));
}

std::optional<FileContent> csvContent(std::optional<Content> content, std::string* reason)
{
    if (!content) {
        unconvertible(reason);
        return std::nullopt;
    }
    return FileContent(std::move(content->bytes), content->size);
}

} // namespace

std::optional<FileContent> textReportContent(const std::string& title, std::string* reason)
{
    return reportContent(textReport(title, regional().currentDateAndTime(), SampleCount, stored), reason);
}

std::optional<FileContent> csvFileContent(std::string* reason)
{
    return csvContent(csvFile(SampleCount, stored), reason);
}

StoreSnapshot StoreSnapshot::take()
{
    StoreSnapshot s;
    const std::int32_t n = SampleCount;
    s.samples.reserve(std::size_t(n));
    for (std::int32_t i = 1; i <= n; ++i)
        s.samples.push_back(Samples[i]);
    s.now = regional().currentDateAndTime();
    return s;
}

std::optional<FileContent> textReportContent(const std::string& title, const StoreSnapshot& from, std::string* reason)
{
    auto sample = [&from](std::int32_t i) -> const SampleRecord& { return from.samples[std::size_t(i) - 1]; };
    return reportContent(textReport(title, from.now, std::int32_t(from.samples.size()), sample), reason);
}

std::optional<FileContent> csvFileContent(const StoreSnapshot& from, std::string* reason)
{
    auto sample = [&from](std::int32_t i) -> const SampleRecord& { return from.samples[std::size_t(i) - 1]; };
    return csvContent(csvFile(std::int32_t(from.samples.size()), sample), reason);
}

std::size_t textReportSize(const std::string& title, const StoreSnapshot& from)
{
    std::size_t size = printLineSize({title.size(), from.now.date.size(), from.now.time.size()}) + std::strlen(LineEnd);
    for (const SampleRecord& r : from.samples)
        size += printLineSize({printedNumber(r.no).size(), r.trh_text.size(), r.data_text.size(), r.unit_text.size(),
                               r.time_text.size()});
    return size;
}

std::size_t csvFileSize(const StoreSnapshot& from)
{
    // The number as the reading shows it, with its quotes, commas and line end.
    std::size_t size = CsvHeading.size();
    for (const SampleRecord& r : from.samples)
        size += printedNumber(r.no).size() - 2 + r.trh_text.size() + r.data_text.size() + r.unit_text.size()
              + r.time_text.size() + 12;
    return size;
}

bool writeTextReport(const std::string& path, const std::string& title, std::string* reason)
{
    const std::optional<FileContent> content = textReportContent(title, reason);
    return content && writeFileContent(path, content->view(), reason);
}

bool writeCsvFile(const std::string& path, std::string* reason)
{
    const std::optional<FileContent> content = csvFileContent(reason);
    return content && writeFileContent(path, content->view(), reason);
}

void setContentHook(ContentHook hook) { contentHook() = std::move(hook); }
