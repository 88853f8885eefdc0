#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

class QSvgRenderer;

namespace tnv {

// A borderless picture holder that stretches its picture (SVG or raster) to its box.
// It has no input of its own: clicks go to what lies beneath.
class Image : public QWidget
{
    Q_OBJECT
public:
    explicit Image(QWidget* parent = nullptr);
    ~Image() override;

    // A resource path such as ":/pictures/crest.jpg". Returns false if it cannot be read.
    bool setPicture(const QString& path);

    // Draws the picture stretched into rect (also used by windows that paint it themselves).
    void paintPicture(QPainter& painter, const QRectF& rect) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_raster;
    std::unique_ptr<QSvgRenderer> m_svg;
};

} // namespace tnv
