#include "app/mainform.h"

#include "platform/colour.h"
#include "platform/dialogs.h"
#include "platform/qtbridge.h"

#include <QCloseEvent>
#include <QPalette>

namespace {
MainForm* theMainForm = nullptr;
}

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
}

MainForm::~MainForm()
{
    if (theMainForm == this)
        theMainForm = nullptr;
}

void MainForm::closeEvent(QCloseEvent* event)
{
    event->accept();
}
