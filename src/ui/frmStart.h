// The start window: the index's state, then Continue, Scan pc and Exit.
#pragma once

#include <QLabel>
#include <QMessageBox>
#include <functional>
#include <memory>
#include <string>

#include "ClickLabel.h"
#include "FormWindow.h"
#include "PictureBox.h"
#include "indexer/RebuildProgress.h"
#include "service/IndexService.h"
#include "ui/Services.h"

namespace trovander {

class Windows;

// Label1's caption while a drive's walk runs (the benchmark shows it too).
QString scanningCaption(const std::string& drive);
// lblLive's line: which part of the index is not kept current, and why; empty when all of it is.
QString liveCaption(const LiveCoverage& coverage);

class frmStart : public FormWindow {
    Q_OBJECT
  public:
    frmStart(Windows& windows, Services& services);
    ~frmStart() override;

    PictureBox* Picture1;  // the hard disk under a magnifying glass
    ClickLabel* Label1;    // the index's state; a rebuild writes its progress here
    PictureBox* cmdStart;  // Continue: hidden until the index is fresh
    PictureBox* cmdScan;
    PictureBox* cmdExit;
    QLabel* lblProgress;  // during and after a rebuild: the entries recorded so far and the time taken
    QLabel* lblLive;      // which part of the index is not kept current while the program runs, and why

    // Runs once, before the window first becomes visible: asks the index's age, and shows the window once
    // the answer is in (after the stale message, with the rebuild it starts).
    void Form_Load();
    void cmdStart_Click();
    void cmdScan_Click();
    void cmdExit_Click();

    // Showing the window the first time loads it first.
    void setVisible(bool visible) override;

  protected:
    // The close box ends the program as Exit does: otherwise it would live on with every window hidden.
    void closeEvent(QCloseEvent* event) override;
    // Enter is Continue, wherever the focus is; Exit answers only its click and its own key (Space on it).
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

    Windows& windows_;
    Services& services_;

  public:
    // How the last rebuild ended, with the drives it walked and its counts.
    const RebuildAnswer& lastRebuild() const { return lastRun_; }
    // True while a rebuild runs (until its end is shown); a click on Scan then starts nothing.
    bool rebuilding() const { return rebuildJob_ != nullptr; }
    // True from Form_Load until the index's age is in and the window shown.
    bool loading() const { return loading_; }
    // True while an index a week old waits for the live updates' set-up to say whether they bring it up to
    // date (then it is not rebuilt) or cannot (then the week rule applies).
    bool waitingForLive() const { return weekRuleWaits_; }
    // Runs the stale-index message box modally. Tests replace it to read the box or answer it at once.
    std::function<void(QMessageBox&)> runMessageBox = [](QMessageBox& box) { box.exec(); };
    // The clock the progress display reads (tests give one that they advance).
    void setProgressClock(RebuildProgress::Clock clockMs) { progress_ = RebuildProgress(std::move(clockMs)); }

  private:
    // Shows Continue and gives it the keyboard, so the Enter a user presses to go on does so.
    void offerContinue();
    // After a failed Scan: Continue again where the index before it is whole, which a damage fault denies.
    void offerContinueAfterFailure(bool damaged);

    bool loaded_ = false;
    bool indexWhole_ = false;  // Continue was offered on it, or the check found it whole but a week old

    void ageAnswered(const AgeAnswer& answer);
    // Shows the window when it was asked to show while the check ran.
    void showIfAsked();
    // Discovery, then one rebuild, on the index's thread; its events come back here. Nothing when one runs.
    void startRebuild();
    void rebuildFinished(const RebuildAnswer& answer);
    // Exit and the close box: a rebuild that runs is dropped, then the program ends.
    void endProgram();
    void showStaleMessage();
    void liveChanged();
    // For an index a week old with live updates on: Continue once their set-up has every folder watched,
    // the stale message and a rebuild as soon as they cannot keep it current; nothing while undecided.
    void weekRuleOrContinue();
    // Label1's caption, in the design font or smaller so that it fits.
    void showStatus(const QString& text, const QString& toolTip = QString());

    std::shared_ptr<IndexService::Job> rebuildJob_;
    RebuildAnswer lastRun_;
    RebuildProgress progress_;
    bool walking_ = false;
    bool loading_ = false;
    bool showWhenLoaded_ = false;
    bool weekRuleWaits_ = false;
    qreal labelSize_ = 0;  // Label1's design size, read on first use
    bool labelInPixels_ = false;
};

}  // namespace trovander
