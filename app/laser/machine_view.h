#pragma once
// The laser tab's screen in direct mode: STOP, the job card, the status card,
// the move card and the console, all acting on the one direct machine.

#include <optional>

#include <QWidget>

class AppState;
class LaserController;
class BigButton;
class FrameButton;
class IconPad;
class JobCard;
class JogCard;
class LaserCard;
class LaserMachine;
class LaserScreen;
class LinkText;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class StatusCard;

class MachineView : public QWidget {
  Q_OBJECT
 public:
  explicit MachineView(QWidget* parent = nullptr);

  LaserCard* jobCard() const;
  QString stateText() const;
  QColor stateColour() const;
  bool noResponseShown() const;
  QString feedText() const;
  // The job card's tappable parts by their label, while shown.
  QWidget* jobControl(const QString& label) const;
  FrameButton* frameButton() const;

  void start();  // the job card's Start burn, after the question
  void frame();
  void sendCommand();

 public slots:
  void refresh();

 private:
  void refreshStatus();
  void refreshJob();
  void buildJob();
  void refreshConsole();
  void guard(const std::function<void()>& call);

  AppState* app_;
  LaserController* laser_ = nullptr;
  LaserMachine* machine_;
  LaserScreen* screen_;
  BigButton* stop_;
  bool stopping_ = false;
  JobCard* job_;
  StatusCard* status_;
  QLabel* feed_;
  QLabel* power_;
  JogCard* jog_;
  IconPad* cancel_;
  QPlainTextEdit* console_;
  QLineEdit* command_;
  LinkText* send_;
  std::optional<qint64> lastSeen_;
};
