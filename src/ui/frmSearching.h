// The waiting window, up while a search fills the results list. Its one control is Cancel, which (as
// Escape does) stops the search.
#pragma once

#include "ClickLabel.h"
#include "FormWindow.h"
#include "ui/Services.h"

namespace trovander {

class Windows;

class frmSearching : public SkinnedWindow {
    Q_OBJECT
  public:
    frmSearching(Windows& windows, Services& services);

    ClickLabel* cmdCancel;  // over the painted "Cancel" face

    void cmdCancel_Click();

  Q_SIGNALS:
    // The user stopped the search: Cancel, or Escape on this window.
    void cancelRequested();

  protected:
    // The window system's close command is ignored: the search that shows the window hides it.
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    Windows& windows_;
    Services& services_;
};

}  // namespace trovander
