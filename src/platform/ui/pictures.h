#pragma once

#include <QHash>
#include <QPixmap>
#include <QString>

#include <functional>

class QPainter;

// Every picture of the program (button faces, lamps, backgrounds, toolbar
// icons) is drawn by the program itself through this one call: the painter
// draws once into a pixmap of the given size, kept under its name for reuse.
// The size is in the units of the windows; the pixmap has the device pixels
// of pictureRatio() (1.5 at a display scale of 150 %), so a picture is as
// sharp as the text beside it, and is drawn again when the ratio changes.
QPixmap drawnPicture(const QString& name, QSize size, const std::function<void(QPainter&, QSize)>& draw);

// Device pixels per unit of the windows that pictures are drawn for.
qreal pictureRatio();

// Every picture drawn so far, by name, as it was last drawn.
QHash<QString, QPixmap> drawnPictures();
