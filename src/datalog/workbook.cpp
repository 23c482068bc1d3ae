#include "datalog/workbook.h"

#include "datalog/workbookpackage.h"
#include "store/store.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <locale.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* Title = "Brevanti Data Logger";
constexpr const char* SamplesSheet = "Samples";
constexpr const char* ChartSheet = "Chart";
constexpr const char* Headings[5] = {"NO.", "T&RH", "DATA", "UNIT", "TIME"};
// Excel's number formats take up to 30 decimals.
constexpr int MostDecimals = 30;
// How many samples go by between two reports to `going`.
constexpr std::int32_t ReportEvery = 500;

// Characters, not bytes: what a column's width is counted in.
std::size_t characters(std::string_view utf8)
{
    return std::size_t(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// libxlsxwriter prints numbers with the C library's printf, which follows
// the locale: under a decimal comma the workbook's XML would hold "12,34".
// The writing thread therefore uses the C locale's numbers while it writes,
// whatever the rest of the program has set.
class CNumbersOnThisThread {
public:
#ifdef _WIN32
    CNumbersOnThisThread() : previousMode_(_configthreadlocale(_ENABLE_PER_THREAD_LOCALE))
    {
        const char* old = std::setlocale(LC_NUMERIC, nullptr);
        old_ = old ? old : "C";
        std::setlocale(LC_NUMERIC, "C");
    }
    ~CNumbersOnThisThread()
    {
        std::setlocale(LC_NUMERIC, old_.c_str());
        _configthreadlocale(previousMode_);
    }

private:
    int previousMode_;
    std::string old_;
#else
    CNumbersOnThisThread() : c_(newlocale(LC_ALL_MASK, "C", locale_t(0)))
    {
        if (c_ != locale_t(0))
            previous_ = uselocale(c_);
    }
    ~CNumbersOnThisThread()
    {
        if (c_ != locale_t(0)) {
            uselocale(previous_);
            freelocale(c_);
        }
    }

private:
    locale_t c_;
    locale_t previous_ = locale_t(0);
#endif
public:
    CNumbersOnThisThread(const CNumbersOnThisThread&) = delete;
    CNumbersOnThisThread& operator=(const CNumbersOnThisThread&) = delete;
};

class Writer {
public:
    Writer(const WorkbookSamples& samples, const std::function<bool(std::int32_t)>& going,
           const std::vector<WorkbookSheet>& more)
        : samples_(samples), going_(going), more_(more)
    {
    }

    // Writes the whole workbook to file; Stopped when `going` said so.
    WorkbookResult write(const fs::path& file, std::string& reason)
    {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE; // rows go to the file as they are written
        // The rows wait in a temporary file of libxlsxwriter's own: beside
        // the workbook, never in the system's temporary folder, whose filling
        // up would cut the sheet where the workbook itself has room.
        tmpdir_ = utf8Of(file.parent_path().empty() ? fs::path(".") : file.parent_path());
        options.tmpdir = tmpdir_.data();
        options.use_zip64 = LXW_FALSE;
        const std::string name = utf8Of(file);
        errno = 0;
        book_ = workbook_new_opt(name.c_str(), &options);
        if (!book_) {
            reason = "cannot start the workbook: out of memory";
            return WorkbookResult::Failed;
        }
        const bool stopped = !fill(reason);
        // The workbook is always closed, which writes it and frees it; a
        // stopped or failed one is then removed by the caller.
        errno = 0;
        const lxw_error closed = workbook_close(book_);
        const int closeErrno = errno;
        book_ = nullptr;
        if (!reason.empty())
            return WorkbookResult::Failed;
        if (stopped)
            return WorkbookResult::Stopped;
        if (closed != LXW_NO_ERROR) {
            reason = std::string("cannot write the workbook: ") + lxw_strerror(closed);
            if (closeErrno != 0)
                reason += " (" + errnoText(closeErrno) + ")";
            return WorkbookResult::Failed;
        }
        // The heading row and one row a sample.
        const std::string fault = workbookPackageFault(file, std::int64_t(samples_.count()) + 1);
        if (!fault.empty()) {
            // libxlsxwriter's failed write leaves its errno behind, as a
            // full disk's or a size limit's.
            reason = "cannot write the workbook: ";
            if (closeErrno != 0)
                reason += errnoText(closeErrno) + "; ";
            reason += "the written file is incomplete (" + fault + ")";
            return WorkbookResult::Failed;
        }
        return WorkbookResult::Written;
    }

    ~Writer()
    {
        if (book_)
            lxw_workbook_free(book_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

private:
    lxw_format* numberFormat(int decimals)
    {
        decimals = std::clamp(decimals, 0, MostDecimals);
        lxw_format*& f = numberFormats_[decimals];
        if (!f) {
            f = workbook_add_format(book_);
            std::string code = "0";
            if (decimals > 0)
                code += "." + std::string(std::size_t(decimals), '0');
            format_set_num_format(f, code.c_str());
        }
        return f;
    }

    // False when `going` stopped it; reason set on a failure.
    bool fill(std::string& reason)
    {
        const std::int32_t n = samples_.count();
        lxw_doc_properties properties{};
        properties.title = const_cast<char*>(Title);
        properties.created = std::time(nullptr);
        workbook_set_properties(book_, &properties);
        // libxlsxwriter names Excel as the application in the document's
        // properties, whatever writes it; the writing program is named here.
        workbook_set_custom_property_string(book_, "Application", "Brevanti " BREVANTI_VERSION);

        lxw_worksheet* sheet = workbook_add_worksheet(book_, SamplesSheet);
        if (!sheet) {
            // In constant-memory mode the sheet needs a temporary file.
            reason = "cannot make a temporary file for the workbook in " + tmpdir_;
            if (errno != 0)
                reason += ": " + errnoText(errno);
            return true;
        }
        lxw_format* bold = workbook_add_format(book_);
        format_set_bold(bold);

        // Widths first: in constant-memory mode the columns are set before
        // any row is written.
        std::size_t widths[5];
        for (int c = 0; c < 5; ++c)
            widths[c] = characters(Headings[c]) + 1; // bold is wider
        widths[0] = std::max(widths[0], std::to_string(n).size());
        for (std::int32_t i = 0; i < n; ++i) {
            const WorkbookSamples::Row r = samples_.row(i);
            widths[1] = std::max(widths[1], characters(r.trh));
            widths[2] = std::max(widths[2], characters(r.data));
            widths[3] = std::max(widths[3], characters(r.unit));
            widths[4] = std::max(widths[4], characters(r.time));
        }
        for (int c = 0; c < 5; ++c)
            worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), double(widths[c]) + 2, nullptr);
        worksheet_freeze_panes(sheet, 1, 0);
        worksheet_autofilter(sheet, 0, 0, lxw_row_t(n), 4);

        for (int c = 0; c < 5; ++c)
            worksheet_write_string(sheet, 0, lxw_col_t(c), Headings[c], bold);
        std::string text; // libxlsxwriter wants texts that end in a zero
        auto writeText = [&](lxw_row_t row, lxw_col_t col, std::string_view t) {
            if (t.empty())
                return;
            text.assign(t);
            worksheet_write_string(sheet, row, col, text.c_str(), nullptr);
        };
        for (std::int32_t i = 0; i < n; ++i) {
            if (i % ReportEvery == 0 && going_ && !going_(i))
                return false;
            const WorkbookSamples::Row r = samples_.row(i);
            const auto row = lxw_row_t(i + 1);
            worksheet_write_number(sheet, row, 0, double(r.no), nullptr);
            writeText(row, 1, r.trh);
            worksheet_write_number(sheet, row, 2, r.value, numberFormat(r.decimals));
            writeText(row, 3, r.unit);
            writeText(row, 4, r.time);
        }
        if (going_ && !going_(n))
            return false;

        addChart(n);
        for (const WorkbookSheet& add : more_)
            if (!add(book_, reason))
                return true;
        worksheet_activate(sheet);
        return true;
    }

    void addChart(std::int32_t n)
    {
        lxw_chartsheet* chartSheet = workbook_add_chartsheet(book_, ChartSheet);
        lxw_chart* chart = workbook_add_chart(book_, LXW_CHART_LINE);
        if (!chartSheet || !chart)
            return;
        const std::string last = std::to_string(n + 1);
        const std::string sheet = std::string("'") + SamplesSheet + "'!";
        const std::string numbers = "=" + sheet + "$A$2:$A$" + last;
        const std::string values = "=" + sheet + "$C$2:$C$" + last;
        lxw_chart_series* series = chart_add_series(chart, numbers.c_str(), values.c_str());
        chart_series_set_name(series, ("=" + sheet + "$C$1").c_str());
        lxw_chart_line line{};
        line.color = 0x1F4E9A;
        line.width = 1;
        chart_series_set_line(series, &line);
        chart_title_set_name(chart, Title);
        chart_axis_set_name(chart->x_axis, Headings[0]);
        const std::string& unit = samples_.sharedUnit();
        const std::string valueTitle = unit.empty() ? std::string(Headings[2]) : std::string(Headings[2]) + " (" + unit + ")";
        chart_axis_set_name(chart->y_axis, valueTitle.c_str());
        chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
        chartsheet_set_chart(chartSheet, chart);
    }

    const WorkbookSamples& samples_;
    const std::function<bool(std::int32_t)>& going_;
    const std::vector<WorkbookSheet>& more_;
    lxw_workbook* book_ = nullptr;
    std::string tmpdir_;
    lxw_format* numberFormats_[MostDecimals + 1] = {};
};

} // namespace

int shownDecimals(std::string_view text)
{
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[text.size() - 1 - digits])))
        ++digits;
    if (digits == 0 || digits == text.size())
        return 0;
    // A separator counts only with a digit before it ("-5" has none).
    const std::string_view before = text.substr(0, text.size() - digits);
    const bool digitBefore = std::any_of(before.begin(), before.end(),
                                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    return digitBefore ? int(digits) : 0;
}

WorkbookSamples WorkbookSamples::fromStore()
{
    WorkbookSamples s;
    const std::int32_t n = SampleCount;
    s.rows_.reserve(std::size_t(n));
    std::size_t room = 0;
    for (std::int32_t i = 1; i <= n; ++i) {
        const SampleRecord& r = Samples[i];
        room += r.trh_text.size() + r.unit_text.size() + r.time_text.size() + r.data_text.size();
    }
    s.texts_.reserve(room);
    bool oneUnit = n > 0 && !Samples[1].unit_text.empty();
    for (std::int32_t i = 1; i <= n; ++i) {
        const SampleRecord& r = Samples[i];
        Stored row{r.no, shownDecimals(r.data_text), r.value, std::uint32_t(s.texts_.size()), {}};
        const std::string* texts[4] = {&r.trh_text, &r.unit_text, &r.time_text, &r.data_text};
        for (int k = 0; k < 4; ++k) {
            // The meter's texts are a few characters; a longer one is cut
            // rather than overflow its length.
            const std::size_t length = std::min<std::size_t>(texts[k]->size(), 0xFFFF);
            row.lengths[k] = std::uint16_t(length);
            s.texts_.append(*texts[k], 0, length);
        }
        s.rows_.push_back(row);
        oneUnit = oneUnit && r.unit_text == Samples[1].unit_text;
    }
    if (oneUnit)
        s.sharedUnit_ = Samples[1].unit_text;
    return s;
}

WorkbookSamples::Row WorkbookSamples::row(std::int32_t i) const
{
    const Stored& s = rows_[std::size_t(i)];
    std::string_view texts[4];
    std::size_t at = s.texts;
    for (int k = 0; k < 4; ++k) {
        texts[k] = std::string_view(texts_).substr(at, s.lengths[k]);
        at += s.lengths[k];
    }
    return Row{s.no, s.value, s.decimals, texts[0], texts[1], texts[2], texts[3]};
}

WorkbookResult writeWorkbook(const std::string& path, const WorkbookSamples& samples, std::string* reason,
                             const std::function<bool(std::int32_t)>& going, const std::vector<WorkbookSheet>& more)
{
    return writeProducedFile(path, "a workbook",
                             [&](const fs::path& temp, std::string& why) {
                                 CNumbersOnThisThread cNumbers;
                                 return Writer(samples, going, more).write(temp, why);
                             },
                             reason);
}
