#pragma once

#include "forms/Picture.h"

#include <QWidget>

namespace tnv {

// A borderless picture holder that stretches its picture (SVG or raster) to its box.
// It has no input of its own: clicks go to what lies beneath.
class Image : public QWidget
{
    Q_OBJECT
public:
    explicit Image(QWidget* parent = nullptr);

    // A resource path such as ":/pictures/crest.jpg". Returns false if it cannot be read.
    bool setPicture(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Picture m_picture;
};

} // namespace tnv
