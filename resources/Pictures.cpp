#include "resources/Pictures.h"

#include <QDir>

// Q_INIT_RESOURCE must stand outside any namespace. Calling it also makes the linker
// keep the compiled-in pictures, which it would otherwise drop from a static library.
static void initPictures()
{
    Q_INIT_RESOURCE(pictures);
}

namespace tnv::Pictures {

namespace {
QString path(const char* name)
{
    static const bool ready = (initPictures(), true);
    Q_UNUSED(ready)
    return QStringLiteral(":/pictures/") + QLatin1String(name);
}
} // namespace

QString crest()
{
    return path("crest.jpg");
}

QString banner()
{
    return path("banner.gif");
}

QString dialUpper()
{
    return path("dial-upper.svg");
}

QString dialLower()
{
    return path("dial-lower.svg");
}

QStringList appIcon()
{
    QStringList sizes;
    for (const char* size : {"16", "24", "32", "48", "64", "128", "256"})
        sizes << path("icon-") + QLatin1String(size) + QStringLiteral(".png");
    return sizes;
}

} // namespace tnv::Pictures
