#pragma once
// The laser tab's screen while a bridge is chosen: STOP, the job card, the
// status card and the move card on the left, the camera and the bridge's
// particulars on the right. The bridge runs whole jobs; this screen only
// sends them, single commands and stop, pause and resume, and shows the
// bridge's last status.
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class AppState;
class LaserController;
class BigButton;
class BridgeCameraCard;
class BridgeController;
class FrameButton;
class IconLabel;
class JobCard;
class JogCard;
class LaserCard;
class LaserScreen;
class QLabel;
class QVBoxLayout;
class StatusCard;
struct BridgeStatus;

class BridgeView : public QWidget {
  Q_OBJECT
 public:
  BridgeView(BridgeController& controller, QWidget* parent = nullptr);
  ~BridgeView() override;

  BridgeController& controller() const { return *controller_; }
  LaserCard* jobCard() const;
  QString stateText() const;
  QColor stateColour() const;
  bool notAnsweringShown() const;
  // The status card's notes and the information card's rows, as shown.
  QStringList statusNotes() const;
  std::vector<std::pair<QString, QString>> infoRows() const;
  QString infoError() const;
  // The job card's texts and its tappable parts by label, while shown.
  QStringList jobTexts() const;
  QWidget* jobControl(const QString& label) const;
  FrameButton* frameButton() const;

  void start();  // the job card's Start burn, after the question
  void frame();

  // The state text and dot colour for a status (none before the first).
  static QString stateTextOf(const std::optional<BridgeStatus>& status);
  static QColor dotOf(const std::optional<BridgeStatus>& status, bool reachable);

 public slots:
  void refresh();

 private:
  void refreshJob();
  void buildJob();
  void refreshStatus();
  void refreshInfo();
  void act(bool pause);
  void sendLine(const std::string& line);
  bool laserFree() const;

  AppState* app_;
  LaserController* laser_ = nullptr;
  QPointer<BridgeController> controller_;
  LaserScreen* screen_;
  BigButton* stop_;
  bool stopping_ = false;
  JobCard* job_;
  StatusCard* status_;
  QLabel* bed_;
  IconLabel* laserModeOff_;
  IconLabel* passthrough_;
  JogCard* jog_;
  BridgeCameraCard* camera_;
  LaserCard* info_;
  QVBoxLayout* infoContent_;
};
