// The results window grows: resized from its edges and corners (never below its design size), maximised
// from the band above the list and back; the controls keep their corners, the painted faces stay under
// their labels; the columns fit their contents on the first show, and a new list starts at its top left.
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>

#include "search/ResultRows.h"
#include "support/UiFakes.h"
#include "ui/frmResult.h"

using namespace trovander;
using trovander::testing::UiFixture;

namespace {

constexpr QSize kDesign(631, 500);

void showAt(QWidget& window, QPoint topLeft) {
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.move(topLeft);
    QCOMPARE(window.pos(), topLeft);
}

// Each control where the design puts it, moved by what the window adds to its design size.
void verifyCorners(frmResult& result) {
    const int dx = result.width() - kDesign.width(), dy = result.height() - kDesign.height();
    QCOMPARE(result.CrossBtn->geometry(), QRect(600 + dx, 8, 15, 15));
    QCOMPARE(result.MinBtn->geometry(), QRect(584 + dx, 8, 15, 15));
    QCOMPARE(result.About->geometry(), QRect(568 + dx, 8, 15, 15));
    QCOMPARE(result.lstResult->geometry(), QRect(8, 80, 617 + dx, 369 + dy));
    QCOMPARE(result.cmdOpen->geometry(), QRect(264 + dx, 456 + dy, 105, 33));
    QCOMPARE(result.cmdNewSearch->geometry(), QRect(376 + dx, 456 + dy, 137, 33));
    QCOMPARE(result.cmdClose->geometry(), QRect(520 + dx, 456 + dy, 97, 33));
    QCOMPARE(result.lblSearchResult->geometry(), QRect(128, 56, 201, 17));
}

// A painted button face: light blue.
bool onFace(const QImage& image, QPoint at) {
    const QColor c = image.pixelColor(at);
    return c.blue() - c.red() > 50 && c.blue() > 200;
}

ResultRows rowsNamed(const QStringList& names, const std::string& folder) {
    ResultRows rows;
    for (const QString& name : names) {
        const QByteArray bytes = name.toUtf8();
        rows.addFile(std::string_view(bytes.constData(), size_t(bytes.size())), folder);
    }
    return rows;
}

}  // namespace

class TestUiGrow : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // A press within the grip of an edge or corner and a drag resize the window from there; the opposite
    // edges stay, and nothing goes below the design size.
    void resizesFromEdges_data() {
        QTest::addColumn<QPoint>("press");    // in the window
        QTest::addColumn<QPoint>("travel");   // of the pointer
        QTest::addColumn<QRect>("expected");  // relative to where the window stood
        QTest::newRow("right edge") << QPoint(629, 250) << QPoint(200, 40) << QRect(0, 0, 831, 500);
        QTest::newRow("bottom edge") << QPoint(300, 498) << QPoint(-30, 150) << QRect(0, 0, 631, 650);
        QTest::newRow("bottom-right corner") << QPoint(629, 498) << QPoint(120, 80) << QRect(0, 0, 751, 580);
        QTest::newRow("left edge") << QPoint(1, 250) << QPoint(-100, 0) << QRect(-100, 0, 731, 500);
        QTest::newRow("top-left corner") << QPoint(2, 2) << QPoint(-40, -60) << QRect(-40, -60, 671, 560);
        QTest::newRow("inward stops at the design size")
            << QPoint(629, 498) << QPoint(-200, -100) << QRect(0, 0, 631, 500);
    }
    void resizesFromEdges() {
        QFETCH(QPoint, press);
        QFETCH(QPoint, travel);
        QFETCH(QRect, expected);
        UiFixture ui;
        frmResult& result = ui.windows().result();
        const QPoint origin(200, 150);
        showAt(result, origin);
        QTest::mousePress(&result, Qt::LeftButton, {}, press);
        QVERIFY(!result.Timer1->isActive());  // a resize, not a drag
        QTest::mouseMove(&result, press + travel);
        QTest::mouseRelease(&result, Qt::LeftButton, {}, press + travel);
        QTRY_COMPARE(result.geometry(), expected.translated(origin));
        verifyCorners(result);
        // The surface away from the edges still drags.
        QTest::mousePress(&result, Qt::LeftButton, {}, QPoint(400, 40));
        QVERIFY(result.Timer1->isActive());
        QTest::mouseRelease(&result, Qt::LeftButton, {}, QPoint(400, 40));
    }

    // A double-click on the band above the list maximises the window, and gives it its size back.
    void maximisesFromTheTitleBand() {
        UiFixture ui;
        frmResult& result = ui.windows().result();
        showAt(result, QPoint(100, 100));
        QTest::mouseDClick(&result, Qt::LeftButton, {}, QPoint(400, 40));
        QTRY_VERIFY(result.windowState() & Qt::WindowMaximized);
        const QSize screen = result.screen()->availableGeometry().size();
        QTRY_COMPARE(result.size(), screen);
        QVERIFY(result.size().width() > kDesign.width() && result.size().height() > kDesign.height());
        verifyCorners(result);
        QVERIFY(!result.Timer1->isActive());
        // No edge resizes a maximised window: a press there drags as on any other place of the surface.
        QTest::mousePress(&result, Qt::LeftButton, {}, QPoint(result.width() - 2, 300));
        QVERIFY(result.Timer1->isActive());
        QTest::mouseRelease(&result, Qt::LeftButton, {}, QPoint(result.width() - 2, 300));

        QTest::mouseDClick(&result, Qt::LeftButton, {}, QPoint(400, 40));
        QTRY_VERIFY(!(result.windowState() & Qt::WindowMaximized));
        QTRY_COMPARE(result.size(), kDesign);
        verifyCorners(result);
        // Below the band (on the list's frame, say) a double-click maximises nothing.
        QTest::mouseDClick(&result, Qt::LeftButton, {}, QPoint(300, 452));
        QVERIFY(!(result.windowState() & Qt::WindowMaximized));
    }

    // Drawn at any size, the frame stretches around the list and the faces stay under their labels.
    void facesFollowTheirLabels_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("design size") << kDesign;
        QTest::newRow("wide screen") << QSize(1600, 900);
        QTest::newRow("tall and narrow") << QSize(640, 1000);
    }
    void facesFollowTheirLabels() {
        QFETCH(QSize, size);
        UiFixture ui;
        frmResult& result = ui.windows().result();
        result.resize(size);
        showAt(result, QPoint(0, 0));
        QCOMPARE(result.size(), size);
        const QImage picture = result.grab().toImage();
        for (ClickLabel* label : {result.cmdOpen, result.cmdNewSearch, result.cmdClose}) {
            const QRect r = label->geometry();
            const int y = r.top() + r.height() * 3 / 4;
            QVERIFY2(onFace(picture, {r.left() + 5, y}), qPrintable(label->objectName()));
            QVERIFY2(onFace(picture, {r.right() - 5, y}), qPrintable(label->objectName()));
            QVERIFY2(!onFace(picture, {r.center().x(), r.bottom() + 3}), qPrintable(label->objectName()));
        }
        // The frame's dark outline runs along every edge, the line under the list keeps its place.
        for (QPoint edge : {QPoint(0, size.height() / 2), QPoint(size.width() - 1, size.height() / 2),
                            QPoint(size.width() / 2, size.height() - 1)}) {
            const QColor c = picture.pixelColor(edge);
            QVERIFY2(c.value() < 120, qPrintable(QString("edge at %1,%2").arg(edge.x()).arg(edge.y())));
        }
        const QColor line = picture.pixelColor(QPoint(size.width() / 2, size.height() - 48));
        QVERIFY2(line.blue() - line.red() > 40 && line.value() < 190, qPrintable(line.name()));
    }

    // The first show with rows fits the columns to them (the folder column takes what is left); a new list
    // starts scrolled to its top and left; the widths stay from then on.
    void columnsFitAndNewListsStartAtTheTopLeft() {
        UiFixture ui;
        frmResult& result = ui.windows().result();
        ResultList* list = result.lstResult;
        QHeaderView* header = list->header();
        QStringList names;
        for (int i = 0; i < 300; ++i) names << QStringLiteral("entry %1.txt").arg(i);
        const std::string deepFolder = "/home/user/" + std::string(60, 'd') + "/" + std::string(60, 'e');
        result.results().append(rowsNamed(names, deepFolder));
        showAt(result, QPoint(0, 0));
        QTest::qWait(20);
        const int name = ResultsModel::NameColumn, folder = ResultsModel::FolderColumn;
        QVERIFY(header->sectionSize(name) >= list->fontMetrics().horizontalAdvance(names.last()));
        QVERIFY(header->sectionSize(name) < 150);  // narrower than the design's, for short names
        QVERIFY(header->sectionSize(ResultsModel::SizeColumn) >=
                header->sectionSizeHint(ResultsModel::SizeColumn));
        // A folder too long for the list is cut to fill it: nothing to scroll sideways, nothing left over.
        QCOMPARE(header->length(), list->viewport()->width());
        QVERIFY(header->sectionSize(folder) <
                list->fontMetrics().horizontalAdvance(QString::fromStdString(deepFolder)));

        // The user widens the folder column past the list and scrolls to the end.
        header->resizeSection(folder, 2000);
        list->scrollToBottom();
        QTRY_VERIFY(list->horizontalScrollBar()->maximum() > 0);
        list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
        QVERIFY(list->verticalScrollBar()->value() > 0);
        QVERIFY(list->horizontalScrollBar()->value() > 0);
        const int widthBefore = header->sectionSize(folder);

        // As a search replaces the rows.
        result.hide();
        result.results().clear();
        result.results().append(rowsNamed(names, deepFolder + "/x"));
        result.show();
        QCOMPARE(list->verticalScrollBar()->value(), 0);
        QCOMPARE(list->horizontalScrollBar()->value(), 0);
        QCOMPARE(header->sectionSize(folder), widthBefore);
    }
};

QTEST_MAIN(TestUiGrow)
#include "test_ui_grow.moc"
