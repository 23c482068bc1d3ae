#include "datalog/workbook.h"

#include "datalog/workbookpackage.h"
#include "meter/meterframe.h"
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
// The readings of several units, one unit under the other, for the chart.
constexpr const char* SeriesSheet = "Chart data";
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

// Excel's day number of 1970-01-01, the day its date-times count from here.
constexpr double ExcelDayOf1970 = 25569.0;
constexpr const char* DateTimeFormat = "yyyy-mm-dd hh:mm:ss";

double excelDateTime(std::int64_t localSeconds) { return ExcelDayOf1970 + double(localSeconds) / 86400.0; }

// The Samples sheet's columns: the CSV file's five, then the numbers a
// spreadsheet works with.
enum Column : lxw_col_t { No, Trh, Data, Unit, Time, DateTime, Temperature, Kind, TemperatureUnit, Humidity, Columns };
constexpr const char* ColumnHeadings[Columns] = {"NO.",       "T&RH", "DATA",      "UNIT",      "TIME",
                                                 "DATE-TIME", "TEMP", "TEMP KIND", "TEMP UNIT", "RH %"};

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
        if (stopped || !stillGoing())
            return WorkbookResult::Stopped;
        if (closed != LXW_NO_ERROR) {
            reason = std::string("cannot write the workbook: ") + lxw_strerror(closed);
            if (closeErrno != 0)
                reason += " (" + errnoText(closeErrno) + ")";
            return WorkbookResult::Failed;
        }
        const std::string fault = workbookPackageFault(file, sheetRows_);
        if (!fault.empty()) {
            // libxlsxwriter's failed write leaves its errno behind, as a
            // full disk's or a size limit's.
            reason = "cannot write the workbook: ";
            if (closeErrno != 0)
                reason += errnoText(closeErrno) + "; ";
            reason += "the written file is incomplete (" + fault + ")";
            return WorkbookResult::Failed;
        }
        return stillGoing() ? WorkbookResult::Written : WorkbookResult::Stopped;
    }

    // Asked once more by the save layer just before the file replaces anything.
    bool stillGoing() const { return !going_ || going_(samples_.count()); }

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

    lxw_format* dateTimeFormat()
    {
        if (!dateTime_) {
            dateTime_ = workbook_add_format(book_);
            format_set_num_format(dateTime_, DateTimeFormat);
        }
        return dateTime_;
    }

    lxw_format* boldFormat()
    {
        if (!bold_) {
            bold_ = workbook_add_format(book_);
            format_set_bold(bold_);
        }
        return bold_;
    }

    // A worksheet, or nothing with the reason set: in constant-memory mode
    // each sheet needs a temporary file.
    lxw_worksheet* addSheet(const char* name, std::string& reason)
    {
        errno = 0;
        lxw_worksheet* sheet = workbook_add_worksheet(book_, name);
        if (!sheet) {
            reason = "cannot make a temporary file for the workbook in " + tmpdir_;
            if (errno != 0)
                reason += ": " + errnoText(errno);
        }
        return sheet;
    }

    void writeText(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, std::string_view t, lxw_format* format = nullptr)
    {
        if (t.empty())
            return;
        text_.assign(t); // libxlsxwriter wants texts that end in a zero
        worksheet_write_string(sheet, row, col, text_.c_str(), format);
    }

    // Reports every few hundred rows; false once `going` says stop.
    bool goingAt(std::int32_t i, std::int32_t done) const
    {
        return i % ReportEvery != 0 || !going_ || going_(done);
    }

    // False when `going` stopped it; reason set on a failure.
    bool fill(std::string& reason)
    {
        lxw_doc_properties properties{};
        properties.title = const_cast<char*>(Title);
        properties.created = std::time(nullptr);
        workbook_set_properties(book_, &properties);
        // libxlsxwriter names Excel as the application in the document's
        // properties, whatever writes it; the writing program is named here.
        workbook_set_custom_property_string(book_, "Application", "Brevanti " BREVANTI_VERSION);

        lxw_worksheet* samples = addSheet(SamplesSheet, reason);
        if (!samples)
            return true;
        if (!writeSamplesSheet(samples))
            return false;
        // Several units: their series come from a sheet of their own.
        if (samples_.units().size() > 1) {
            lxw_worksheet* series = addSheet(SeriesSheet, reason);
            if (!series)
                return true;
            if (!writeSeriesSheet(series))
                return false;
        }
        if (!stillGoing())
            return false;
        addChart();
        for (const WorkbookSheet& add : more_)
            if (!add(book_, reason))
                return true;
        worksheet_activate(samples);
        return true;
    }

    bool writeSamplesSheet(lxw_worksheet* sheet)
    {
        const std::int32_t n = samples_.count();
        setSamplesColumns(sheet);
        worksheet_freeze_panes(sheet, 1, 0);
        worksheet_autofilter(sheet, 0, 0, lxw_row_t(n), Columns - 1);
        for (lxw_col_t c = 0; c < Columns; ++c)
            worksheet_write_string(sheet, 0, c, ColumnHeadings[c], boldFormat());
        for (std::int32_t i = 0; i < n; ++i) {
            if (!goingAt(i, i))
                return false;
            writeSampleRow(sheet, lxw_row_t(i + 1), samples_.row(i));
        }
        sheetRows_.push_back(std::int64_t(n) + 1);
        return !going_ || going_(n);
    }

    // In constant-memory mode the columns are set before any row is written.
    void setSamplesColumns(lxw_worksheet* sheet)
    {
        std::size_t widths[Columns];
        for (int c = 0; c < Columns; ++c)
            widths[c] = characters(ColumnHeadings[c]) + 1; // bold is wider
        widths[No] = std::max(widths[No], std::to_string(samples_.count()).size());
        widths[DateTime] = std::max(widths[DateTime], std::strlen(DateTimeFormat));
        temperatureDecimals_ = 0;
        for (std::int32_t i = 0; i < samples_.count(); ++i) {
            const WorkbookSamples::Row r = samples_.row(i);
            widths[Trh] = std::max(widths[Trh], characters(r.trh));
            widths[Data] = std::max(widths[Data], characters(r.data));
            widths[Unit] = std::max(widths[Unit], characters(r.unit));
            widths[Time] = std::max(widths[Time], characters(r.time));
            const TrhNumbers t = readTrhText(r.trh);
            temperatureDecimals_ = std::max(temperatureDecimals_, t.temperatureDecimals);
            if (t.temperature)
                widths[Temperature] = std::max(widths[Temperature], std::to_string(std::int64_t(*t.temperature)).size() + 2);
        }
        for (lxw_col_t c = 0; c < Columns; ++c)
            worksheet_set_column(sheet, c, c, double(widths[c]) + 2, nullptr);
    }

    void writeSampleRow(lxw_worksheet* sheet, lxw_row_t row, const WorkbookSamples::Row& r)
    {
        worksheet_write_number(sheet, row, No, double(r.no), nullptr);
        writeText(sheet, row, Trh, r.trh);
        worksheet_write_number(sheet, row, Data, r.value, numberFormat(r.decimals));
        writeText(sheet, row, Unit, r.unit);
        writeText(sheet, row, Time, r.time);
        if (r.localSeconds)
            worksheet_write_number(sheet, row, DateTime, excelDateTime(*r.localSeconds), dateTimeFormat());
        const TrhNumbers t = readTrhText(r.trh);
        if (t.temperature)
            worksheet_write_number(sheet, row, Temperature, *t.temperature, numberFormat(temperatureDecimals_));
        writeText(sheet, row, Kind, t.kind);
        writeText(sheet, row, TemperatureUnit, t.unit);
        if (t.humidity)
            worksheet_write_number(sheet, row, Humidity, *t.humidity, numberFormat(1)); // the meter's 0.1 %
    }

    // Each unit's readings one under the other, in two columns of its own
    // (its time or number, its reading), so that its series is one range.
    bool writeSeriesSheet(lxw_worksheet* sheet)
    {
        const std::size_t units = samples_.units().size();
        std::vector<std::vector<std::int32_t>> ofUnit(units);
        for (std::int32_t i = 0; i < samples_.count(); ++i)
            ofUnit[std::size_t(samples_.row(i).unitIndex)].push_back(i);
        std::size_t longest = 0;
        for (std::size_t u = 0; u < units; ++u) {
            const auto c = lxw_col_t(2 * u);
            worksheet_set_column(sheet, c, c, samples_.allTimed() ? double(std::strlen(DateTimeFormat)) + 2 : 8, nullptr);
            longest = std::max(longest, ofUnit[u].size());
        }
        for (std::size_t u = 0; u < units; ++u) {
            const auto c = lxw_col_t(2 * u);
            worksheet_write_string(sheet, 0, c, ColumnHeadings[samples_.allTimed() ? DateTime : No], boldFormat());
            worksheet_write_string(sheet, 0, c + 1, seriesName(u).c_str(), boldFormat());
        }
        for (std::size_t k = 0; k < longest; ++k) {
            if (!goingAt(std::int32_t(k), samples_.count()))
                return false;
            for (std::size_t u = 0; u < units; ++u) {
                if (k >= ofUnit[u].size())
                    continue;
                const WorkbookSamples::Row r = samples_.row(ofUnit[u][k]);
                const auto row = lxw_row_t(k + 1);
                const auto c = lxw_col_t(2 * u);
                if (samples_.allTimed())
                    worksheet_write_number(sheet, row, c, excelDateTime(*r.localSeconds), dateTimeFormat());
                else
                    worksheet_write_number(sheet, row, c, double(r.no), nullptr);
                worksheet_write_number(sheet, row, c + 1, r.value, numberFormat(r.decimals));
            }
        }
        for (const auto& rows : ofUnit)
            seriesLengths_.push_back(std::int32_t(rows.size()));
        worksheet_hide(sheet);
        sheetRows_.push_back(std::int64_t(longest) + 1);
        return true;
    }

    std::string seriesName(std::size_t unit) const
    {
        if (unit >= samples_.units().size())
            return ColumnHeadings[Data];
        const std::string& u = samples_.units()[unit];
        return u.empty() ? std::string(ColumnHeadings[Data]) : std::string(ColumnHeadings[Data]) + " (" + u + ")";
    }

    static std::string columnLetters(std::size_t c)
    {
        std::string letters;
        for (++c; c > 0; c = (c - 1) / 26)
            letters.insert(letters.begin(), char('A' + (c - 1) % 26));
        return letters;
    }

    static std::string range(const char* sheet, std::size_t column, std::int32_t rows)
    {
        const std::string c = columnLetters(column);
        return std::string("='") + sheet + "'!$" + c + "$2:$" + c + "$" + std::to_string(rows + 1);
    }

    // The readings over time (over their numbers when a sample has no
    // time), one series per unit, each named with its unit.
    void addChart()
    {
        lxw_chartsheet* chartSheet = workbook_add_chartsheet(book_, ChartSheet);
        lxw_chart* chart = workbook_add_chart(book_, LXW_CHART_SCATTER_STRAIGHT);
        if (!chartSheet || !chart)
            return;
        static constexpr std::uint32_t Colours[] = {0x1F4E9A, 0xC0504D, 0x4F8A10, 0x8064A2, 0xE46C0A, 0x31859C};
        // A log without samples still gets its one (empty) series: a chart
        // sheet without one is a package spreadsheets refuse to open.
        const std::size_t units = std::max<std::size_t>(1, samples_.units().size());
        for (std::size_t u = 0; u < units; ++u) {
            std::string x, y;
            if (units == 1) {
                x = range(SamplesSheet, samples_.allTimed() ? DateTime : No, samples_.count());
                y = range(SamplesSheet, Data, samples_.count());
            } else {
                x = range(SeriesSheet, 2 * u, seriesLengths_[u]);
                y = range(SeriesSheet, 2 * u + 1, seriesLengths_[u]);
            }
            lxw_chart_series* series = chart_add_series(chart, x.c_str(), y.c_str());
            chart_series_set_name(series, seriesName(u).c_str());
            lxw_chart_line line{};
            line.color = Colours[u % std::size(Colours)];
            line.width = 1;
            chart_series_set_line(series, &line);
            chart_series_set_marker_type(series, LXW_CHART_MARKER_NONE);
        }
        chart_title_set_name(chart, Title);
        if (samples_.allTimed()) {
            chart_axis_set_name(chart->x_axis, ColumnHeadings[DateTime]);
            chart_axis_set_num_format(chart->x_axis, "yyyy-mm-dd hh:mm");
        } else {
            chart_axis_set_name(chart->x_axis, ColumnHeadings[No]);
        }
        chart_axis_set_name(chart->y_axis, units == 1 ? seriesName(0).c_str() : ColumnHeadings[Data]);
        chart_legend_set_position(chart, units == 1 ? LXW_CHART_LEGEND_NONE : LXW_CHART_LEGEND_BOTTOM);
        chartsheet_set_chart(chartSheet, chart);
    }

    const WorkbookSamples& samples_;
    const std::function<bool(std::int32_t)>& going_;
    const std::vector<WorkbookSheet>& more_;
    lxw_workbook* book_ = nullptr;
    std::string tmpdir_;
    std::string text_;
    lxw_format* numberFormats_[MostDecimals + 1] = {};
    lxw_format* dateTime_ = nullptr;
    lxw_format* bold_ = nullptr;
    int temperatureDecimals_ = 0;
    std::vector<std::int32_t> seriesLengths_;
    // Rows of each worksheet, for the read-back.
    std::vector<std::int64_t> sheetRows_;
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
    for (std::int32_t i = 1; i <= n; ++i) {
        const SampleRecord& r = Samples[i];
        const auto unit = std::find(s.units_.begin(), s.units_.end(), r.unit_text);
        const std::size_t u = std::size_t(unit - s.units_.begin());
        if (unit == s.units_.end()) {
            s.units_.push_back(r.unit_text);
            s.unitDecimals_.push_back(0);
        }
        // The decimals it was sent with; a sample of an older journal
        // shows its own at most.
        const int decimals = std::max<int>(r.decimals, shownDecimals(r.data_text));
        s.unitDecimals_[u] = std::max(s.unitDecimals_[u], decimals);
        std::int64_t local = NoTime;
        if (r.received) {
            // Whole seconds, rounded down as the time text shows them.
            const std::int64_t ms = r.received->utc_ms + std::int64_t(r.received->offset_s) * 1000;
            local = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
        } else {
            s.allTimed_ = false;
        }
        Stored row{r.no, std::int32_t(u), r.value, local, std::uint32_t(s.texts_.size()), {}};
        const std::string* texts[4] = {&r.trh_text, &r.unit_text, &r.time_text, &r.data_text};
        for (int k = 0; k < 4; ++k) {
            // The meter's texts are a few characters; a longer one is cut
            // rather than overflow its length.
            const std::size_t length = std::min<std::size_t>(texts[k]->size(), 0xFFFF);
            row.lengths[k] = std::uint16_t(length);
            s.texts_.append(*texts[k], 0, length);
        }
        s.rows_.push_back(row);
    }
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
    std::optional<std::int64_t> local;
    if (s.localSeconds != NoTime)
        local = s.localSeconds;
    return Row{s.no,     s.value,  unitDecimals_[std::size_t(s.unitIndex)], texts[0], texts[1], texts[2], texts[3],
               local, s.unitIndex};
}

WorkbookResult writeWorkbook(const std::string& path, const WorkbookSamples& samples, std::string* reason,
                             const std::function<bool(std::int32_t)>& going, const std::vector<WorkbookSheet>& more)
{
    Writer writer(samples, going, more);
    return writeProducedFile(
        path, "a workbook",
        [&](const fs::path& temp, std::string& why) {
            CNumbersOnThisThread cNumbers;
            return writer.write(temp, why);
        },
        reason, [&] { return writer.stillGoing(); });
}
