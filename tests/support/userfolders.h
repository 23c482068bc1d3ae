#pragma once

// The user's folders as the desktop names them, in a home of the test's own:
// the documents folder is "Papers" (xdg-user-dirs), and the program runs in
// a folder of its own, as it does from its menu entry. Everything goes back
// as it was when this goes.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

class ScopedUserFolders {
public:
    ScopedUserFolders()
        : oldConfig_(qgetenv("XDG_CONFIG_HOME")), oldHome_(qgetenv("HOME")), oldCurrent_(QDir::currentPath())
    {
        documents = folder(QStringLiteral("home/Papers"));
        QFile dirs(folder(QStringLiteral("config")) + QStringLiteral("/user-dirs.dirs"));
        if (dirs.open(QIODevice::WriteOnly))
            dirs.write("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
        qputenv("XDG_CONFIG_HOME", folder(QStringLiteral("config")).toLocal8Bit());
        qputenv("HOME", folder(QStringLiteral("home")).toLocal8Bit());
        QDir::setCurrent(folder(QStringLiteral("program")));
    }
    ~ScopedUserFolders()
    {
        QDir::setCurrent(oldCurrent_);
        qputenv("XDG_CONFIG_HOME", oldConfig_);
        qputenv("HOME", oldHome_);
    }
    ScopedUserFolders(const ScopedUserFolders&) = delete;
    ScopedUserFolders& operator=(const ScopedUserFolders&) = delete;

    // A folder of that name in the test's tree, made if missing.
    QString folder(const QString& name) const
    {
        QDir(root_.path()).mkpath(name);
        return root_.filePath(name);
    }

    QString documents;

private:
    QTemporaryDir root_;
    QByteArray oldConfig_, oldHome_;
    QString oldCurrent_;
};
