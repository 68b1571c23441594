// The keyboard's way to every painted face: Tab and Shift+Tab stops, the focus mark, Space and Enter on a
// face, Escape on the results and About windows, Ctrl+F and Ctrl+L to the search text.
#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

#include "support/UiFakes.h"
#include "ui/ClickLabel.h"
#include "ui/frmAbout.h"
#include "ui/frmAboutProgrammer.h"
#include "ui/frmMain.h"
#include "ui/frmResult.h"
#include "ui/frmSearching.h"
#include "ui/frmStart.h"

using namespace trovander;
using trovander::testing::UiFixture;

namespace {
QWidget& windowNamed(Windows& w, const QString& name) {
    if (name == "frmMain") return w.main();
    if (name == "frmResult") return w.result();
    if (name == "frmSearching") return w.searching();
    return w.start();
}

// The stops Tab (or Shift+Tab) visits from the first, up to and including the first one met again.
QStringList tabStops(QWidget* first, bool backwards) {
    QStringList stops{first->objectName()};
    first->setFocus(Qt::TabFocusReason);
    for (int step = 0; step < 8; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                        backwards ? Qt::ShiftModifier : Qt::NoModifier);
        stops << QApplication::focusWidget()->objectName();
        if (QApplication::focusWidget() == first) break;
    }
    return stops;
}

// Pixels of the frame's dark purple within a face: the focus mark's dots.
int markPixels(QWidget& form, QWidget* face) {
    const QImage image = form.grab(face->geometry()).toImage();
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() < 110 && c.green() < 80 && c.blue() < 140 && c.blue() > c.green()) ++dark;
        }
    return dark;
}
}  // namespace

class TestUiKeys : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void tabStops_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QStringList>("forwards");
        QTest::newRow("search window")
            << "frmMain"
            << "txtSearch" << QStringList({"txtSearch", "cmdSearch", "cmdClose", "txtSearch"});
        QTest::newRow("results window")
            << "frmResult"
            << "lstResult"
            << QStringList({"lstResult", "cmdNewSearch", "cmdClose", "cmdOpen", "txtSearch", "lstResult"});
    }
    void tabStops() {
        QFETCH(QString, window);
        QFETCH(QString, first);
        QFETCH(QStringList, forwards);
        UiFixture ui;
        QWidget& form = windowNamed(ui.windows(), window);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto* start = form.findChild<QWidget*>(first);
        QCOMPARE(::tabStops(start, /*backwards=*/false), forwards);
        QStringList backwards(forwards.rbegin(), forwards.rend());
        QCOMPARE(::tabStops(start, /*backwards=*/true), backwards);
    }

    // Space and Enter press the focused face; the focus mark shows only while the face has the keyboard.
    void keysPressFaces_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("face");
        QTest::addColumn<int>("key");
        for (const auto& [window, face] :
             std::initializer_list<std::pair<const char*, const char*>>{{"frmMain", "cmdSearch"},
                                                                        {"frmMain", "cmdClose"},
                                                                        {"frmResult", "cmdOpen"},
                                                                        {"frmResult", "cmdNewSearch"},
                                                                        {"frmResult", "cmdClose"},
                                                                        {"frmSearching", "cmdCancel"}}) {
            QTest::addRow("%s.%s Space", window, face) << window << face << int(Qt::Key_Space);
            QTest::addRow("%s.%s Enter", window, face) << window << face << int(Qt::Key_Return);
            QTest::addRow("%s.%s keypad Enter", window, face) << window << face << int(Qt::Key_Enter);
        }
    }
    void keysPressFaces() {
        QFETCH(QString, window);
        QFETCH(QString, face);
        QFETCH(int, key);
        UiFixture ui;
        QWidget& form = windowNamed(ui.windows(), window);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto* label = form.findChild<ClickLabel*>(face);
        QCOMPARE(label->focusPolicy(), Qt::TabFocus);  // a click leaves the focus where it is
        // The waiting window's one face takes the keyboard as the window comes up.
        label->clearFocus();
        const int unmarked = markPixels(form, label);
        label->setFocus(Qt::TabFocusReason);
        QVERIFY(label->hasFocus());
        QVERIFY2(markPixels(form, label) > unmarked + 20, "no focus mark on the face");

        // Only the face's click is watched: what each face does is tested with its click.
        QSignalSpy clicks(label, &ClickLabel::clicked);
        const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QTest::keyPress(label, Qt::Key(key), modifiers);
        // A held key presses once: its repeats do nothing.
        QKeyEvent repeat(QEvent::KeyPress, key, modifiers, QString(), /*autorep=*/true);
        QApplication::sendEvent(label, &repeat);
        QTest::keyRelease(label, Qt::Key(key), modifiers);
        QCOMPARE(clicks.count(), 1);
    }

    void spaceOnSearchNowSearches() {
        UiFixture ui;
        frmMain& main = ui.windows().main();
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        main.cmdSearch->setFocus(Qt::TabFocusReason);
        QTest::keyClick(main.cmdSearch, Qt::Key_Space);
        QTRY_VERIFY(ui.windows().result().isVisible());
        QCOMPARE(ui.windows().result().lblSearchResult->text(), QStringLiteral("0 item(s) found"));
        // Escape on the results window is New Search: back to the search window with its text.
        QTest::keyClick(ui.windows().result().lstResult, Qt::Key_Escape);
        QVERIFY(!ui.windows().result().isVisible());
        QVERIFY(main.isVisible());
        QCOMPARE(main.txtSearch->text(), QStringLiteral(".exe"));
        QCOMPARE(ui.end.ends, 0);
    }

    void escapeOnResultsIsNewSearch_data() {
        QTest::addColumn<QString>("focus");
        QTest::newRow("on the list") << "lstResult";
        QTest::newRow("on Open") << "cmdOpen";
        QTest::newRow("on End") << "cmdClose";
    }
    void escapeOnResultsIsNewSearch() {
        QFETCH(QString, focus);
        UiFixture ui;
        frmResult& result = ui.windows().result();
        result.show();
        QVERIFY(QTest::qWaitForWindowActive(&result));
        auto* target = result.findChild<QWidget*>(focus);
        target->setFocus(Qt::TabFocusReason);
        QTest::keyClick(target, Qt::Key_Escape);
        QVERIFY(!result.isVisible());
        QVERIFY(ui.windows().main().isVisible());
        QCOMPARE(ui.end.ends, 0);
    }

    // Ctrl+F and Ctrl+L put the keyboard in the search text with all of it selected, from the search
    // window and from the results window (which then gives way to the search window, as New Search).
    void findKeys_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::newRow("search window, on Close, Ctrl+F") << "frmMain"
                                                         << "cmdClose" << int(Qt::Key_F);
        QTest::newRow("search window, in the text, Ctrl+L") << "frmMain"
                                                            << "txtSearch" << int(Qt::Key_L);
        QTest::newRow("results window, on the list, Ctrl+F") << "frmResult"
                                                             << "lstResult" << int(Qt::Key_F);
        QTest::newRow("results window, on New Search, Ctrl+L") << "frmResult"
                                                               << "cmdNewSearch" << int(Qt::Key_L);
    }
    void findKeys() {
        QFETCH(QString, window);
        QFETCH(QString, focus);
        QFETCH(int, key);
        UiFixture ui;
        frmMain& main = ui.windows().main();
        main.txtSearch->setText(QStringLiteral("report"));
        main.txtSearch->deselect();
        QWidget& form = windowNamed(ui.windows(), window);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto* target = form.findChild<QWidget*>(focus);
        target->setFocus(Qt::TabFocusReason);
        if (window == "frmMain" && focus == "txtSearch") main.txtSearch->setCursorPosition(2);
        QTest::keyClick(target, Qt::Key(key), Qt::ControlModifier);
        QVERIFY(main.isVisible());
        QVERIFY(!ui.windows().isLoadedResult() || !ui.windows().result().isVisible());
        QVERIFY(QTest::qWaitForWindowActive(&main));
        QCOMPARE(QApplication::focusWidget(), main.txtSearch);
        QCOMPARE(main.txtSearch->selectedText(), QStringLiteral("report"));
        QCOMPARE(ui.end.ends, 0);
    }

    void escapeHidesAboutWindows() {
        UiFixture ui;
        frmAbout& about = ui.windows().about();
        about.show();
        QVERIFY(QTest::qWaitForWindowActive(&about));
        QTest::keyClick(&about, Qt::Key_Escape);
        QVERIFY(!about.isVisible());
        frmAboutProgrammer& programmer = ui.windows().aboutProgrammer();
        programmer.show();
        QVERIFY(QTest::qWaitForWindowActive(&programmer));
        QTest::keyClick(&programmer, Qt::Key_Escape);
        QVERIFY(!programmer.isVisible());
        QCOMPARE(ui.end.ends, 0);
    }
};

QTEST_MAIN(TestUiKeys)
#include "test_ui_keys.moc"
