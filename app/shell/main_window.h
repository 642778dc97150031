#pragma once
// The program's one top-level window. It hosts the application's view filling
// it, stays hidden until that view's first frame is drawn, and offers every
// close request to the application's exit guards before it closes.
#include <QCoro/QCoroTask>
#include <QIcon>
#include <QWidget>

#include "shell/window_frame.h"

// The program's icon at the sizes window systems ask for.
QIcon orvaIcon();

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  MainWindow(const QString& title, QPoint origin, QSize size);

  // Takes the view as the window's one child and shows the window once the
  // view's first frame is drawn.
  void host(QWidget* view);

 signals:
  void shown();
  // A guard refused the exit; the window stays open.
  void closeRefused();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void drawFirstFrame();
  QCoro::Task<> askToClose();

  QWidget* view_ = nullptr;
  bool asking_ = false;
  bool closeAllowed_ = false;
};
