// The About windows: which About button shows which window, the clicks that hide them, the close box that
// unloads the About Programmer window, and the site links.
#include <QtTest>

#include "platform/ProgramVersion.h"
#include "support/UiFakes.h"
#include "ui/SiteAddress.h"
#include "ui/frmAbout.h"
#include "ui/frmAboutProgrammer.h"
#include "ui/frmMain.h"
#include "ui/frmResult.h"

using namespace trovander;
using trovander::testing::UiFixture;

// Each slot builds its own UiFixture, so every row starts from fresh windows. The fixture records
// each opened address in ui.urls.opened and keeps a count in ui.end.ends, which every test here
// expects to stay at zero.
class TestUiAbout : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void aboutButtons_data();
    void aboutButtons();
    void aboutClicks_data();
    void aboutClicks();
    void aboutShowsTheVersion();
    void programmerClicks_data();
    void programmerClicks();
    void programmerCloseBoxUnloads();
    void visitSiteChangesNothingElse();
};

// Each row names the form whose About button is clicked. showsProgrammer says whether the About
// Programmer window must also come up: it does for frmMain, and not for frmResult.
void TestUiAbout::aboutButtons_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("showsProgrammer");
    QTest::newRow("frmMain: both windows") << "frmMain" << true;
    QTest::newRow("frmResult: the About window only") << "frmResult" << false;
}

void TestUiAbout::aboutButtons() {
    QFETCH(QString, window);
    QFETCH(bool, showsProgrammer);

    UiFixture ui;
    Windows& w = ui.windows();
    // The conditional operator needs one common type for its two branches, and main() and result()
    // return different types, so one branch is cast to QWidget&.
    QWidget& form = window == "frmMain" ? static_cast<QWidget&>(w.main()) : w.result();
    form.show();
    // The button is found by its object name, so renaming it in the form breaks this lookup.
    auto* about = form.findChild<PictureBox*>("About");

    // (7, 7) is the centre of the 15 by 15 button.
    QTest::mouseClick(about, Qt::LeftButton, {}, QPoint(7, 7));
    QVERIFY(w.about().isVisible());
    // isLoadedAboutProgrammer is tested first because calling aboutProgrammer() loads the window,
    // as the close-box test shows. Without this short-circuit, the check itself would load the
    // window for the frmResult row.
    QCOMPARE(w.isLoadedAboutProgrammer() && w.aboutProgrammer().isVisible(), showsProgrammer);
    QVERIFY(form.isVisible());  // neither About window takes the place of the window that asked

    // Hidden by a click and asked for again: the same windows come back.
    frmAbout* aboutWindow = &w.about();
    // (100, 250) is a bare point of the About window's surface, and a click on the surface hides
    // the window.
    QTest::mouseClick(aboutWindow, Qt::LeftButton, {}, QPoint(100, 250));
    QVERIFY(!aboutWindow->isVisible());
    QTest::mouseClick(about, Qt::LeftButton, {}, QPoint(7, 7));
    // Comparing addresses shows that the hidden window object is reused rather than built again.
    QCOMPARE(&w.about(), aboutWindow);
    QVERIFY(aboutWindow->isVisible());
    QCOMPARE(ui.end.ends, 0);
    QVERIFY(ui.urls.opened.isEmpty());
}

// Surface points are given in window coordinates, and control points in the control's own
// coordinates. Of all the rows, only lblLink keeps the window up and opens the page.
void TestUiAbout::aboutClicks_data() {
    QTest::addColumn<QString>("target");  // a control, or "surface" with a point
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("hides");
    QTest::addColumn<bool>("opensPage");
    QTest::newRow("surface, on the emblem") << "surface" << QPoint(100, 120) << true << false;
    QTest::newRow("surface, on the painted text") << "surface" << QPoint(300, 150) << true << false;
    QTest::newRow("surface, beside the address") << "surface" << QPoint(410, 200) << true << false;
    QTest::newRow("surface, on the version") << "surface" << QPoint(412, 100) << true << false;
    QTest::newRow("CrossBtn") << "CrossBtn" << QPoint(7, 7) << true << false;
    QTest::newRow("lblLink") << "lblLink" << QPoint(80, 8) << false << true;
}

void TestUiAbout::aboutClicks() {
    QFETCH(QString, target);
    QFETCH(QPoint, at);
    QFETCH(bool, hides);
    QFETCH(bool, opensPage);

    UiFixture ui;
    frmAbout& about = ui.windows().about();
    about.show();
    QWidget* receiver = target == "surface" ? &about : about.findChild<QWidget*>(target);
    // This checks that each surface point really misses every child, so a moved control fails here
    // before the click lands somewhere unintended.
    if (target == "surface") QCOMPARE(about.childAt(at), nullptr);
    QTest::mouseClick(receiver, Qt::LeftButton, {}, at);
    QCOMPARE(about.isVisible(), !hides);
    // The comparison is with exactly one entry, so opening the page twice would also fail.
    QCOMPARE(ui.urls.opened, opensPage ? QStringList{SiteAddress} : QStringList{});
    QCOMPARE(ui.end.ends, 0);
}

// The build's own version, written whole inside the window, under the name and clear of the two controls.
void TestUiAbout::aboutShowsTheVersion() {
    UiFixture ui;
    frmAbout& about = ui.windows().about();
    about.show();
    QLabel* version = about.lblVersion;
    QVERIFY(version->isVisible());
    const std::string_view v = programVersion();
    // The string_view is converted with its explicit size because it need not be null-terminated.
    QCOMPARE(version->text(), QStringLiteral("Version ") + QString::fromUtf8(v.data(), qsizetype(v.size())));
    // boundingRect gives the space the text needs in the label's font. contentsRect leaves out the
    // frame and margins, so the two checks below mean the text fits without clipping.
    const QRect needed = QFontMetrics(version->font()).boundingRect(version->text());
    QVERIFY(needed.width() <= version->contentsRect().width());
    QVERIFY(needed.height() <= version->contentsRect().height());
    QVERIFY(about.rect().contains(version->geometry()));
    QVERIFY(!version->geometry().intersects(about.CrossBtn->geometry()));
    QVERIFY(!version->geometry().intersects(about.lblLink->geometry()));
}

// The rows list surface points and children that hide the window on a click, plus the title and
// banner, which must leave it showing.
void TestUiAbout::programmerClicks_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QPoint>("at");  // within the target; on the surface, within the window
    QTest::addColumn<bool>("hides");
    QTest::newRow("surface") << "surface" << QPoint(440, 195) << true;
    QTest::newRow("surface, on the rule under the name") << "surface" << QPoint(437, 88) << true;
    QTest::newRow("Image1 (portrait)") << "Image1" << QPoint(60, 60) << true;
    QTest::newRow("lblLabel0") << "lblLabel0" << QPoint(10, 10) << true;
    QTest::newRow("lblLabel1") << "lblLabel1" << QPoint(10, 8) << true;
    QTest::newRow("lblLabel2") << "lblLabel2" << QPoint(10, 30) << true;
    QTest::newRow("lblLabel3") << "lblLabel3" << QPoint(10, 8) << true;
    QTest::newRow("Label1 (title)") << "Label1" << QPoint(100, 20) << false;
    QTest::newRow("Image2 (banner)") << "Image2" << QPoint(20, 20) << false;
}

void TestUiAbout::programmerClicks() {
    QFETCH(QString, target);
    QFETCH(QPoint, at);
    QFETCH(bool, hides);

    UiFixture ui;
    frmAboutProgrammer& programmer = ui.windows().aboutProgrammer();
    programmer.show();
    // The test waits until the window is on screen before clicks are routed to it.
    QVERIFY(QTest::qWaitForWindowExposed(&programmer));
    QWidget* receiver = &programmer;
    QPoint point = at;
    if (target == "surface") {
        // Clicks go where the window system would send them: the rule takes none.
        if (QWidget* child = programmer.childAt(at)) {
            receiver = child;
            // mapFrom turns the window point into the child's own coordinates. For a child
            // standing at (400, 80), the point (437, 88) becomes (37, 8).
            point = child->mapFrom(&programmer, at);
        }
    } else {
        receiver = programmer.findChild<QWidget*>(target);
    }
    QTest::mouseClick(receiver, Qt::LeftButton, {}, point);
    QCOMPARE(programmer.isVisible(), !hides);
    // Unlike the close box, a click hides the window but does not unload it.
    QVERIFY(ui.windows().isLoadedAboutProgrammer());  // hiding leaves it loaded
}

void TestUiAbout::programmerCloseBoxUnloads() {
    UiFixture ui;
    frmAboutProgrammer* first = &ui.windows().aboutProgrammer();
    // The QPointer becomes null once the window object is deleted, which is how the deferred
    // deletion is watched.
    QPointer<frmAboutProgrammer> watch(first);
    first->show();
    first->move(first->pos() + QPoint(40, 30));
    first->close();
    QVERIFY(!ui.windows().isLoadedAboutProgrammer());
    QTRY_VERIFY(watch.isNull());  // deleted once the event loop runs

    // Asking again loads a new instance, which stays hidden until shown. The title text shows that
    // the new instance is built in full.
    frmAboutProgrammer& again = ui.windows().aboutProgrammer();
    QVERIFY(ui.windows().isLoadedAboutProgrammer());
    QVERIFY(again.isHidden());
    QCOMPARE(again.findChild<QLabel*>("Label1")->text(), QStringLiteral("About Programmer"));
    QCOMPARE(ui.end.ends, 0);
}

// The link opens the web page and leaves the window as it was, the search text and its selection included.
void TestUiAbout::visitSiteChangesNothingElse() {
    UiFixture ui;
    frmMain& main = ui.windows().main();
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    main.txtSearch->setText(QStringLiteral("holiday photos"));
    // This selects five characters from index 2, so in "holiday photos" the selection is "liday".
    main.txtSearch->setSelection(2, 5);
    // The position is kept to show that the click moves nothing.
    const QPoint place = main.pos();

    QTest::mouseClick(main.lblVisitSite, Qt::LeftButton, {}, QPoint(20, 8));
    QCOMPARE(ui.urls.opened, QStringList{SiteAddress});
    QCOMPARE(main.txtSearch->text(), QStringLiteral("holiday photos"));
    QCOMPARE(main.txtSearch->selectionStart(), 2);
    QCOMPARE(main.txtSearch->selectedText(), QStringLiteral("liday"));
    QVERIFY(main.isVisible());
    QCOMPARE(main.pos(), place);
    // Timer1 is the drag timer, so a click on the link must not start a drag.
    QVERIFY(!main.Timer1->isActive());
    QCOMPARE(ui.end.ends, 0);
    QVERIFY(!ui.windows().isLoadedAbout());
    // The label shows the site's host name.
    QCOMPARE(siteHostName(), main.lblVisitSite->text());
}

QTEST_MAIN(TestUiAbout)
#include "test_ui_about.moc"
