#include "platform/ui/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QMap>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

namespace {
std::unique_ptr<Dialogs>& currentDialogs()
{
    static std::unique_ptr<Dialogs> d = std::make_unique<QtDialogs>();
    return d;
}

QWidget* dialogParent() { return QApplication::activeWindow(); }

struct FilterEntry {
    QString qt;     // "text files (*.txt)": Qt reads the pattern from the last parentheses
    QString suffix; // "txt"
};

// "text files (*.txt)|*.txt|..." -> one entry per description and pattern.
QList<FilterEntry> qtFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QList<FilterEntry> entries;
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString& description = parts[i];
        const QString pattern = i + 1 < parts.size() ? parts[i + 1] : QString();
        FilterEntry e;
        if (pattern.isEmpty() || description.endsWith(QLatin1Char('(') + pattern + QLatin1Char(')')))
            e.qt = description;
        else
            e.qt = description + QStringLiteral(" (") + pattern + QLatin1Char(')');
        if (pattern.startsWith(QStringLiteral("*.")) && !pattern.contains(QLatin1Char(';')))
            e.suffix = pattern.mid(2);
        entries.push_back(e);
    }
    return entries;
}
} // namespace

Dialogs& dialogs() { return *currentDialogs(); }

void setDialogs(std::unique_ptr<Dialogs> d) { currentDialogs() = d ? std::move(d) : std::make_unique<QtDialogs>(); }

namespace {
// No icon, also none on the buttons (some styles put one on Yes, No and OK).
int showMessageBox(const QString& text, const QString& title, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, buttons, dialogParent());
    for (QAbstractButton* b : box.buttons())
        b->setIcon(QIcon());
    return box.exec();
}

// Qt's file dialog keeps its last folder and history in the user's
// "QtProject" settings when it closes. This program keeps nothing between
// runs: what the dialog wrote there is taken back, and settings that were
// there before stay as they were.
class DialogSettingsKept {
public:
    DialogSettingsKept()
    {
        QSettings s(QSettings::UserScope, QStringLiteral("QtProject"));
        file_ = s.fileName();
        existed_ = QFileInfo::exists(file_);
        for (const QString& key : s.allKeys())
            before_.insert(key, s.value(key));
    }
    ~DialogSettingsKept()
    {
        {
            QSettings s(QSettings::UserScope, QStringLiteral("QtProject"));
            s.clear();
            for (auto it = before_.cbegin(); it != before_.cend(); ++it)
                s.setValue(it.key(), it.value());
            s.sync();
        }
        if (!existed_ && before_.isEmpty())
            QFile::remove(file_);
    }
    DialogSettingsKept(const DialogSettingsKept&) = delete;
    DialogSettingsKept& operator=(const DialogSettingsKept&) = delete;

private:
    QString file_;
    bool existed_ = false;
    QMap<QString, QVariant> before_;
};
} // namespace

void QtDialogs::message(const QString& text, const QString& title) { showMessageBox(text, title, QMessageBox::Ok); }

bool QtDialogs::askYesNo(const QString& text, const QString& title)
{
    return showMessageBox(text, title, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

QString Dialogs::saveFileName(const QString& title, const QString& filter, int* type)
{
    const QString file = askSaveFileName(title, filter, saveFolder(), type);
    if (!file.isEmpty())
        lastSaveFolder_ = QFileInfo(file).absolutePath();
    return file;
}

// Never the current folder: started from the menu, that is the program's own
// folder, which a standard user cannot write and whose read-me a "*.txt"
// filter would list.
QString Dialogs::saveFolder() const
{
    if (!lastSaveFolder_.isEmpty() && QFileInfo(lastSaveFolder_).isDir())
        return lastSaveFolder_;
    // Windows' known Documents folder (which may be redirected or in
    // OneDrive), xdg-user-dirs' on Linux.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QString QtDialogs::askSaveFileName(const QString& title, const QString& filter, const QString& folder, int* type)
{
    DialogSettingsKept kept;
    const QList<FilterEntry> entries = qtFilters(filter);
    QStringList names;
    for (const FilterEntry& e : entries)
        names.push_back(e.qt);
    QString chosen = names.value(0);
    QString file = QFileDialog::getSaveFileName(dialogParent(), title, folder, names.join(QStringLiteral(";;")), &chosen);
    if (file.isEmpty())
        return {};
    const qsizetype index = std::max<qsizetype>(0, names.indexOf(chosen));
    if (type)
        *type = int(index);
    // With several types the name must say which: a name typed without an
    // ending gets the chosen type's, as the Windows dialog does.
    if (entries.size() > 1 && QFileInfo(file).suffix().isEmpty() && !entries[index].suffix.isEmpty())
        file += QLatin1Char('.') + entries[index].suffix;
    return file;
}

void ScriptedDialogs::runWhileOpen()
{
    if (auto f = std::exchange(whileOpen_, nullptr))
        f();
}

void ScriptedDialogs::message(const QString& text, const QString& title)
{
    shown.push_back({Shown::Message, text, title, {}});
    runWhileOpen();
}

bool ScriptedDialogs::askYesNo(const QString& text, const QString& title)
{
    shown.push_back({Shown::Question, text, title, {}});
    runWhileOpen();
    if (answers_.empty())
        return false;
    bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

QString ScriptedDialogs::askSaveFileName(const QString& title, const QString& filter, const QString& folder, int* type)
{
    shown.push_back({Shown::SaveDialog, title, filter, folder});
    runWhileOpen();
    if (files_.empty())
        return {};
    const Choice c = files_.front();
    files_.pop_front();
    if (type)
        *type = c.path.isEmpty() ? 0 : c.type;
    return c.path;
}

ScriptedDialogs& installScriptedDialogs()
{
    auto d = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs& ref = *d;
    setDialogs(std::move(d));
    return ref;
}
