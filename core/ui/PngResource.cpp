#include "core/ui/PngResource.h"

#include "core/Log.h"

#include <QLabel>
#include <QPixmap>
#include <QPixmapCache>
#include <QString>

void LoadPngResource(QLabel *image, const QString &name)
{
    if (!image)
        return;
    image->clear();
    if (name.isEmpty())
        return;
    // The pictures are built into the program and never change, so they are kept in the
    // pixmap cache under their name: QPixmap::load keys its cache entry on the file's
    // time of change, which costs a look at the time zone's file at every load, and the
    // user list loads a few pictures for every tile it fills.
    const QString key = QStringLiteral("zox-img:") + name;
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        if (!picture.load(QStringLiteral(":/img/") + name + QStringLiteral(".png"), "PNG")) {
            WriteLog("res: no picture %s", name.toUtf8().constData());
            return;
        }
        QPixmapCache::insert(key, picture);
    }
    image->setPixmap(picture);
}
