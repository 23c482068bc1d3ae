#include "datalog/datafiles.h"

#include "datalog/printednumber.h"
#include "meter/numbertext.h"
#include "platform/codepage.h"
#include "platform/regional.h"
#include "store/store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr int PrintZone = 14;
constexpr const char* LineEnd = "\r\n";

// One line of the text report: each item after the first starts at the next
// print zone, as a BASIC print list separated by commas lays it out. A comma
// always moves on, so an item that fills its zone exactly is followed by a
// whole empty zone rather than by the next item without a gap.
class PrintLine {
public:
    explicit PrintLine(std::string& out) : out_(out), lineStart_(out.size()) {}

    void item(const std::string& utf8)
    {
        if (!first_) {
            const std::size_t column = out_.size() - lineStart_;
            const std::size_t next = (column / PrintZone + 1) * PrintZone;
            out_.append(next - column, ' ');
        }
        first_ = false;
        out_ += toAnsiCodePage(utf8);
    }

    void end() { out_ += LineEnd; }

private:
    std::string& out_;
    std::size_t lineStart_;
    bool first_ = true;
};

void appendQuoted(std::string& out, const std::string& utf8)
{
    out += '"';
    out += toAnsiCodePage(utf8);
    out += '"';
}

std::string textReport(const std::string& title)
{
    std::string out;
    const std::int32_t n = SampleCount;
    out.reserve(64 + std::size_t(n) * 96);
    {
        PrintLine line(out);
        line.item(title);
        const auto now = regional().currentDateAndTime();
        line.item(now.date);
        line.item(now.time);
        line.end();
    }
    out += LineEnd;
    for (std::int32_t i = 1; i <= n; ++i) {
        const SampleRecord& r = Samples[i];
        PrintLine line(out);
        line.item(printedNumber(r.no));
        line.item(r.trh_text);
        line.item(r.data_text);
        line.item(r.unit_text);
        line.item(r.time_text);
        line.end();
    }
    return out;
}

std::string csvFile()
{
    std::string out = "\"NO.\",\"T&RH\",\"DATA\",\"UNIT\",\"TIME\"";
    out += LineEnd;
    const std::int32_t n = SampleCount;
    out.reserve(out.size() + std::size_t(n) * 80);
    for (std::int32_t i = 1; i <= n; ++i) {
        const SampleRecord& r = Samples[i];
        out += std::to_string(r.no);
        out += ',';
        appendQuoted(out, r.trh_text);
        out += ',';
        out += numberTextWithPoint(r.value);
        out += ',';
        appendQuoted(out, r.unit_text);
        out += ',';
        appendQuoted(out, r.time_text);
        out += LineEnd;
    }
    return out;
}

fs::path pathFromUtf8(const std::string& utf8)
{
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string utf8Of(const fs::path& p)
{
    const std::u8string u = p.u8string();
    return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

std::string errnoText(int error) { return std::generic_category().message(error); }

// A new file that did not exist before (never someone else's file of the
// same name).
std::FILE* createExclusive(const fs::path& p)
{
#ifdef _WIN32
    const int fd = _wopen(p.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    std::FILE* f = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (fd >= 0 && !f)
        _close(fd);
#else
    const int fd = open(p.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    std::FILE* f = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (fd >= 0 && !f)
        close(fd);
#endif
    return f;
}

bool flushToDisk(std::FILE* f)
{
    if (std::fflush(f) != 0)
        return false;
#ifdef _WIN32
    return _commit(_fileno(f)) == 0;
#else
    return fsync(fileno(f)) == 0;
#endif
}

// Writes the whole content beside the target and renames it over the target,
// so a write that fails part-way leaves the user's old file as it was.
bool replaceFile(const std::string& path, const std::string& content, std::string* reason)
{
    auto fail = [&](std::string why) {
        if (reason)
            *reason = std::move(why);
        return false;
    };

    fs::path target = pathFromUtf8(path);
    std::error_code ec;
    // Saving through a link replaces the file it points at, not the link.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec)
            target = resolved;
    }
    if (target.filename().empty())
        return fail("no file name given");
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";

    std::random_device seed;
    std::mt19937 rng(seed());
    fs::path temp;
    std::FILE* f = nullptr;
    for (int attempt = 0; attempt < 16 && !f; ++attempt) {
        temp = folder / (target.filename().native() + fs::path(".~" + std::to_string(rng() % 1000000)).native());
        errno = 0;
        f = createExclusive(temp);
        if (!f && errno != EEXIST)
            return fail("cannot create a file in " + utf8Of(folder) + ": " + errnoText(errno));
    }
    if (!f)
        return fail("cannot create a file in " + utf8Of(folder));

    errno = 0;
    bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size() && flushToDisk(f);
    int writeError = errno;
    if (std::fclose(f) != 0 && written) {
        written = false;
        writeError = errno;
    }
    if (!written) {
        fs::remove(temp, ec);
        return fail("cannot write the file: " + errnoText(writeError ? writeError : EIO));
    }

    // The new file takes the place of the old one with the old one's rights.
    const fs::file_status old = fs::status(target, ec);
    if (!ec && fs::is_regular_file(old))
        fs::permissions(temp, old.permissions(), ec);
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return fail("cannot replace the file: " + ec.message());
    }
    return true;
}

} // namespace

bool writeTextReport(const std::string& path, const std::string& title, std::string* reason)
{
    return replaceFile(path, textReport(title), reason);
}

bool writeCsvFile(const std::string& path, std::string* reason) { return replaceFile(path, csvFile(), reason); }
