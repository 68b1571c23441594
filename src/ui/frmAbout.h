// The About window: what the program does and where to reach its makers. One click hides it.
#pragma once

#include "ClickLabel.h"
#include "ClickTracker.h"
#include "FormWindow.h"
#include "PictureBox.h"
#include "ui/Services.h"

namespace trovander {

class Windows;

class frmAbout : public SkinnedWindow {
    Q_OBJECT
  public:
    frmAbout(Windows& windows, Services& services);

    PictureBox* CrossBtn;
    ClickLabel* lblLink;  // over the painted web address
    QLabel* lblVersion;   // under the painted name; part of the surface for clicks

    void CrossBtn_Click();
    // A click on the surface, outside the two controls.
    void Form_Click();
    // Opens the maker's web page; the window stays.
    void lblLink_Click();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Escape hides the window, as a click on it does.
    void keyPressEvent(QKeyEvent* event) override;

    Windows& windows_;
    Services& services_;

  private:
    ClickTracker clicks_;
};

}  // namespace trovander
