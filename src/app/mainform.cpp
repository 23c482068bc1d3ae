#include "app/mainform.h"

#include "datalog/dataform.h"
#include "datalog/datafiles.h"
#include "display/showform.h"
#include "meter/connectform.h"
#include "meter/meterlink.h"
#include "meter/mscomm.h"
#include "graph/graph.h"
#include "platform/colour.h"
#include "platform/dialogs.h"
#include "platform/qtbridge.h"
#include "store/store.h"

#include <QCloseEvent>
#include <QPalette>

namespace {
MainForm* theMainForm = nullptr;

const QString TextFilter = QStringLiteral("text files (*.txt)|*.txt");
} // namespace

MainForm* mainForm() { return theMainForm; }

MainForm::MainForm(QWidget* parent) : QWidget(parent)
{
    theMainForm = this;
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
    ::connectAtStartup(sysfsRoot);
}

MainForm::~MainForm()
{
    if (theMainForm == this)
        theMainForm = nullptr;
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
    if (SampleCount == 0)
        return;
    if (!dialogs().askYesNo(QStringLiteral("Do you want to save data?")))
        return;
    // A report that cannot be written must not lose the run's samples
    // silently: say why and let the user choose another file, or cancel.
    for (;;) {
        const QString file = dialogs().saveFileName(QStringLiteral("Save"), TextFilter);
        if (file.isEmpty())
            return;
        std::string reason;
        if (writeTextReport(ss(file), "Brevanti Data Report", &reason))
            return;
        dialogs().message(QStringLiteral("Could not save %1: %2").arg(file, qs(reason)));
    }
}
