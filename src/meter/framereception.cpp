#include "meter/framereception.h"

#include "datalog/datalog.h"
#include "display/display.h"
#include "meter/meterframe.h"
#include "meter/meterlink.h"
#include "meter/mscomm.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/qtbridge.h"
#include "platform/text/regional.h"
#include "store/journal.h"
#include "store/store.h"
#include "store/storehold.h"
#include "traverse/traverse.h"

#include <algorithm>

namespace {

// Answers true when the store was saved or the user chose not to save it, so
// it may be emptied.
bool offerToSaveFullStore()
{
    Dialogs& d = dialogs();
    if (!d.askYesNo(QStringLiteral("Please save data!")))
        return true;
    const QString file = d.saveFileName(QStringLiteral("Save"), QStringLiteral("text files (*.txt)|*.txt"));
    if (file.isEmpty())
        return false;
    std::string reason;
    if (saveTextReport(file, "Tovelind Data Report", &reason))
        return true;
    // Emptying now would lose every sample: keep them for the data log's save.
    d.message(QStringLiteral("The data could not be saved to %1: %2\nThe samples are kept; save them from the data log.")
                  .arg(file, qs(reason)));
    return false;
}

} // namespace

void receiveFrame()
{
    MSComm& comm = MSComm1();
    if (comm.CommEvent() != MSComm::comEvReceive)
        return;
    if (comm.InBufferCount() != int(MeterFrameSize) || SampleCount >= SampleCapacity) {
        comm.setInBufferCount(0);
        return;
    }
    const QByteArray bytes = comm.Input();
    comm.setInBufferCount(0);
    // Bytes that came after the count was taken are dropped with the rest.
    if (bytes.size() < qsizetype(MeterFrameSize))
        return;
    MeterFrame frame;
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.constData()), MeterFrameSize, frame.begin());

    const FrameReading reading = decodeMeterFrame(frame);
    const RegionalSettings& settings = regional();
    const auto now = settings.currentDateAndTime();
    const std::string stamp = now.date + "\\" + now.time;
    const std::int32_t n = appendSample(reading.trh_text, reading.unit_text, reading.value, reading.data_text, stamp,
                                        ReceptionTime{now.utcMilliseconds, now.utcOffsetSeconds}, reading.decimals);
    addSampleRow(n);
    showSample(Samples[n], reading.function_label);
    followLastPage();
    traverseReading(n, reading);
    if (const std::optional<JournalWarning> warning = journalWarningOnce()) {
        if (warning->unprotected)
            dialogs().message(
                QStringLiteral("The samples are not protected against a crash or a power cut:\n%1").arg(qs(warning->text)));
        else
            dialogs().message(QStringLiteral("The journal of the samples cannot be locked: its folder has no working "
                                             "file locks. After a crash or a power cut, only Brevanti on this "
                                             "computer offers the samples back:\n%1")
                                  .arg(qs(warning->text)));
    }

    if (SampleCount < SampleCapacity)
        return;
    handleFullStore();
}

void handleFullStore()
{
    // A report is printing what the store holds: the question (and the
    // emptying after it) waits until it is done.
    if (storeHeld()) {
        static bool asked = false;
        if (!asked) {
            asked = true;
            whenStoreFree([] {
                asked = false;
                if (SampleCount >= SampleCapacity)
                    handleFullStore();
            });
        }
        return;
    }
    if (!offerToSaveFullStore())
        return;
    SampleCount = 0;
    journalEmptied();
    clearDataGrid();
    PageHeld = false;
    refreshLiveChart();
    setSampleCountCaption(QStringLiteral("0"));
    startFrameSync();
}
