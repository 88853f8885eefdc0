#include "forms/SharedPaletteStyle.h"

#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QProxyStyle>
#include <QStyleOption>

namespace tnv {

namespace {

// The style keeps what it draws for buttons, arrows and scroll bars in the program-wide
// picture cache, named by the palette's serial number among other things. Every window
// that is loaded again gets palettes with new numbers though their colours are the same,
// so nothing drawn for an earlier load was ever found again: the cache filled to its limit
// with dead pictures, and their names stay in the cache's index even once it is cleared or
// has dropped them, a few kilobytes for every load. This style hands the base style one
// palette for each set of colours, so that a window loaded again draws from (and names)
// the very pictures its first load made.
class SharedPaletteStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        withSharedPalette(option, [&](const QStyleOption* shared) {
            QProxyStyle::drawPrimitive(element, shared, painter, widget);
        });
    }
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        withSharedPalette(option, [&](const QStyleOption* shared) {
            QProxyStyle::drawControl(element, shared, painter, widget);
        });
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        withSharedPalette(option, [&](const QStyleOption* shared) {
            QProxyStyle::drawComplexControl(control, static_cast<const QStyleOptionComplex*>(shared), painter,
                                            widget);
        });
    }

    // The standard icons once each: a new icon has new pictures, which the icon would
    // draw and keep in the same cache under new names at every load of a window.
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
    {
        if (option)
            return QProxyStyle::standardIcon(icon, option, widget);
        const auto key = std::pair(icon, QGuiApplication::isRightToLeft());
        auto known = m_icons.constFind(key);
        if (known == m_icons.cend())
            known = m_icons.insert(key, QProxyStyle::standardIcon(icon, option, widget));
        return *known;
    }

private:
    // As many sets of colours as the program's windows use, with room to spare; should
    // something make new colours without end, the oldest are forgotten.
    static constexpr qsizetype MaxPalettes = 32;

    const QPalette& shared(const QPalette& palette) const
    {
        for (const QPalette& known : m_palettes)
            if (known.isCopyOf(palette) || (known.resolveMask() == palette.resolveMask() && known == palette))
                return known;
        if (m_palettes.size() == MaxPalettes)
            m_palettes.removeFirst();
        m_palettes.append(palette);
        return m_palettes.last();
    }

    // Only the kinds of option the style draws into cached pictures are copied, each as
    // exactly its own type, so that nothing else about it changes.
    template <class Option, class Draw> bool drawCopy(const QStyleOption* option, Draw& draw) const
    {
        if (option->type != Option::Type || option->version != Option::Version)
            return false;
        Option copy(*static_cast<const Option*>(option));
        copy.palette = shared(option->palette);
        draw(&copy);
        return true;
    }

    template <class Draw> void withSharedPalette(const QStyleOption* option, Draw&& draw) const
    {
        if (!option || shared(option->palette).isCopyOf(option->palette)) {
            draw(option);
            return;
        }
        if (drawCopy<QStyleOption>(option, draw) || drawCopy<QStyleOptionButton>(option, draw) ||
            drawCopy<QStyleOptionToolButton>(option, draw) || drawCopy<QStyleOptionSlider>(option, draw) ||
            drawCopy<QStyleOptionSpinBox>(option, draw) || drawCopy<QStyleOptionComboBox>(option, draw))
            return;
        draw(option);
    }

    mutable QList<QPalette> m_palettes;
    mutable QHash<std::pair<StandardPixmap, bool>, QIcon> m_icons;
};

} // namespace

QStyle* sharedPaletteStyle(const QString& baseStyle)
{
    return new SharedPaletteStyle(baseStyle);
}

} // namespace tnv
