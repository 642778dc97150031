#pragma once
// The application's one modal sheet: a panel over a dimmed window with a
// header (cancel at the left, the title, an optional confirm button at the
// right) and a scrolling body that the caller builds.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "window_overlay.h"

class QLabel;
class QPushButton;
class QScrollArea;

struct SheetOptions {
  std::optional<QString> action;  // the confirm button's label; none: no confirm button
  QString cancel = "Cancel";
  std::function<void()> onAction;
  int width = 520;
  // In place of `onAction` for an action that can fail: the sheet stays open
  // (the body shows why) unless it answers true.
  std::function<bool()> onSubmit;
  // Runs when the user closes the sheet without its action (cancel, Escape,
  // a tap outside), just before it closes.
  std::function<void()> onCancel;
  bool closesOnTapOutside = true;
  double maxHeightShare = 0.85;
  // Both header buttons this wide (or as wide as the wider label), so the
  // title stays in the middle whatever their labels; 0: each as its label.
  int sideWidth = 0;
};

class ModalSheet : public WindowOverlay {
  Q_OBJECT

 public:
  using Body = std::function<QWidget*(ModalSheet& sheet)>;
  ModalSheet(QWidget* window, Body body, const QString& title, SheetOptions options);

  // Builds the body again from the builder (for bodies that change shape).
  void rebuild();
  // The same, once the event that asked has finished: for a control of the
  // body that asks while its own signal runs.
  void rebuildSoon();
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* confirmButton() const { return confirm_; }
  void confirm();
  // The user's way out: the cancel hook, then closing.
  void cancel();

 protected:
  void windowResized() override { place(); }
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void place();

  Body body_;
  SheetOptions options_;
  QWidget* panel_;
  QWidget* header_;
  QScrollArea* scroll_;
  QPushButton* cancel_;
  QPushButton* confirm_ = nullptr;
};

// Opens the sheet at once over `owner`'s window and returns it; its `closed`
// signal says when it has gone, whichever way it closed.
ModalSheet* showSheet(QWidget* owner, ModalSheet::Body body, const QString& title, SheetOptions options = {});
