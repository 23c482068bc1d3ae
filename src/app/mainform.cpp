#include "app/mainform.h"

#include "datalog/dataform.h"
#include "display/showform.h"
#include "meter/connectform.h"
#include "meter/framereception.h"
#include "meter/meterlink.h"
#include "meter/mscomm.h"
#include "graph/graph.h"
#include "datalog/datalog.h"
#include "display/display.h"
#include "platform/draw/colour.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/qtbridge.h"
#include "store/journal.h"
#include "store/store.h"
#include "traverse/traverse.h"
#include "traverse/traversekeeper.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QPalette>
#include <QShortcut>

// Outside any namespace, as the resource's initialiser is.
static QIcon programIcon()
{
    // A static library's resources are linked in only when named.
    Q_INIT_RESOURCE(programicon);
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    return icon;
}

namespace {
MainForm* theMainForm = nullptr;

const QString TextFilter = QStringLiteral("text files (*.txt)|*.txt");

// The reading's function, which the store does not keep, from its unit.
std::optional<std::string> functionOfUnit(const std::string& unit)
{
    if (unit.empty())
        return std::nullopt;
    if (unit == "CMS" || unit == "CMM" || unit == "CFM")
        return std::string("FLOW");
    return std::string("VEL");
}

QString restoreQuestion(const JournalContents& c, const std::string& damagedCopy)
{
    const auto n = qsizetype(c.samples.size());
    QString q = QStringLiteral("Brevanti was closed without saving %1 samples (from %2 to %3). Restore them?")
                    .arg(n)
                    .arg(qs(c.samples.front().time_text), qs(c.samples.back().time_text));
    if (c.skipped == 1)
        q += QStringLiteral("\n1 damaged record is skipped; the samples behind it follow on without a gap.");
    else if (c.skipped > 1)
        q += QStringLiteral("\n%1 damaged records are skipped; the samples behind them follow on without a gap.")
                 .arg(c.skipped);
    else if (c.damage == JournalContents::DamagedMiddle && c.tailDamage != JournalContents::DamagedMiddle)
        q += QStringLiteral("\nDamaged bytes between two records are skipped.");
    if (c.tailDamage == JournalContents::IncompleteTail)
        q += QStringLiteral("\nThe last record was incomplete and is left out.");
    else if (c.tailDamage == JournalContents::DamagedMiddle)
        q += QStringLiteral("\nThe record after sample %1 is damaged; it and the records behind it are left out.").arg(n);
    if (c.damage == JournalContents::DamagedMiddle && !damagedCopy.empty())
        q += QStringLiteral(" The whole journal is kept as %1.").arg(qs(damagedCopy));
    if (c.stoppedAt > 0)
        q += QStringLiteral("\nRecording into the journal stopped at sample %1: it and the samples after it are not in it.")
                 .arg(c.stoppedAt);
    return q;
}

// Puts the samples into the store exactly as they were stored.
void loadStore(const std::vector<SampleRecord>& samples)
{
    SampleCount = 0;
    for (const SampleRecord& r : samples)
        Samples[++SampleCount] = r;
}
} // namespace

MainForm* mainForm() { return theMainForm; }

MainForm::MainForm(QWidget* parent) : QWidget(parent)
{
    theMainForm = this;
    // Every window of the program, dialogs included, shows its icon: on
    // Windows in the title bar, the task bar and Alt+Tab beside the .exe's
    // own, on Linux also under window managers that do not read the menu
    // entry.
    QApplication::setWindowIcon(programIcon());
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(ProgramTitle);
    // No maximize box and no way to resize: the panels are laid out in pixels.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(ClientWidth, ClientHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, toQColor(SysAppWorkspace));
    setPalette(pal);
    setAutoFillBackground(true);
    load();
    // The traverse window, from anywhere in the main window.
    auto* traverse = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this);
    traverse->setObjectName(QStringLiteral("traverse shortcut"));
    connect(traverse, &QShortcut::activated, this, [] { openTraverseWindow(); });
}

void MainForm::load()
{
    // The children in their order; each places itself.
    connect_ = new ConnectForm(this);
    show_ = new ShowForm(this);
    data_ = new DataForm(this);
    MinMaxUnset = true;
}

void MainForm::connectAtStartup(const std::string& sysfsRoot)
{
    offerLeftSamples();
    ::connectAtStartup(sysfsRoot);
}

void MainForm::offerLeftSamples()
{
    endRunTraverses(false);
    endRunJournal(false);
    const std::string folder = journalFolder();
    LeftJournals left = findLeftJournals(folder);
    for (const std::string& aside : left.setAside)
        dialogs().message(QStringLiteral("A journal of unsaved samples could not be read. It is kept as %1.").arg(qs(aside)));
    for (const std::string& other : left.otherVersions)
        dialogs().message(QStringLiteral("A journal of unsaved samples belongs to another version of Brevanti. "
                                         "It is left as it is for that version: %1.")
                              .arg(qs(other)));

    std::unique_ptr<SampleJournal> restored;
    bool restoring = false;
    std::string restoredReason;
    std::string restoredFrom;
    for (LeftJournal& j : left.journals) {
        // The traverses go where their journal went when it was taken over.
        moveTraverseFile(j.foundAs, j.file.path(), nullptr);
        if (restoring) {
            j.file.close(); // offered at a later start
            continue;
        }
        loadStore(j.contents.samples);
        if (dialogs().askYesNo(restoreQuestion(j.contents, j.damagedCopy))) {
            showRestoredSamples();
            // The journal goes on where it ends, without the damaged rest.
            restoring = true;
            restoredFrom = j.file.path();
            runTraverses().traverses = readLeftTraverses({traverseFileFor(restoredFrom)}).traverses;
            restored = continueJournal(std::move(j), folder, &restoredReason);
            if (restored)
                moveTraverseFile(restoredFrom, restored->path(), nullptr);
            continue;
        }
        const bool done = offerToSaveStore();
        SampleCount = 0;
        if (done) {
            // Its traverses are kept: their file, left without its journal,
            // joins this run's below, as a traverse is a result of its own
            // that the question about the samples never named.
            j.file.remove(nullptr);
        } else {
            j.file.close(); // a cancelled save keeps them for the next start
        }
    }
    // Traverses whose journal went at this search (one emptied before the
    // crash, or whose samples were just declined) join this run's and leave
    // their file once its own holds them.
    LeftTraverses orphans = readLeftTraverses(orphanTraverseFiles(folder));
    for (KeptTraverse& t : orphans.traverses)
        runTraverses().traverses.push_back(std::move(t));

    if (restored) {
        startRunJournal(std::move(restored));
    } else if (restoring) {
        runJournalUnavailable(restoredReason);
    } else {
        std::string reason;
        if (std::optional<JournalFile> file = JournalFile::create(folder, &reason))
            startRunJournal(std::make_unique<SampleJournal>(std::move(*file), JournalHeaderSize));
        else
            runJournalUnavailable(reason);
    }
    startRunTraverses(runJournal() ? runJournal()->path() : std::string(), std::move(orphans.read));
    if (SampleCount >= SampleCapacity)
        handleFullStore();
    offerToContinueTraverse();
}

void MainForm::offerToContinueTraverse()
{
    const std::vector<KeptTraverse>& kept = runTraverses().traverses;
    for (int i = int(kept.size()) - 1; i >= 0; --i) {
        const KeptTraverse& t = kept[std::size_t(i)];
        if (t.finished())
            continue;
        const QString label = t.setup.label.empty() ? QString() : QStringLiteral(" \"%1\"").arg(qs(t.setup.label));
        if (dialogs().askYesNo(QStringLiteral("The traverse%1 was not finished when Brevanti closed: %2 of %3 points "
                                              "are done. Continue it?")
                                   .arg(label)
                                   .arg(t.done())
                                   .arg(t.points.size())))
            continueTraverse(i);
        return; // the others stay in the traverse window's list
    }
}

void MainForm::showRestoredSamples()
{
    const std::int32_t count = SampleCount;
    data_->hide(); // one repaint at the end, not one per row
    for (std::int32_t n = 1; n <= count; ++n) {
        addSampleRow(n);
        showSample(Samples[n], n == count ? functionOfUnit(Samples[n].unit_text) : std::nullopt);
    }
    data_->show();
    followLastPage();
}

MainForm::~MainForm()
{
    // Ended without the unload's questions: the samples stay for the next start.
    endRunTraverses(false);
    endRunJournal(false);
    if (theMainForm == this)
        theMainForm = nullptr;
}

void MainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    placement_.shown(*this);
}

void MainForm::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    placement_.moved(*this);
}

void MainForm::closeEvent(QCloseEvent* event)
{
    unload();
    event->accept();
}

void MainForm::unload()
{
    // The port is closed first, so no frame arrives while the questions wait.
    if (MSComm1().PortOpen())
        MSComm1().setPortOpen(false);
    closeGraphWindow();
    closeTraverseWindow();
    if (SampleCount > 0) {
        if (const std::optional<std::string> why = journalUnprotected())
            dialogs().message(QStringLiteral("The samples are not protected against a crash or a power cut:\n%1").arg(qs(*why)));
    }
    // The journal goes once the samples are saved or given up; a cancelled
    // save dialog keeps it, and the next start offers them back.
    const bool done = SampleCount == 0 || offerToSaveStore();
    // The run's traverses go with its journal, never after it.
    endRunTraverses(done);
    endRunJournal(done);
}

bool MainForm::offerToSaveStore()
{
    if (!dialogs().askYesNo(QStringLiteral("Do you want to save data?")))
        return true;
    // A report that cannot be written must not lose the run's samples
    // silently: say why and let the user choose another file, or cancel.
    for (;;) {
        const QString file = dialogs().saveFileName(QStringLiteral("Save"), TextFilter);
        if (file.isEmpty())
            return false;
        std::string reason;
        if (saveTextReport(file, "Brevanti Data Report", &reason))
            return true;
        dialogs().message(QStringLiteral("Could not save %1: %2").arg(file, qs(reason)));
    }
}
