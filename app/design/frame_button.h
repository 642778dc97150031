#pragma once
// The frame control that pages showing a job carry (the burn preview, the
// laser tab's job cards): "Frame outline" and "Frame box" as grey pills, and
// a chip with the framing power that opens the power-and-speed menu. The
// framing itself comes in as a callback; the control only keeps the choice in
// the preferences and shows which framing runs.
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

class QLabel;
class QMenu;
class QPushButton;

// The pop-up menu of framing powers and speeds under its child control. It
// opens on a click of the child unless disabled.
class FrameSettingsMenu : public QWidget {
  Q_OBJECT

 public:
  FrameSettingsMenu(QWidget* child, bool enabled, QWidget* parent = nullptr);
  void setMenuEnabled(bool enabled);
  bool menuEnabled() const { return enabled_; }
  QWidget* child() const { return child_; }
  // The menu as it would open now, owned by the caller: headers, the powers
  // and the speeds with a check mark on the stored ones.
  std::unique_ptr<QMenu> buildMenu();
  void open();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* child_;
  bool enabled_;
};

class FrameButton : public QWidget {
  Q_OBJECT

 public:
  using OnFrame = std::function<QCoro::Task<>()>;
  FrameButton(OnFrame onFrame, bool enabled, QWidget* parent = nullptr);

  void setEnabledFraming(bool enabled);
  // The outline flag of the framing that runs, none while idle.
  std::optional<bool> framing() const { return framing_; }
  QWidget* outlinePart() const { return outline_; }
  QWidget* boxPart() const { return box_; }
  QPushButton* powerChip() const { return chip_; }
  FrameSettingsMenu* settings() const { return settings_; }
  // Whether a part takes taps now.
  bool partActive(bool outline) const;
  QString partLabel(bool outline) const;
  // A tap on a part, as a click makes it.
  void tapPart(bool outline);
  // "Laser off" at 0, else the power's whole part and " %".
  static QString chipText(double power);

 public slots:
  void refresh();

 private:
  QCoro::Task<> run(bool outline);

  OnFrame onFrame_;
  bool enabled_;
  std::optional<bool> framing_;
  QWidget* outline_;
  QWidget* box_;
  QLabel* outlineLabel_;
  QLabel* boxLabel_;
  QPushButton* chip_;
  FrameSettingsMenu* settings_;
};
