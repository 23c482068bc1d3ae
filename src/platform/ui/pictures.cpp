#include "platform/ui/pictures.h"

#include <QHash>
#include <QPainter>

QPixmap drawnPicture(const QString& name, QSize size, const std::function<void(QPainter&, QSize)>& draw)
{
    static QHash<QString, QPixmap> made;
    auto it = made.constFind(name);
    if (it != made.constEnd() && it->size() == size)
        return *it;
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        draw(painter, size);
    }
    made.insert(name, pixmap);
    return pixmap;
}
