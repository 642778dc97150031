#pragma once
// The job cards' framing control: "Frame outline", "Frame box" and the frame
// power chip that opens the menu of framing powers and speeds. The framing
// itself is the placing screen's callback; the choices live in the
// application's preferences.

#include <functional>
#include <optional>

#include <QWidget>

#include <qcoro/qcorotask.h>

class AppState;
class DashedShapeIcon;
class QLabel;
class QMenu;

class FrameButton : public QWidget {
  Q_OBJECT
 public:
  using OnFrame = std::function<QCoro::Task<>()>;
  FrameButton(OnFrame onFrame, bool enabled, QWidget* parent = nullptr);

  // The two framing parts: true for the outline, false for the box.
  QWidget* part(bool outline) const { return outline ? outline_ : box_; }
  bool partActive(bool outline) const;
  QString partLabel(bool outline) const;
  QString chipText() const;
  std::optional<bool> framing() const { return framing_; }
  // A tap on a part, as the mouse gives it.
  void tapPart(bool outline);

 public slots:
  void refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* makePart(bool outline);

  OnFrame onFrame_;
  bool enabled_;
  std::optional<bool> framing_;
  QWidget* outline_;
  QWidget* box_;
  QWidget* chip_;
};

// The pop-up of frame powers and speeds under its child; it does not open
// while disabled.
class FrameSettingsMenu : public QWidget {
  Q_OBJECT
 public:
  FrameSettingsMenu(QWidget* child, bool enabled, QWidget* parent = nullptr);
  // The menu as it would open now; choosing an entry stores it.
  static QMenu* build(AppState& app, QWidget* parent);
  // Opens the menu under the child; none while disabled.
  QMenu* open();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* child_;
  bool enabled_;
};
