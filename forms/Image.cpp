/*
 * Paints its picture over the whole widget, at whatever size that is.
 */
#include "forms/Image.h"

#include <QPainter>

namespace tnv {

Image::Image(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

bool Image::setPicture(const QString& path)
{
    const bool ok = m_picture.load(path);
    // Also needed after a failed load, which has already emptied the picture.
    update();
    return ok;
}

void Image::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_picture.paint(painter, rect());
}

} // namespace tnv
