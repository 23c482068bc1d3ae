#pragma once

// The object of a name and role in a window's tree, as a screen reader
// finds it (a table's cells left out: a grid's rows are not controls).

#include <QAccessible>
#include <QAccessibleInterface>
#include <QString>
#include <QWidget>

inline QAccessibleInterface* findIn(QAccessibleInterface* iface, QAccessible::Role role, const QString& name,
                                    int depth = 0)
{
    if (!iface || depth > 8)
        return nullptr;
    if (iface->role() == role && iface->text(QAccessible::Name) == name)
        return iface;
    if (iface->role() == QAccessible::Table)
        return nullptr;
    for (int i = 0; i < iface->childCount(); ++i)
        if (QAccessibleInterface* found = findIn(iface->child(i), role, name, depth + 1))
            return found;
    return nullptr;
}

inline QAccessibleInterface* find(QWidget* window, QAccessible::Role role, const QString& name)
{
    return findIn(QAccessible::queryAccessibleInterface(window), role, name);
}
