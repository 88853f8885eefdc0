// What a screen reader is told: a name for every control that is typed into or pressed,
// the labels beside the boxes as their buddies, and the time the clock shows.
#include "TestSupport.h"

#include "app/frmZUVIDU.h"
#include "diary/frmFixtures.h"
#include "forms/FileIcon.h"
#include "forms/Program.h"
#include "forms/TextBox.h"
#include "phones/frmNumbers.h"
#include "resources/Pictures.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <malloc.h>
#include <memory>

using namespace tnv;
using namespace tnv::app;
using tnv::phones::frmNumbers;

namespace {

std::unique_ptr<QWidget> makeWindow(const QString& name, const QString& folder)
{
    if (name == QLatin1String("frmFixtures"))
        return std::make_unique<frmFixtures>(frmFixtures::databaseNameIn(folder));
    if (name == QLatin1String("frmNumbers"))
        return std::make_unique<frmNumbers>(folder + QStringLiteral("/TEAM_DB.mdb"));
    return std::make_unique<frmZUVIDU>();
}

QString spokenName(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// The control as a screen reader reaches it: a text box's editor inside.
QWidget* reached(QWidget* widget)
{
    if (auto* box = qobject_cast<TextBox*>(widget))
        return box->editor();
    return widget;
}

bool insideItemView(const QWidget* widget)
{
    for (const QWidget* p = widget->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(p))
            return true;
    return false;
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void everyControlHasAName_data();
    void everyControlHasAName();
    void names_data();
    void names();
    void labelsAreBuddies();
    void clockSaysTheTimeItShows_data();
    void clockSaysTheTimeItShows();
    void everyWindowShowsTheCrest_data();
    void everyWindowShowsTheCrest();
    void crestAtEverySizeAsQtWouldDrawIt_data();
    void crestAtEverySizeAsQtWouldDrawIt();
    void crestKeepsNoPictureDecoded();

private:
    QTemporaryDir m_dir;
};

void TestAccessibility::everyControlHasAName_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("fixtures") << "frmFixtures";
    QTest::newRow("phones") << "frmNumbers";
}

void TestAccessibility::everyControlHasAName()
{
    QFETCH(QString, window);
    const auto w = makeWindow(window, m_dir.path());
    int controls = 0;
    for (QWidget* child : w->findChildren<QWidget*>()) {
        const bool typedOrPressed = qobject_cast<QLineEdit*>(child) || qobject_cast<QPlainTextEdit*>(child) ||
                                    qobject_cast<QAbstractButton*>(child) ||
                                    qobject_cast<QAbstractItemView*>(child);
        // A list's or grid's own parts (headers, corner button) belong to it.
        if (!typedOrPressed || insideItemView(child))
            continue;
        ++controls;
        QVERIFY2(!spokenName(child).trimmed().isEmpty(),
                 qPrintable(QStringLiteral("%1 (%2) has no accessible name")
                                .arg(child->objectName(), QLatin1String(child->metaObject()->className()))));
    }
    QVERIFY(controls >= 8);
}

void TestAccessibility::names_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");

    const QString fixtures = QStringLiteral("frmFixtures");
    QTest::newRow("date") << fixtures << "tDate"
                          << "Date";
    QTest::newRow("opponent") << fixtures << "tTeam"
                              << "Opponent";
    QTest::newRow("venue") << fixtures << "tVenue"
                           << "Venue";
    QTest::newRow("for") << fixtures << "tFor"
                         << "Goals for";
    QTest::newRow("against") << fixtures << "tAgainst"
                             << "Goals against";
    QTest::newRow("scorers") << fixtures << "tScorer"
                             << "Scorer (s)";
    QTest::newRow("comments") << fixtures << "tComments"
                              << "Comments";
    QTest::newRow("list") << fixtures << "List1"
                          << "Fixtures";
    QTest::newRow("update") << fixtures << "cUpdate"
                            << "UPDATE FIXTURES";
    QTest::newRow("first") << fixtures << "first"
                           << "First record";
    QTest::newRow("previous") << fixtures << "previous"
                              << "Previous record";
    QTest::newRow("next") << fixtures << "next"
                          << "Next record";
    QTest::newRow("last") << fixtures << "last"
                          << "Last record";
    const QString phones = QStringLiteral("frmNumbers");
    QTest::newRow("grid") << phones << "grdDataGrid"
                          << "Phone list";
    QTest::newRow("add, without its access key") << phones << "cmdAdd"
                                                 << "Add";
    QTest::newRow("phones' last") << phones << "last"
                                  << "Last record";
}

void TestAccessibility::names()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, name);
    const auto w = makeWindow(window, m_dir.path());
    auto* child = w->findChild<QWidget*>(control);
    QVERIFY(child);
    QCOMPARE(spokenName(reached(child)), name);
}

void TestAccessibility::labelsAreBuddies()
{
    frmFixtures w(frmFixtures::databaseNameIn(m_dir.path()));
    const QList<std::pair<const char*, const char*>> pairs{
        {"lWho", "tDate"}, {"Label1", "tTeam"}, {"Label2", "tScorer"}, {"Label8", "tComments"}};
    for (const auto& [label, box] : pairs) {
        auto* l = w.findChild<QLabel*>(QLatin1String(label));
        QVERIFY(l);
        QCOMPARE(l->buddy(), w.findChild<QWidget*>(QLatin1String(box)));
    }
}

void TestAccessibility::clockSaysTheTimeItShows_data()
{
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QString>("said");
    QTest::newRow("afternoon") << QTime(15, 7, 45) << "The clock shows 3:07:45";
    QTest::newRow("just after midnight") << QTime(0, 0, 5) << "The clock shows 12:00:05";
    QTest::newRow("noon") << QTime(12, 30, 0) << "The clock shows 12:30:00";
    QTest::newRow("last second of the day") << QTime(23, 59, 59) << "The clock shows 11:59:59";
}

void TestAccessibility::clockSaysTheTimeItShows()
{
    QFETCH(QTime, now);
    QFETCH(QString, said);
    frmZUVIDU clock;
    Program::setNowSource([now] { return QDateTime(QDate(2026, 12, 18), now); });
    clock.Timer1_Timer();
    Program::setNowSource({});
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&clock);
    QVERIFY(face);
    QCOMPARE(face->text(QAccessible::Description), said);
    // The next move of the hands says the new time.
    clock.UpdateClockHands(4, 10, 0);
    QCOMPARE(face->text(QAccessible::Description), QStringLiteral("The clock shows 4:10:00"));
}

void TestAccessibility::everyWindowShowsTheCrest_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("clock") << "frmZUVIDU";
    QTest::newRow("fixtures") << "frmFixtures";
    QTest::newRow("phones") << "frmNumbers";
}

void TestAccessibility::everyWindowShowsTheCrest()
{
    QFETCH(QString, window);
    const auto w = makeWindow(window, m_dir.path());
    const QList<QSize> sizes = w->windowIcon().availableSizes();
    for (int size : {16, 32, 48, 256})
        QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
    // The crest, not a blank square: the red half of the shield, and clear beside it.
    const QImage icon = w->windowIcon().pixmap(QSize(48, 48)).toImage();
    QCOMPARE(icon.size(), QSize(48, 48));
    const QColor red = icon.pixelColor(12, 24);
    QVERIFY2(red.red() > 150 && red.blue() < 80 && red.green() < 80, qPrintable(red.name()));
    QCOMPARE(icon.pixelColor(1, 24).alpha(), 0);
}

void TestAccessibility::crestAtEverySizeAsQtWouldDrawIt_data()
{
    QTest::addColumn<QSize>("size");
    // The sizes there are pictures for, sizes between them, above the largest and below
    // the smallest, and boxes that are not square.
    for (const QSize& size : {QSize(16, 16), QSize(24, 24), QSize(48, 48), QSize(256, 256), QSize(20, 20),
                              QSize(100, 100), QSize(512, 512), QSize(8, 8), QSize(64, 32), QSize(22, 300)})
        QTest::newRow(qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()))) << size;
}

// The window icon reads its pictures only when a size is asked for; what it then gives
// is what an icon that holds every picture decoded gives.
void TestAccessibility::crestAtEverySizeAsQtWouldDrawIt()
{
    QFETCH(QSize, size);
    QIcon held;
    for (const QString& file : Pictures::appIcon())
        held.addFile(file);
    const QIcon read = iconFromFiles(Pictures::appIcon());
    QCOMPARE(read.availableSizes(), held.availableSizes());
    QCOMPARE(read.actualSize(size), held.actualSize(size));
    const QImage expected = held.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage shown = read.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(shown.size(), expected.size());
    QCOMPARE(shown, expected);

    // Drawn into a box, centred in it, as Qt draws its own.
    QImage box(size + QSize(6, 6), QImage::Format_ARGB32_Premultiplied);
    QImage qtBox = box;
    box.fill(Qt::white);
    qtBox.fill(Qt::white);
    {
        QPainter p(&box);
        read.paint(&p, QRect(QPoint(3, 3), size));
        QPainter q(&qtBox);
        held.paint(&q, QRect(QPoint(3, 3), size));
    }
    QCOMPARE(box, qtBox);

    // A file that is not there leaves that size out, and an icon of none is null.
    QVERIFY(iconFromFiles({QStringLiteral(":/no/such.png")}).isNull());
}

// A window icon is held for the whole run and drawn only when a window is made: once the
// pictures for every size have been drawn and the program waits for events again, none
// of them stays decoded (all seven would take about 360 kB).
void TestAccessibility::crestKeepsNoPictureDecoded()
{
    const auto inUse = [] {
        const struct mallinfo2 m = mallinfo2();
        return qint64(m.uordblks + m.hblkhd);
    };
    const qint64 before = inUse();
    const QIcon icon = iconFromFiles(Pictures::appIcon());
    // As the X11 platform does when it makes a window: every size, at the size it is.
    qint64 drawn = 0;
    for (const QSize& size : icon.availableSizes())
        drawn += icon.pixmap(size).toImage().sizeInBytes();
    QVERIFY(drawn > 300 * 1024);
    // Asked again straight away, as making a window does, the pictures are read once.
    for (const QSize& size : icon.availableSizes()) {
        const QPixmap first = icon.pixmap(size);
        QCOMPARE(first.size(), size);
        QCOMPARE(icon.pixmap(size).cacheKey(), first.cacheKey());
    }
    QCoreApplication::processEvents();
    const qint64 kept = inUse() - before;
    QVERIFY2(kept < 32 * 1024, qPrintable(QStringLiteral("%1 bytes kept").arg(kept)));
}

TNV_TEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
