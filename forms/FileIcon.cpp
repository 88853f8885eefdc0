#include "forms/FileIcon.h"

#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace tnv {

namespace {

class FileIconEngine final : public QIconEngine
{
public:
    struct Entry
    {
        QSize size;
        QString file;
    };

    // entries: the fewest pixels first.
    explicit FileIconEngine(QList<Entry> entries) : m_entries(std::move(entries)) {}

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const Entry* entry = bestFor(size);
        return entry ? fitted(entry->size, size) : QSize();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const Entry* entry = bestFor(size);
        if (!entry)
            return QPixmap();
        QPixmap picture = read(entry->file);
        const QSize wanted = fitted(picture.size(), size);
        if (!picture.isNull() && picture.size() != wanted)
            picture = picture.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return picture;
    }

    // rect is where QIcon::paint placed the picture; it is drawn at the device's resolution.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const Entry& entry : m_entries)
            sizes.append(entry.size);
        return sizes;
    }

    bool isNull() override { return m_entries.isEmpty(); }
    QIconEngine* clone() const override { return new FileIconEngine(m_entries); }
    QString key() const override { return QStringLiteral("tnv.FileIconEngine"); }

private:
    // The smallest picture with at least as many pixels as size, else the largest.
    const Entry* bestFor(const QSize& size) const
    {
        if (m_entries.isEmpty())
            return nullptr;
        for (const Entry& entry : m_entries)
            if (area(entry.size) >= area(size))
                return &entry;
        return &m_entries.last();
    }

    static qint64 area(const QSize& size) { return qint64(size.width()) * size.height(); }

    // A picture of size picture shown in a box of size box: as it is, or brought down to fit.
    static QSize fitted(const QSize& picture, const QSize& box)
    {
        if (picture.width() <= box.width() && picture.height() <= box.height())
            return picture;
        return picture.scaled(box, Qt::KeepAspectRatio);
    }

    // The picture in file. Making a window asks for every size twice in a row, so what
    // was read is kept until the program next waits for events. Not QPixmap(file), which
    // would keep it in the pixmap cache for good.
    QPixmap read(const QString& file)
    {
        QPixmap& picture = (*m_recent)[file];
        if (picture.isNull()) {
            picture = QPixmap::fromImage(QImage(file));
            if (m_recent->size() == 1)
                QTimer::singleShot(0, [recent = m_recent] { recent->clear(); });
        }
        return picture;
    }

    QList<Entry> m_entries;
    std::shared_ptr<QHash<QString, QPixmap>> m_recent = std::make_shared<QHash<QString, QPixmap>>();
};

} // namespace

QIcon iconFromFiles(const QStringList& files)
{
    QList<FileIconEngine::Entry> entries;
    for (const QString& file : files) {
        // Only the header is read here.
        const QSize size = QImageReader(file).size();
        if (size.isValid())
            entries.append({size, file});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return qint64(a.size.width()) * a.size.height() < qint64(b.size.width()) * b.size.height();
    });
    return QIcon(new FileIconEngine(std::move(entries)));
}

} // namespace tnv
