#include "TestSupport.h"

#include "app/ClockHands.h"
#include "app/Timer.h"
#include "app/frmZUVIDU.h"
#include "core/AppError.h"
#include "forms/Forms.h"
#include "forms/Program.h"

#include <QAction>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace tnv;
using namespace tnv::app;

namespace {

// A record window stand-in whose load can be made to fail.
class TestWindow : public Form
{
public:
    TestWindow(const QString& name, bool failLoad) : Form(name), m_failLoad(failLoad) {}

protected:
    void Form_Load() override
    {
        if (m_failLoad)
            throw AppError(3024, QStringLiteral("Could not find the file TEAM_DB.mdb."));
    }

private:
    bool m_failLoad;
};

// The colour at a point given in the window's own coordinates, at whatever scale the
// screen draws it: a picture grabbed at a scale of 2 has four pixels for each of them.
QRgb pixelAt(const QImage& image, const QPoint& at)
{
    const qreal ratio = image.devicePixelRatio();
    return image.pixel(QPoint(int((at.x() + 0.5) * ratio), int((at.y() + 0.5) * ratio)));
}

bool isRed(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 70 && qBlue(c) < 70;
}
bool isNavy(QRgb c)
{
    return qRed(c) < 60 && qGreen(c) < 60 && qBlue(c) > 90 && qBlue(c) < 170;
}

} // namespace

class TestFrmZUVIDU : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void captionAndClientArea();
    void handsStandAtTwelveBeforeFirstTick();
    void tickMovesHands_data();
    void tickMovesHands();
    void tickReadsTheClockOnce_data();
    void tickReadsTheClockOnce();
    void nextTickJustAfterTheSecond_data();
    void nextTickJustAfterTheSecond();
    void everySecondShownOnceWhateverTheTimerDoes_data();
    void everySecondShownOnceWhateverTheTimerDoes();
    void realTimerTicksIntoTheNextSecond();
    void tickRepaintsOnlyAroundTheHands();
    void ticksLeaveNoTraceOnScreen();
    void menuHasFiveItemsInOrder();
    void menuTVCChangeNothing_data();
    void menuTVCChangeNothing();
    void menuOpensRecordWindows_data();
    void menuOpensRecordWindows();
    void menuReportsAWindowThatFailsToLoad();
    void stackingShowsInThePicture();
    void lettersLieOverEverything();
    void resizeMovesNothing();
    void closingStopsTheTimer();

private:
    QPointer<frmZUVIDU> m_clock;
    QDateTime m_now;
};

void TestFrmZUVIDU::init()
{
    m_now = QDateTime(QDate(2024, 3, 9), QTime(18, 30, 15));
    Program::setNowSource([this] { return m_now; });
    Forms::registerForm(QStringLiteral("frmZUVIDU"), [] { return new frmZUVIDU; });
    Forms::show(QStringLiteral("frmZUVIDU"));
    m_clock = qobject_cast<frmZUVIDU*>(Forms::find(QStringLiteral("frmZUVIDU")));
    QVERIFY(m_clock);
}

void TestFrmZUVIDU::cleanup()
{
    for (const char* name : {"frmZUVIDU", "frmFixtures", "frmNumbers"})
        if (Form* f = Forms::find(QLatin1String(name)))
            f->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_clock);
    Program::setNowSource({});
}

void TestFrmZUVIDU::captionAndClientArea()
{
    QCOMPARE(m_clock->windowTitle(), QStringLiteral("         I've got time for TNV."));
    QCOMPARE(m_clock->objectName(), QStringLiteral("frmZUVIDU"));
    QWidget* client = m_clock->clientArea();
    QCOMPARE(client->size(), QSize(330, 352));
    // The client area starts right below the menu bar and takes the rest of the window.
    QCOMPARE(client->geometry().top(), m_clock->menuBar()->geometry().bottom() + 1);
    QCOMPARE(m_clock->size(), QSize(330, m_clock->menuBar()->height() + 352));
    const QImage picture = client->grab().toImage();
    QCOMPARE(pixelAt(picture, QPoint(2, 2)), qRgb(255, 255, 255));
    QCOMPARE(pixelAt(picture, QPoint(327, 200)), qRgb(255, 255, 255));
}

void TestFrmZUVIDU::handsStandAtTwelveBeforeFirstTick()
{
    struct Expect
    {
        const LineControl* line;
        int length;
        QColor colour;
        int width;
    };
    const Expect hands[] = {{&m_clock->lSec, 104, QColor(255, 0, 0), 2},
                            {&m_clock->lMin, 92, QColor(0, 0, 128), 4},
                            {&m_clock->lHrs, 80, QColor(0, 0, 128), 6}};
    for (const Expect& e : hands) {
        QCOMPARE(e.line->line(), QLine(160, 144, 160, 144 - e.length));
        QCOMPARE(e.line->BorderColor(), e.colour);
        QCOMPARE(e.line->BorderWidth(), e.width);
    }
    // The first tick comes one interval after the load.
    QVERIFY(m_clock->Timer1->isActive());
    QCOMPARE(m_clock->Timer1->Interval(), 1000);
    QCOMPARE(m_clock->Timer1->armedFor(), 1000);
}

void TestFrmZUVIDU::tickMovesHands_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QPoint>("minute");
    QTest::addColumn<QPoint>("second");
    QTest::addColumn<QPoint>("hour");
    QTest::newRow("18:30:15") << QTime(18, 30, 15) << QPoint(160, 248) << QPoint(250, 148)
                              << QPoint(147, 196);
    QTest::newRow("21:45:45") << QTime(21, 45, 45) << QPoint(60, 148) << QPoint(70, 148) << QPoint(114, 129);
    QTest::newRow("00:00:00 like 12")
        << QTime(0, 0, 0) << QPoint(160, 48) << QPoint(160, 58) << QPoint(160, 98);
    QTest::newRow("12:00:00 not folded")
        << QTime(12, 0, 0) << QPoint(160, 48) << QPoint(160, 58) << QPoint(160, 98);
    QTest::newRow("13:00:00 folded to 1")
        << QTime(13, 0, 0) << QPoint(160, 48) << QPoint(160, 58) << QPoint(185, 105);
}

void TestFrmZUVIDU::tickMovesHands()
{
    QFETCH(QTime, time);
    QFETCH(QPoint, minute);
    QFETCH(QPoint, second);
    QFETCH(QPoint, hour);
    m_now.setTime(time);
    m_clock->Timer1_Timer();
    QCOMPARE(m_clock->lMin.line(), QLine(QPoint(160, 144), minute));
    QCOMPARE(m_clock->lSec.line(), QLine(QPoint(160, 144), second));
    QCOMPARE(m_clock->lHrs.line(), QLine(QPoint(160, 144), hour));
}

void TestFrmZUVIDU::tickReadsTheClockOnce_data()
{
    // Readings that a tick taking the clock three times would see one after another.
    QTest::addColumn<QList<QTime>>("readings");
    QTest::addColumn<QTime>("shown");
    QTest::newRow("turn of the hour")
        << QList<QTime>{QTime(10, 59, 59, 999), QTime(11, 0, 0), QTime(11, 0, 0, 1)} << QTime(10, 59, 59);
    QTest::newRow("turn of the minute")
        << QList<QTime>{QTime(14, 20, 59, 999), QTime(14, 21, 0), QTime(14, 21, 0, 1)} << QTime(2, 20, 59);
    QTest::newRow("turn of the day") << QList<QTime>{QTime(23, 59, 59, 999), QTime(0, 0, 0),
                                                     QTime(0, 0, 0, 1)}
                                     << QTime(11, 59, 59);
}

void TestFrmZUVIDU::tickReadsTheClockOnce()
{
    QFETCH(QList<QTime>, readings);
    QFETCH(QTime, shown);
    int calls = 0;
    Program::setNowSource(
        [&] { return QDateTime(QDate(2024, 3, 9), readings.value(calls++, readings.constLast())); });
    m_clock->Timer1_Timer();
    QCOMPARE(calls, 1);
    // All three hands show the first reading: no hour from before the turn with minutes
    // from after it.
    const HandEnds ends = clockHands(m_clock->Image1.box(), qint16(shown.hour()), qint16(shown.minute()),
                                     qint16(shown.second()));
    QCOMPARE(m_clock->lHrs.line().p2(), ends.hour);
    QCOMPARE(m_clock->lMin.line().p2(), ends.minute);
    QCOMPARE(m_clock->lSec.line().p2(), ends.second);
}

void TestFrmZUVIDU::nextTickJustAfterTheSecond_data()
{
    QTest::addColumn<QTime>("now");
    QTest::addColumn<int>("wait");
    const int after = Timer::TickAfterSecondMs;
    QTest::newRow("on the second") << QTime(10, 0, 0, 0) << 1000 + after;
    QTest::newRow("just after it") << QTime(10, 0, 0, 5) << 1000;
    QTest::newRow("mid-second") << QTime(10, 59, 59, 300) << 700 + after;
    QTest::newRow("just before the next") << QTime(23, 59, 59, 999) << 1 + after;
}

void TestFrmZUVIDU::nextTickJustAfterTheSecond()
{
    QFETCH(QTime, now);
    QFETCH(int, wait);
    QCOMPARE(Timer::msecsToNextTick(now), wait);
    // And a tick at that moment sets the clock's timer so.
    m_now.setTime(now);
    m_clock->Timer1->tick();
    QVERIFY(m_clock->Timer1->isActive());
    QCOMPARE(m_clock->Timer1->armedFor(), wait);
}

void TestFrmZUVIDU::everySecondShownOnceWhateverTheTimerDoes_data()
{
    // How late each wake-up comes after the time the timer was set for, in turn: a busy
    // program, or a timer that keeps time a little differently from the clock of the day.
    QTest::addColumn<QList<int>>("lateness");
    QTest::addColumn<QTime>("firstTick");
    QTest::newRow("punctual") << QList<int>{0} << QTime(10, 59, 40, 0);
    QTest::newRow("a millisecond late each time") << QList<int>{1} << QTime(10, 59, 40, 990);
    QTest::newRow("uneven, up to 0.4 s late")
        << QList<int>{3, 0, 40, 400, 7, 120, 0, 1} << QTime(10, 59, 40, 500);
    QTest::newRow("up to 3 ms early") << QList<int>{-3, -1, -2, 0} << QTime(10, 59, 40, 999);
}

void TestFrmZUVIDU::everySecondShownOnceWhateverTheTimerDoes()
{
    QFETCH(QList<int>, lateness);
    QFETCH(QTime, firstTick);
    // The clock of the day, which moves on a millisecond each time it is read, as the
    // tick's own work takes time.
    QDateTime now(QDate(2024, 3, 9), firstTick);
    Program::setNowSource([&] {
        const QDateTime reading = now;
        now = now.addMSecs(1);
        return reading;
    });
    QList<int> shown;
    for (int i = 0; i < 130; ++i) {
        m_clock->Timer1->tick();
        const QPoint end = m_clock->lSec.line().p2();
        int second = -1;
        for (int s = 0; s < 60 && second < 0; ++s)
            if (clockHands(m_clock->Image1.box(), 0, 0, qint16(s)).second == end)
                second = s;
        shown << second;
        now = now.addMSecs(m_clock->Timer1->armedFor() + lateness[i % lateness.size()]);
    }
    // From the second tick on, each shows the second after the one before: none twice,
    // none left out, across the turn of the minute and the hour.
    for (int i = 1; i < shown.size(); ++i)
        QVERIFY2(
            shown[i] == (shown[i - 1] + 1) % 60,
            qPrintable(
                QStringLiteral("tick %1 shows second %2 after %3").arg(i).arg(shown[i]).arg(shown[i - 1])));
    QCOMPARE(m_clock->lMin.line().p2(), clockHands(m_clock->Image1.box(), 11, 1, 0).minute);
}

void TestFrmZUVIDU::realTimerTicksIntoTheNextSecond()
{
    // The real timer, set by a tick just before a change of second, fires (waited for as
    // its signal, not for a second of the day): its tick reads the clock moved on by what
    // the timer was set for, shows that second and sets the timer for the one after.
    m_now.setTime(QTime(9, 10, 7, 990));
    m_clock->Timer1->tick();
    const int armed = m_clock->Timer1->armedFor();
    QCOMPARE(armed, 10 + Timer::TickAfterSecondMs);
    QSignalSpy ticks(m_clock->Timer1, &Timer::timeout);
    m_now = m_now.addMSecs(armed);
    QVERIFY(ticks.wait(10000));
    QCOMPARE(ticks.size(), 1);
    QCOMPARE(m_clock->lSec.line().p2(), clockHands(m_clock->Image1.box(), 9, 10, 8).second);
    QVERIFY(m_clock->Timer1->isActive());
    QCOMPARE(m_clock->Timer1->armedFor(), 1000);
}

void TestFrmZUVIDU::tickRepaintsOnlyAroundTheHands()
{
    QWidget* client = m_clock->clientArea();
    m_now.setTime(QTime(9, 10, 0));
    m_clock->Timer1_Timer();
    QCoreApplication::processEvents();

    // Within a minute only the second hand moves; what is repainted hugs its old and new place.
    QRegion painted;
    struct Spy : QObject
    {
        QRegion* out;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                *out += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
    } spy;
    spy.out = &painted;
    client->installEventFilter(&spy);
    m_now.setTime(QTime(9, 10, 7));
    m_clock->Timer1_Timer();
    QCoreApplication::processEvents();
    client->removeEventFilter(&spy);

    QVERIFY(!painted.isEmpty());
    const QLine before(160, 144, 160, 58);
    const QLine after = m_clock->lSec.line();
    for (const QLine& l : {before, after})
        for (int i = 0; i <= 10; ++i)
            QVERIFY(painted.contains(l.p1() + (l.p2() - l.p1()) * i / 10));
    // Far from the second hand nothing is painted again.
    QVERIFY(!painted.contains(QPoint(60, 148)));
    QVERIFY(!painted.contains(QPoint(160, 320)));
    qint64 area = 0;
    for (const QRect& r : painted)
        area += qint64(r.width()) * r.height();
    // A few thousand pixels of the 116,160, and well inside one box around both places.
    const QRect box = painted.boundingRect();
    QVERIFY2(area < 330 * 352 / 20, qPrintable(QStringLiteral("repainted %1 px").arg(area)));
    QVERIFY2(
        area * 4 < qint64(box.width()) * box.height() * 3,
        qPrintable(
            QStringLiteral("repainted %1 px of a %2 x %3 box").arg(area).arg(box.width()).arg(box.height())));
}

void TestFrmZUVIDU::ticksLeaveNoTraceOnScreen()
{
    // What the screen shows after many partial repaints must equal a fresh drawing of the
    // whole window: nothing of a hand's old place is left behind.
    QVERIFY(QTest::qWaitForWindowExposed(m_clock));
    QScreen* screen = m_clock->screen();
    QTime t(10, 58, 50);
    for (int i = 0; i < 75; ++i) {
        m_now.setTime(t = t.addSecs(1));
        m_clock->Timer1_Timer();
        QCoreApplication::processEvents();
    }
    QWidget* client = m_clock->clientArea();
    const qreal ratio = client->devicePixelRatioF();
    // The client area in the window's device pixels.
    const QRect part(client->geometry().topLeft() * ratio, client->size() * ratio);
    const QImage grabbed =
        screen->grabWindow(m_clock->winId(), 0, 0, m_clock->width(), m_clock->height()).toImage();
    // On a scaled screen the offscreen platform hands back only as many device pixels as
    // the window has logical ones (its top-left corner); compare what it gives, which
    // must still take in the dial's centre, where every hand has been.
    const QRect compared = part & grabbed.rect();
    QVERIFY(compared.contains((client->geometry().topLeft() + QPoint(160, 148)) * ratio));
    QVERIFY(ratio != 1 || compared == part);
    const QImage shown = grabbed.copy(compared).convertToFormat(QImage::Format_RGB32);
    const QImage fresh = client->grab()
                             .toImage()
                             .copy(compared.translated(-part.topLeft()))
                             .convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), fresh.size());
    int differing = 0;
    for (int y = 0; y < fresh.height(); ++y)
        for (int x = 0; x < fresh.width(); ++x)
            differing += shown.pixel(x, y) != fresh.pixel(x, y);
    QCOMPARE(differing, 0);
    // And the hands did move through the hour: 11:00:05.
    QCOMPARE(m_clock->lMin.line().p2(), QPoint(160, 48));
}

void TestFrmZUVIDU::menuHasFiveItemsInOrder()
{
    const QList<QAction*> items = m_clock->menuBar()->actions();
    QStringList captions;
    for (QAction* a : items) {
        captions << a->text();
        QVERIFY(!a->menu());
        QVERIFY(a->isEnabled());
        QVERIFY(a->isVisible());
        QVERIFY(!a->isCheckable());
        QVERIFY(a->shortcut().isEmpty());
    }
    QCOMPARE(captions, (QStringList{QStringLiteral("T."), QStringLiteral("N."), QStringLiteral("V."),
                                    QStringLiteral("F."), QStringLiteral("C.")}));
    QCOMPARE(items.at(1), m_clock->mnuN);
    QCOMPARE(items.at(3), m_clock->mnuF);
}

void TestFrmZUVIDU::menuTVCChangeNothing_data()
{
    QTest::addColumn<QString>("caption");
    QTest::newRow("T.") << QStringLiteral("T.");
    QTest::newRow("V.") << QStringLiteral("V.");
    QTest::newRow("C.") << QStringLiteral("C.");
}

void TestFrmZUVIDU::menuTVCChangeNothing()
{
    QFETCH(QString, caption);
    // Record windows are registered, so that a wrong wiring would show one.
    Forms::registerForm(QStringLiteral("frmFixtures"),
                        [] { return new TestWindow(QStringLiteral("frmFixtures"), false); });
    Forms::registerForm(QStringLiteral("frmNumbers"),
                        [] { return new TestWindow(QStringLiteral("frmNumbers"), false); });
    test::MessageCatcher catcher;
    const QImage before = m_clock->clientArea()->grab().toImage();
    const QWidgetList windowsBefore = QApplication::topLevelWidgets();
    QAction* item = nullptr;
    for (QAction* a : m_clock->menuBar()->actions())
        if (a->text() == caption)
            item = a;
    QVERIFY(item);
    item->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(m_clock->clientArea()->grab().toImage(), before);
    QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore.size());
    QVERIFY(!Forms::find(QStringLiteral("frmFixtures")));
    QVERIFY(!Forms::find(QStringLiteral("frmNumbers")));
    QVERIFY(catcher.messages.isEmpty());
    QVERIFY(m_clock->isVisible());
}

void TestFrmZUVIDU::menuOpensRecordWindows_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("window");
    QTest::newRow("F.") << QStringLiteral("F.") << QStringLiteral("frmFixtures");
    QTest::newRow("N.") << QStringLiteral("N.") << QStringLiteral("frmNumbers");
}

void TestFrmZUVIDU::menuOpensRecordWindows()
{
    QFETCH(QString, caption);
    QFETCH(QString, window);
    Forms::registerForm(window, [window] { return new TestWindow(window, false); });
    QAction* item = caption == QLatin1String("F.") ? m_clock->mnuF : m_clock->mnuN;
    item->trigger();
    QPointer<Form> first = Forms::find(window);
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QVERIFY(!first->parentWidget()); // no owner window
    // Modeless: the clock still takes the mouse while the record window is open, and a
    // click on its other menu item opens the other window beside this one.
    QVERIFY(!QApplication::activeModalWidget());
    const QString otherWindow =
        window == QLatin1String("frmFixtures") ? QStringLiteral("frmNumbers") : QStringLiteral("frmFixtures");
    QAction* otherItem = item == m_clock->mnuF ? m_clock->mnuN : m_clock->mnuF;
    Forms::registerForm(otherWindow, [otherWindow] { return new TestWindow(otherWindow, false); });
    QTest::mouseClick(m_clock->menuBar(), Qt::LeftButton, {},
                      m_clock->menuBar()->actionGeometry(otherItem).center());
    QVERIFY(Forms::find(otherWindow));
    QVERIFY(Forms::find(otherWindow)->isVisible());
    QVERIFY(first->isVisible());
    item->trigger();
    QCOMPARE(Forms::find(window), first.data());

    first->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);
    item->trigger();
    QVERIFY(Forms::find(window));
    QVERIFY(Forms::find(window)->isLoaded());
}

void TestFrmZUVIDU::menuReportsAWindowThatFailsToLoad()
{
    Forms::registerForm(QStringLiteral("frmFixtures"),
                        [] { return new TestWindow(QStringLiteral("frmFixtures"), true); });
    test::MessageCatcher catcher;
    m_clock->mnuF->trigger();
    QCOMPARE(catcher.messages, QStringList{QStringLiteral("Could not find the file TEAM_DB.mdb.")});
    QVERIFY(!Forms::find(QStringLiteral("frmFixtures")));
    QVERIFY(m_clock->isVisible());
    QVERIFY(m_clock->Timer1->isActive());
}

void TestFrmZUVIDU::stackingShowsInThePicture()
{
    const QImage p = m_clock->clientArea()->grab().toImage();
    // The second hand runs over the crest's navy chief; beside it the crest shows.
    QVERIFY(isRed(pixelAt(p, QPoint(160, 60))));
    QVERIFY(isRed(pixelAt(p, QPoint(159, 60))));
    QVERIFY(pixelAt(p, QPoint(166, 60)) != qRgb(255, 255, 255));
    // The red hub lies over the navy one: red inside, a navy ring around it.
    QVERIFY(isRed(pixelAt(p, QPoint(155, 148))));
    QVERIFY(isNavy(pixelAt(p, QPoint(150, 148))));
    QVERIFY(isNavy(pixelAt(p, QPoint(169, 146))));
    // The minute hand (navy, 4 wide) is over the hour hand, so the hour hand's navy shows
    // only where it is wider: both are navy; the second hand is red on top of them.
    QVERIFY(isRed(pixelAt(p, QPoint(160, 100))));
    QVERIFY(isNavy(pixelAt(p, QPoint(157, 100))));
    // A letter of the dial: the N at twelve.
    bool navyNearTwelve = false;
    for (int y = 14; y < 40; ++y)
        for (int x = 150; x < 171; ++x)
            navyNearTwelve = navyNearTwelve || isNavy(pixelAt(p, QPoint(x, y)));
    QVERIFY(navyNearTwelve);
    // The banner: its navy frame near the window's foot.
    QVERIFY(isNavy(pixelAt(p, QPoint(6, 310))));
}

void TestFrmZUVIDU::lettersLieOverEverything()
{
    // With a solid picture in each dial box, the pictures hide hands, hubs and crest.
    QTemporaryDir dir;
    const QString green =
        test::writeFile(dir.path(), QStringLiteral("green.svg"),
                        "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20' viewBox='0 0 20 20'>"
                        "<rect x='5' y='0' width='10' height='20' fill='#00ff00'/></svg>");
    QVERIFY(m_clock->Image1.setPicture(green));
    QVERIFY(m_clock->Image5.setPicture(green));
    const QImage p = m_clock->clientArea()->grab().toImage();
    // The middle half of Image1's box is x 94..226, y 8..288 (over the banner's top too);
    // Image5's covers the same columns from y 144 to 268.
    for (const QPoint at :
         {QPoint(160, 60), QPoint(160, 144), QPoint(155, 140), QPoint(160, 250), QPoint(100, 284)})
        QVERIFY2(pixelAt(p, at) == qRgb(0, 255, 0),
                 qPrintable(QStringLiteral("at %1, %2").arg(at.x()).arg(at.y())));
    // Outside the covered columns the clock shows through the transparent parts.
    QCOMPARE(QColor(pixelAt(p, QPoint(60, 100))), QColor(255, 255, 255));
}

void TestFrmZUVIDU::resizeMovesNothing()
{
    m_now.setTime(QTime(10, 10, 30));
    m_clock->Timer1_Timer();
    const QImage before = m_clock->clientArea()->grab().toImage();
    const QLine hands[] = {m_clock->lSec.line(), m_clock->lMin.line(), m_clock->lHrs.line()};
    for (const QSize size : {QSize(500, 520), QSize(200, 150), QSize(330, m_clock->height())}) {
        m_clock->resize(size);
        QCoreApplication::processEvents();
        QCOMPARE(m_clock->Image1.box(), QRect(28, 8, 265, 281));
        QCOMPARE(m_clock->Image5.box(), QRect(24, 144, 273, 125));
        QCOMPARE(m_clock->Image3.box(), QRect(4, 276, 318, 64));
        QCOMPARE(m_clock->Image2.box(), QRect(140, 48, 40, 49));
        QCOMPARE(m_clock->Shape1.box(), QRect(144, 132, 33, 25));
        QCOMPARE(m_clock->Shape2.box(), QRect(152, 136, 17, 17));
        QCOMPARE(m_clock->lSec.line(), hands[0]);
        QCOMPARE(m_clock->lMin.line(), hands[1]);
        QCOMPARE(m_clock->lHrs.line(), hands[2]);
        const QImage after = m_clock->clientArea()->grab().toImage();
        const QRect common = QRect(QPoint(0, 0), before.size()) & QRect(QPoint(0, 0), after.size());
        QCOMPARE(after.copy(common), before.copy(common));
    }
}

void TestFrmZUVIDU::closingStopsTheTimer()
{
    QPointer<Timer> timer = m_clock->Timer1;
    QVERIFY(timer->isActive());
    QVERIFY(m_clock->close());
    QVERIFY(!timer->isActive());
    QVERIFY(!Forms::find(QStringLiteral("frmZUVIDU")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!timer);
}

TNV_TEST_MAIN(TestFrmZUVIDU)
#include "tst_frmzuvidu.moc"
