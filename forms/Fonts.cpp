/*
 * Each function lists font families in order of preference, so Qt takes the first one the system
 * has.
 */
#include "forms/Fonts.h"

#include <QStringList>

namespace tnv {

QFont msSansSerif(qreal points)
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    // Guides Qt's choice of a substitute when none of the families above is installed.
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    return font;
}

QFont courierNew(qreal points, bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

} // namespace tnv
