// The start window's behaviour: the staleness check on loading, the rebuild, Continue and Exit.
#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>

#include "MessagePlacement.h"
#include "WindowSet.h"
#include "frmMain.h"
#include "frmStart.h"
#include "platform/DriveNames.h"
#include "platform/FileAccess.h"
#include "platform/ProgramEnd.h"

namespace trovander {

namespace {
const QString kStaleText =
    QStringLiteral("You scanned database is one or more week(s) older. So you must scan your computer");
const QString kStaleTitle = QStringLiteral("Scan your PC once");
const QString kDone = QStringLiteral("Done.");

// The engine says only that it could not open or write something; the file and its folder, asked in
// turn, say which of them is at fault. Empty when they do not tell more than the store's own text.
QString accessText(const StoreError& e) {
    if ((e.fault() != StoreFault::NotReadable && e.fault() != StoreFault::ReadOnly) || e.path().empty() ||
        !pathExists(e.path()))
        return {};
    const QString where = QStringLiteral("The index database ") + QString::fromStdString(e.path());
    if (!pathReadable(e.path()))
        return where + QStringLiteral(" cannot be read; check that you may read it.");
    if (!pathWritable(e.path()))
        return where + QStringLiteral(" can be read but not written; make it writable to scan again.");
    const QString folder = QFileInfo(QString::fromStdString(e.path())).absolutePath();
    if (!pathWritable(folder.toStdString()))
        return where + QStringLiteral(" can be read and written, but its folder ") + folder +
               QStringLiteral(
                   " cannot be written, and a scan writes beside the file; make the folder writable.");
    return {};
}

QString fullText(const StoreError& e) {
    const QString checked = accessText(e);
    return checked.isEmpty() ? QString::fromStdString(e.what()) : checked;
}

// The store's text names the index by its full path; the label names it by its file name, so the advice
// that follows fits, and the full text is the label's tool tip.
QString shortText(const StoreError& e) {
    QString text = fullText(e);
    if (!e.path().empty())
        text.replace(QString::fromStdString(e.path()),
                     QFileInfo(QString::fromStdString(e.path())).fileName());
    return text;
}
}  // namespace

void frmStart::showStatus(const QString& text, const QString& toolTip) {
    // A long text (a deep mount point, a store's advice) is set smaller rather than cut off. The design font
    // may be sized in points or in pixels.
    if (labelSize_ <= 0) {
        labelInPixels_ = Label1->font().pointSizeF() <= 0;
        labelSize_ = labelInPixels_ ? Label1->font().pixelSize() : Label1->font().pointSizeF();
    }
    const qreal smallest = labelInPixels_ ? /*pixels=*/11 : /*points=*/8;
    const int visibleHeight = cmdScan->y() - Label1->y();
    QFont font = Label1->font();
    for (qreal size = labelSize_;; size -= 1) {
        if (labelInPixels_)
            font.setPixelSize(static_cast<int>(size));
        else
            font.setPointSizeF(size);
        const QRect needed =
            QFontMetrics(font).boundingRect(QRect(0, 0, Label1->width(), 1 << 20), Qt::TextWordWrap, text);
        // The label is centred in a box that reaches under the buttons: the text's last line must end
        // above them.
        const int bottom = (Label1->height() + needed.height() + 1) / 2;
        if (bottom <= visibleHeight || size <= smallest) break;
    }
    Label1->setFont(font);
    Label1->setText(text);
    Label1->setToolTip(toolTip);
}

void frmStart::Form_Load() {
    // The check runs on the index's own thread; the window comes up when its answer is in, after the
    // message when the index is stale.
    loading_ = true;
    services_.index->age(services_.now(), this, [this](AgeAnswer answer) { ageAnswered(answer); });
}

void frmStart::ageAnswered(const AgeAnswer& answer) {
    loading_ = false;
    if (answer.error) {
        // The check gives up here, Continue stays hidden; Scan can still rebuild. The cause is shown rather
        // than a caption that would call the index merely out of date.
        showStatus(QStringLiteral("The index could not be read: ") + shortText(*answer.error),
                   fullText(*answer.error));
        showIfAsked();
        return;
    }
    // A newest stamp that is no date ends the check silently: Continue appears only after a Scan.
    if (answer.age == IndexAge::Unreadable) {
        showIfAsked();
        return;
    }
    // An index a week old is whole, only out of date: should its rebuild fail, it can still be searched.
    if (answer.age == IndexAge::WeekOld) indexWhole_ = true;
    // Nor need it be rebuilt when the live updates bring it up to date: their set-up reads again every
    // folder that changed while the program was closed. The week rule is for an index they cannot keep.
    if (answer.age == IndexAge::WeekOld && services_.index->liveStarted()) {
        weekRuleWaits_ = true;
        showIfAsked();
        weekRuleOrContinue();
        return;
    }
    if (needsRebuild(answer.age)) {
        showStaleMessage();
        // Shown before the rebuild, so its label shows which drive is being walked.
        showIfAsked();
        startRebuild();
        return;
    }
    showIfAsked();
    offerContinue();
}

void frmStart::weekRuleOrContinue() {
    if (services_.end->ending()) return;
    const LiveCoverage coverage = services_.index->liveCoverage();
    if (coverage.gap != LiveCoverage::Gap::None || coverage.writeFault) {
        weekRuleWaits_ = false;
        showStaleMessage();
        startRebuild();
    } else if (!coverage.settingUp) {
        weekRuleWaits_ = false;
        offerContinue();
    }
}

void frmStart::showIfAsked() {
    if (showWhenLoaded_) FormWindow::setVisible(true);
    showWhenLoaded_ = false;
}

void frmStart::cmdStart_Click() {
    hide();
    frmMain& search = windows_.main();
    search.txtSearch->setSelection(/*start=*/0, /*length=*/4);
    search.show();
}

void frmStart::cmdScan_Click() { startRebuild(); }

void frmStart::cmdExit_Click() { endProgram(); }

void frmStart::endProgram() {
    // A rebuild that runs is dropped: the index keeps what it held before it began.
    if (rebuildJob_) rebuildJob_->cancel();
    if (!services_.end->ending()) services_.end->endNow();
}

namespace {
// Failures that say the live index itself cannot be read whole; any other leaves it as it was, since a
// rebuild replaces it whole or not at all.
bool damagesTheIndex(StoreFault fault) {
    switch (fault) {
        case StoreFault::Locked:
        case StoreFault::ReadOnly:
        case StoreFault::DiskFull:
        case StoreFault::Rebuilding:
        case StoreFault::NotReadable:  // the folder, not the file, when the index was read before
            return false;
        default:
            return true;
    }
}
}  // namespace

void frmStart::offerContinueAfterFailure(bool damaged) {
    if (damaged) indexWhole_ = false;
    if (indexWhole_) offerContinue();
}

void frmStart::showStaleMessage() {
    PlacedMessageBox box(QMessageBox::Warning, kStaleTitle, kStaleText, QMessageBox::Ok, this);
    box.setWindowModality(Qt::ApplicationModal);
    runMessageBox(box);
}

QString scanningCaption(const std::string& drive) {
    return QStringLiteral("Scanning ") + QString::fromStdString(driveCaption(drive)) +
           QStringLiteral(" drive. please wait...");
}

void frmStart::startRebuild() {
    // One rebuild at a time: a click on Scan while one runs starts nothing. Nor does one start once the
    // program is on its way out (ended from the stale message, say).
    if (rebuildJob_ || services_.end->ending()) return;
    weekRuleWaits_ = false;  // a Scan asked for settles it
    cmdStart->setVisible(false);
    walking_ = false;
    RebuildEvents events;
    events.walkBegins = [this] {
        walking_ = true;
        progress_.start();
        lblProgress->setText(progress_.text(0));
        lblProgress->setVisible(true);
    };
    events.driveBegins = [this](const std::string& drive) { showStatus(scanningCaption(drive)); };
    events.progress = [this](uint64_t records) {
        if (progress_.due()) lblProgress->setText(progress_.text(records));
    };
    events.finished = [this](const RebuildAnswer& answer) { rebuildFinished(answer); };
    rebuildJob_ = services_.index->rebuild(*services_.drives, *services_.folders, services_.now, this,
                                           std::move(events));
}

void frmStart::rebuildFinished(const RebuildAnswer& answer) {
    rebuildJob_.reset();
    lastRun_ = answer;
    // Once the walk has begun, its last count and whole time stay up, whichever way the rebuild ends.
    const bool ending = services_.end->ending();
    if (walking_ && !ending) lblProgress->setText(progress_.text(answer.counts.records));
    walking_ = false;
    if (ending) return;
    switch (answer.outcome) {
        case RebuildAnswer::Outcome::Done:
            showStatus(kDone);
            offerContinue();
            break;
        case RebuildAnswer::Outcome::Stopped:
            break;
        case RebuildAnswer::Outcome::Failed:
            // Never "Done." for an index that was not replaced whole; the earlier index is still there.
            if (answer.storeError) {
                const StoreError& e = *answer.storeError;
                showStatus(QStringLiteral("The index could not be rebuilt: ") + shortText(e), fullText(e));
                offerContinueAfterFailure(damagesTheIndex(e.fault()));
            } else if (answer.walkError) {
                const QString text = QString::fromStdString(answer.walkError->what());
                showStatus(QStringLiteral("The index could not be rebuilt: ") + text, text);
                offerContinueAfterFailure(/*damaged=*/false);
            }
            break;
    }
}

}  // namespace trovander
