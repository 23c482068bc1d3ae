#pragma once

#include <QPixmap>
#include <QString>

#include <functional>

class QPainter;

// Every picture of the program (button faces, lamps, backgrounds, toolbar
// icons) is drawn by the program itself through this one call: the painter
// draws once into a pixmap of the given size, kept under its name for reuse.
QPixmap drawnPicture(const QString& name, QSize size, const std::function<void(QPainter&, QSize)>& draw);
