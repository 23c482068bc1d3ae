// Calls between the windows whose window is not built yet. Each does nothing;
// each goes away when its window arrives.

#include "datalog/datalog.h"
#include "display/display.h"
#include "graph/graph.h"

void showSample(const SampleRecord&, const std::optional<std::string>&) {}
void resetMinMax() {}
void showOfflineState() {}
void showOnlineState() {}
void refreshLiveChart() {}
QString liveScaleText() { return QStringLiteral("40"); }
void applyScaleToLiveDisplay(const QString&) {}
void goFirstPage() {}
void goPreviousPage() {}
void goNextPage() {}
void goLastPage() {}
void followLastPage() {}
void showPage() {}

bool graphWindowVisible() { return false; }
void openGraphWindow() {}
void graphShowPage() {}
void applyScaleToGraphWindow(const QString&) {}
void closeGraphWindow() {}

void clearDataGrid() {}
void addSampleRow(std::int32_t) {}
void setSampleCountCaption(const QString&) {}
QString clockCaption() { return {}; }

#include "display/chartpictures.h"
// Blank pictures at the button sizes, 60 × 21 and 40 × 40 pixels; the argument is not read.
QPixmap pageButtonPicture(int) { return QPixmap(60, 21); }
QPixmap scaleButtonPicture(int) { return QPixmap(40, 40); }

// TEMPORARY until the port discovery and the file writers land: stand-ins
// with the same contract, dropped at the merge.
#include "datalog/datafiles.h"
#include "meter/portdiscovery.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Always returns false and, when reason is not null, fills it with why, so every caller takes its
// failure path.
bool writeTextReport(const std::string&, const std::string&, std::string* reason)
{
    if (reason)
        *reason = "the text report writer is not built yet";
    return false;
}

std::optional<std::string> findBridgePort(const std::string& sysfsRoot)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::string> names;
    // Looks in <root>/class/tty for entries whose device's driver link ends in cp210x; with ec, a
    // missing directory gives no entries and a missing link skips the entry.
    for (const auto& entry : fs::directory_iterator(fs::path(sysfsRoot) / "class" / "tty", ec)) {
        fs::path driver = fs::read_symlink(entry.path() / "device" / "driver", ec);
        if (!ec && driver.filename() == "cp210x")
            names.push_back(entry.path().filename().string());
    }
    if (names.empty())
        return std::nullopt;
    // Sorting picks the same port each start when several bridges are present, e.g. ttyUSB0 and
    // ttyUSB1 give /dev/ttyUSB0.
    std::sort(names.begin(), names.end());
    return "/dev/" + names.front();
}

std::optional<int> portNumberFromText(const std::string& text)
{
    // Only the exact texts COM1 to COM16 match; "com3", "COM 3" or "COM17" give no number.
    for (int i = 1; i <= 16; ++i)
        if (text == "COM" + std::to_string(i))
            return i;
    return std::nullopt;
}

bool probePort(const std::string& name)
{
    // O_NONBLOCK keeps the open from waiting on the modem lines, and O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    // The port counts as free only when it is a terminal that no other process holds an exclusive
    // flock on; closing the descriptor releases the lock.
    const bool free = ::isatty(fd) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}
// END TEMPORARY
