#pragma once
// The connect screen's "This computer" section: the user's whole control of
// the bridge Orva runs for a laser on this computer's USB port. It switches
// it on and off, picks the port and baud rate, shares it or not, names it,
// shows what it is doing in one line and its log, and offers the connection.
// Every change goes through the bridge host.
#include <QColor>
#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "laser/picker_row.h"

class BridgeHost;
class FlowText;
class IconLabel;
class LaserIcon;
class LinkText;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class Switch;
struct BridgePort;
struct HostSettings;

class ThisComputerPanel : public QWidget {
  Q_OBJECT
 public:
  ThisComputerPanel(BridgeHost& host, std::function<void()> connectLocal, QWidget* parent = nullptr);

  void setBusy(bool busy);
  QString statusText() const;
  QString footnote() const;
  QString messageText() const;
  QString logText() const;
  void toggleLog();
  void saveName();

  // The rules the panel shows.
  static QString shortBanner(const std::optional<std::string>& banner);
  static std::optional<QString> waitingReason(const std::vector<std::string>& log);
  static PickerRow::Choices portOptions(const std::vector<BridgePort>* ports, const std::string& saved);
  // Whole seconds left until the restart, rounded up; 0 when none is due.
  static long long secondsUntil(const std::optional<QDateTime>& restartAt, const QDateTime& now);

 public slots:
  void refresh();

 private:
  void update(std::function<void(HostSettings&)> change);
  void refreshStatus();

  BridgeHost& host_;
  std::function<void()> connectLocal_;
  bool busy_ = false;
  bool showLog_ = false;
  std::optional<QString> message_;
  QWidget* usbRow_;
  Switch* usb_;
  QWidget* statusRow_;
  QVBoxLayout* statusColumn_;
  QString statusText_;
  QWidget* connectRowBox_;
  LinkText* connect_;
  LaserIcon* connectIcon_;
  PickerRow* port_;
  PickerRow* baud_;
  QWidget* shareRow_;
  Switch* share_;
  QWidget* nameRow_;
  QLineEdit* name_;
  QWidget* logRow_;
  QLabel* logChevron_;
  FlowText* log_;
  QWidget* messageRow_;
  IconLabel* messageLabel_;
  QLabel* footnote_;
};
