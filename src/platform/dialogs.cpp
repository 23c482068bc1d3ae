/*
 * Keeps one process-wide Dialogs object, a QtDialogs by default, which dialogs() hands out and
 * setDialogs() replaces. QtDialogs shows modal Qt message boxes and a save dialog over the active
 * window. ScriptedDialogs records each request in shown, runs a one-shot whileOpen_ callback, then
 * answers from the queued answers_ and files_. installScriptedDialogs puts a ScriptedDialogs in
 * place and returns it.
 */
#include "platform/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {
std::unique_ptr<Dialogs>& current()
{
    // Created on first use, so callers never see an empty holder.
    static std::unique_ptr<Dialogs> d = std::make_unique<QtDialogs>();
    return d;
}

QWidget* dialogParent() { return QApplication::activeWindow(); }

// "text files (*.txt)|*.txt" -> "text files (*.txt)"; Qt reads the pattern
// from the last parentheses of the description.
QString qtFilter(const QString& filter)
{
    const QString description = filter.section(QLatin1Char('|'), 0, 0);
    const QString pattern = filter.section(QLatin1Char('|'), 1, 1);
    // "Reports|*.csv" becomes "Reports (*.csv)"; a description that already ends in "(*.csv)" is
    // returned unchanged.
    if (pattern.isEmpty() || description.endsWith(QLatin1Char('(') + pattern + QLatin1Char(')')))
        return description;
    return description + QStringLiteral(" (") + pattern + QLatin1Char(')');
}
} // namespace

Dialogs& dialogs() { return *current(); }

// A null argument puts a fresh QtDialogs back, so dialogs() never dereferences null.
void setDialogs(std::unique_ptr<Dialogs> d) { current() = d ? std::move(d) : std::make_unique<QtDialogs>(); }

void QtDialogs::message(const QString& text, const QString& title)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, dialogParent());
    box.exec();
}

bool QtDialogs::askYesNo(const QString& text, const QString& title)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, dialogParent());
    return box.exec() == QMessageBox::Yes;
}

QString QtDialogs::saveFileName(const QString& title, const QString& filter)
{
    return QFileDialog::getSaveFileName(dialogParent(), title, QString(), qtFilter(filter));
}

void ScriptedDialogs::runWhileOpen()
{
    // Clearing before the call means the callback runs once, even if it opens another dialog.
    if (auto f = std::exchange(whileOpen_, nullptr))
        f();
}

void ScriptedDialogs::message(const QString& text, const QString& title)
{
    shown.push_back({Shown::Message, text, title});
    runWhileOpen();
}

bool ScriptedDialogs::askYesNo(const QString& text, const QString& title)
{
    shown.push_back({Shown::Question, text, title});
    runWhileOpen();
    // With no queued answer, the question counts as answered No.
    if (answers_.empty())
        return false;
    bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

QString ScriptedDialogs::saveFileName(const QString& title, const QString& filter)
{
    shown.push_back({Shown::SaveDialog, title, filter});
    runWhileOpen();
    if (files_.empty())
        return {};
    QString f = files_.front();
    files_.pop_front();
    return f;
}

ScriptedDialogs& installScriptedDialogs()
{
    auto d = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs& ref = *d;
    // The object does not move with the pointer, so ref stays valid until the next setDialogs.
    setDialogs(std::move(d));
    return ref;
}
