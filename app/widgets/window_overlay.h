#pragma once
// A page laid over its whole window (a sheet, the burn preview): it follows
// the window's size and closes once, saying so with `closed`. Closing gives
// the keyboard back to where it was before the overlay opened, so the
// window's shortcuts go on working.
#include <QPointer>
#include <QWidget>

#include <vector>

class WindowOverlay : public QWidget {
  Q_OBJECT
 public:
  explicit WindowOverlay(QWidget* window);
  // Closes the overlay; `closed` follows once, however often this is called.
  void dismiss();

 signals:
  void closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // After the overlay took the window's new size.
  virtual void windowResized() {}

 private:
  void giveFocusBack();

  bool closing_ = false;
  // The widget that had the focus when the overlay opened, then its parents:
  // the first still there takes the focus back.
  std::vector<QPointer<QWidget>> focusBefore_;
};
