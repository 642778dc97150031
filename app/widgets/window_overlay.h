#pragma once
// A page laid over its whole window (a sheet, the burn preview): it follows
// the window's size and closes once, saying so with `closed`.
#include <QWidget>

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
  bool closing_ = false;
};
