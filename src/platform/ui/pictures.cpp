#include "platform/ui/pictures.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>

#include <cmath>

namespace {
QHash<QString, QPixmap>& made()
{
    static QHash<QString, QPixmap> pictures;
    return pictures;
}
} // namespace

qreal pictureRatio()
{
    // The highest ratio of the screens: a picture moved to a screen of a
    // lower one is scaled down, which stays sharp; scaled up it would not.
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

QPixmap drawnPicture(const QString& name, QSize size, const std::function<void(QPainter&, QSize)>& draw)
{
    const qreal ratio = pictureRatio();
    auto it = made().constFind(name);
    if (it != made().constEnd() && it->devicePixelRatio() == ratio && it->deviceIndependentSize().toSize() == size)
        return *it;
    // Whole device pixels that cover the picture; the painter draws in the
    // picture's own units, as on a screen of that ratio.
    QPixmap pixmap(int(std::ceil(size.width() * ratio - 0.01)), int(std::ceil(size.height() * ratio - 0.01)));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        draw(painter, size);
    }
    made().insert(name, pixmap);
    return pixmap;
}

QHash<QString, QPixmap> drawnPictures() { return made(); }
