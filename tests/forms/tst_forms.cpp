#include "TeamFiles.h"
#include "TestSupport.h"

#include "core/AppError.h"
#include "diary/frmFixtures.h"
#include "forms/Form.h"
#include "forms/Forms.h"
#include "phones/frmNumbers.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <malloc.h>

using namespace tnv;
using tnv::phones::frmNumbers;

namespace {

struct Counts
{
    int created = 0;
    int loaded = 0;
    int unloaded = 0;
    int failLoads = 0; // how many of the next loads throw
};

class CountingForm : public Form
{
public:
    CountingForm(const QString& name, Counts& counts) : Form(name), m_counts(counts) { ++m_counts.created; }

protected:
    void Form_Load() override
    {
        ++m_counts.loaded;
        if (m_counts.failLoads > 0) {
            --m_counts.failLoads;
            throw AppError(3024, QStringLiteral("Could not find the file TEAM_DB.mdb."));
        }
    }
    void Form_Unload(int&) override { ++m_counts.unloaded; }

private:
    Counts& m_counts;
};

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The bytes the process holds on its heap, small blocks and mapped ones alike.
qint64 heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks) + qint64(m.hblkhd);
}

} // namespace

namespace tnv::test {
// A window reached by its type: its name is its class name, without the namespace.
class frmTyped : public Form
{
    Q_OBJECT
public:
    frmTyped() : Form(Forms::nameOf<frmTyped>()) {}
};
} // namespace tnv::test

class TestForms : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void getCreatesWithoutLoading();
    void showingTwiceGivesOneWindow();
    void closedWindowComesBackFresh();
    void unknownWindowIsAnError();
    void failedLoadLeavesNoWindow();
    void closingOneWindowLeavesTheOtherAndTheProgram();
    void aWindowTypeIsReachedByItsClassName();
    void recordWindowsOpenAndCloseWithoutGrowing_data();
    void recordWindowsOpenAndCloseWithoutGrowing();

private:
    Counts m_a;
    Counts m_b;
};

void TestForms::init()
{
    m_a = {};
    m_b = {};
    Forms::registerForm(QStringLiteral("frmA"),
                        [this] { return new CountingForm(QStringLiteral("frmA"), m_a); });
    Forms::registerForm(QStringLiteral("frmB"),
                        [this] { return new CountingForm(QStringLiteral("frmB"), m_b); });
}

void TestForms::cleanup()
{
    for (const char* name : {"frmA", "frmB"})
        if (Form* f = Forms::find(QLatin1String(name)))
            f->Unload();
    flushDeletes();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestForms::getCreatesWithoutLoading()
{
    QVERIFY(!Forms::find(QStringLiteral("frmA")));
    Form* a = Forms::get(QStringLiteral("frmA"));
    QCOMPARE(a->objectName(), QStringLiteral("frmA"));
    QCOMPARE(m_a.created, 1);
    QCOMPARE(m_a.loaded, 0);
    QVERIFY(!a->isLoaded());
    QVERIFY(!a->isVisible());
    QCOMPARE(Forms::get(QStringLiteral("frmA")), a);
    QCOMPARE(m_a.created, 1);
}

void TestForms::showingTwiceGivesOneWindow()
{
    Forms::show(QStringLiteral("frmA"));
    Form* a = Forms::find(QStringLiteral("frmA"));
    QVERIFY(a);
    Forms::show(QStringLiteral("frmA"));
    QCOMPARE(Forms::find(QStringLiteral("frmA")), a);
    QCOMPARE(m_a.created, 1);
    QCOMPARE(m_a.loaded, 1);
    QVERIFY(a->isVisible());
    // Modeless: shown without blocking the program's other windows (the clock's tests
    // click its menu with a record window open).
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(a->isWindow());
    QVERIFY(!a->parentWidget());
    QCOMPARE(QApplication::topLevelWidgets().size(), 1);

    // Minimised by the user, it comes back when shown again, still the same window.
    a->setWindowState(Qt::WindowMinimized);
    Forms::show(QStringLiteral("frmA"));
    QCOMPARE(Forms::find(QStringLiteral("frmA")), a);
    QVERIFY(!(a->windowState() & Qt::WindowMinimized));
    QCOMPARE(m_a.loaded, 1);
}

void TestForms::closedWindowComesBackFresh()
{
    Forms::show(QStringLiteral("frmA"));
    QPointer<Form> first = Forms::find(QStringLiteral("frmA"));
    QVERIFY(first->close());
    QCOMPARE(m_a.unloaded, 1);
    QVERIFY(!Forms::find(QStringLiteral("frmA")));
    flushDeletes();
    QVERIFY(!first);

    Forms::show(QStringLiteral("frmA"));
    Form* second = Forms::find(QStringLiteral("frmA"));
    QVERIFY(second);
    QVERIFY(second->isLoaded());
    QVERIFY(second->isVisible());
    QCOMPARE(m_a.created, 2);
    QCOMPARE(m_a.loaded, 2);
}

void TestForms::unknownWindowIsAnError()
{
    try {
        Forms::show(QStringLiteral("frmNowhere"));
        QFAIL("no error");
    } catch (const AppError& e) {
        QVERIFY(e.text().contains(QStringLiteral("frmNowhere")));
    }
}

void TestForms::failedLoadLeavesNoWindow()
{
    m_a.failLoads = 1;
    test::MessageCatcher catcher;
    runHandler([] { Forms::show(QStringLiteral("frmA")); });
    QCOMPARE(catcher.messages, QStringList{QStringLiteral("Could not find the file TEAM_DB.mdb.")});
    QVERIFY(!Forms::find(QStringLiteral("frmA")));
    flushDeletes();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());

    Forms::show(QStringLiteral("frmA"));
    QVERIFY(Forms::find(QStringLiteral("frmA")));
    QVERIFY(Forms::find(QStringLiteral("frmA"))->isVisible());
    QCOMPARE(m_a.created, 2);
    QCOMPARE(m_a.loaded, 2);
    QCOMPARE(catcher.messages.size(), 1);
}

void TestForms::closingOneWindowLeavesTheOtherAndTheProgram()
{
    QVERIFY(QApplication::quitOnLastWindowClosed());
    Forms::show(QStringLiteral("frmA")); // stands for the clock
    Forms::show(QStringLiteral("frmB")); // stands for a record window
    QPointer<Form> b = Forms::find(QStringLiteral("frmB"));
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);

    bool bWorkedAfterAClosed = false;
    QTimer::singleShot(0, this, [&] {
        Forms::find(QStringLiteral("frmA"))->close();
        // Still running: the loop delivers this later event, and frmB is still open.
        QTimer::singleShot(0, this, [&] {
            bWorkedAfterAClosed =
                b && b->isVisible() && Forms::find(QStringLiteral("frmB")) == b && lastClosed.isEmpty();
            Forms::show(QStringLiteral("frmB"));
            b->close();
        });
    });
    // Only a safety net should the program fail to end.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
    guard.start(10000);
    const int rc = QCoreApplication::exec();
    QCOMPARE(rc, 0);
    QVERIFY(bWorkedAfterAClosed);
    QCOMPARE(lastClosed.size(), 1);
    QCOMPARE(m_b.created, 1);
    QVERIFY(!Forms::find(QStringLiteral("frmA")));
    QVERIFY(!Forms::find(QStringLiteral("frmB")));
}

void TestForms::aWindowTypeIsReachedByItsClassName()
{
    using test::frmTyped;
    QCOMPARE(Forms::nameOf<frmTyped>(), QStringLiteral("frmTyped"));
    Forms::registerForm<frmTyped>();
    QVERIFY(!Forms::find<frmTyped>());
    Forms::show<frmTyped>();
    QPointer<Form> shown = Forms::find<frmTyped>();
    QVERIFY(qobject_cast<frmTyped*>(shown));
    QVERIFY(shown->isVisible());
    QCOMPARE(shown->objectName(), QStringLiteral("frmTyped"));
    // The same window, whether asked for by type or by the name a caller without the type uses.
    QCOMPARE(Forms::find(QStringLiteral("frmTyped")), shown.data());
    QCOMPARE(Forms::get<frmTyped>(), shown.data());
    shown->Unload();
    flushDeletes();
    QVERIFY(!shown);
    QVERIFY(!Forms::find<frmTyped>());
}

void TestForms::recordWindowsOpenAndCloseWithoutGrowing_data()
{
    QTest::addColumn<QStringList>("windows");
    QTest::addColumn<QString>("closeBy"); // "unload": the window's own command; "close": its close box
    const QString fixtures = Forms::nameOf<frmFixtures>();
    const QString phones = Forms::nameOf<frmNumbers>();
    QTest::newRow("both, by their close boxes") << QStringList{fixtures, phones} << "close";
    QTest::newRow("both, unloaded") << QStringList{fixtures, phones} << "unload";
    QTest::newRow("fixtures") << QStringList{fixtures} << "close";
    QTest::newRow("phones") << QStringList{phones} << "close";
}

void TestForms::recordWindowsOpenAndCloseWithoutGrowing()
{
    QFETCH(QStringList, windows);
    QFETCH(QString, closeBy);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<test::Row> fixtures;
    for (int i = 1; i <= 20; ++i)
        fixtures << test::Row{QStringLiteral("%1/08/2025").arg(i, 2, 10, QLatin1Char('0')),
                              QStringLiteral("TEAM %1").arg(i),
                              QStringLiteral("H"),
                              QStringLiteral("2"),
                              QStringLiteral("1"),
                              QStringLiteral("Okafor"),
                              QStringLiteral("A good day.")};
    QList<test::Row> phones;
    for (int i = 1; i <= 20; ++i)
        phones << test::Row{QStringLiteral("Name %1").arg(i), QStringLiteral("0044 %1").arg(i),
                            QStringLiteral("Contact %1").arg(i)};
    const QString path = test::makeTeamDb(dir.path(), fixtures, phones);
    Forms::registerForm<frmFixtures>([path] { return new frmFixtures(path); });
    Forms::registerForm<frmNumbers>([path] { return new frmNumbers(path); });

    test::MessageCatcher catcher;
    auto cycle = [&] {
        for (const QString& name : windows)
            runHandler([&] { Forms::show(name); });
        QCoreApplication::processEvents();
        for (const QString& name : windows) {
            Form* f = Forms::find(name);
            QVERIFY(f && f->isVisible());
            if (closeBy == QLatin1String("close"))
                QVERIFY(f->close());
            else
                QVERIFY(f->Unload());
        }
        QCoreApplication::processEvents();
        flushDeletes();
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    };
    // Warm-up: the first windows fill the caches of fonts, styles and pictures for good
    // (the first 30 or so loads still add some 80 KB in all).
    for (int i = 0; i < 100; ++i)
        cycle();
    QVERIFY2(catcher.messages.isEmpty(), qPrintable(catcher.messages.join(u'\n')));

    // The growth is measured block by block. Allocator noise and the odd cache Qt fills once
    // (a step of some 20 KB now and then, more often under load) touch a few blocks; a leak
    // grows every block. So the median block must stay flat: a picture the style draws anew
    // at every load, or only its name in the picture cache, is 300 bytes or more a cycle
    // (12 KB a block), a window kept or a connection tens of kilobytes a cycle.
    constexpr int blocks = 8;
    constexpr int cyclesPerBlock = 40;
    malloc_trim(0);
    const qint64 start = heapInUse();
    qint64 last = start;
    QList<qint64> growth;
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < cyclesPerBlock; ++i)
            cycle();
        malloc_trim(0);
        const qint64 now = heapInUse();
        growth << now - last;
        last = now;
    }
    QStringList told;
    for (qint64 g : growth)
        told << QString::number(g);
    const QString blocksTold = told.join(QStringLiteral(", "));
    qInfo("heap grown by %s bytes in blocks of %d cycles", qPrintable(blocksTold), cyclesPerBlock);
    QVERIFY2(catcher.messages.isEmpty(), qPrintable(catcher.messages.join(u'\n')));
    std::sort(growth.begin(), growth.end());
    const qint64 median = (growth[blocks / 2 - 1] + growth[blocks / 2]) / 2;
    QVERIFY2(median < 6 * 1024,
             qPrintable(QStringLiteral("the median block of %1 cycles grew by %2 bytes (blocks: %3)")
                            .arg(cyclesPerBlock)
                            .arg(median)
                            .arg(blocksTold)));
    // However the growth is spread, the whole run stays within a megabyte.
    QVERIFY2(last - start < 1024 * 1024, qPrintable(QStringLiteral("grew by %1 bytes over %2 cycles")
                                                        .arg(last - start)
                                                        .arg(blocks * cyclesPerBlock)));
}

TNV_TEST_MAIN(TestForms)
#include "tst_forms.moc"
