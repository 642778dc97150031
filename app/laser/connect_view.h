#pragma once
// The laser tab's screen while no laser is connected: connecting by address
// (bridge or direct), the bridge links, the job waiting to be burnt and the
// last direct job a lost connection interrupted.

#include <optional>

#include <QString>
#include <QWidget>

class AppState;
class IconLabel;
class Spinner;
class LinkText;
class PickerRow;
class QLabel;
class QLineEdit;
class QVBoxLayout;

class ConnectView : public QWidget {
  Q_OBJECT
 public:
  explicit ConnectView(QWidget* parent = nullptr);

  QLineEdit* hostField() const { return host_; }
  QLineEdit* portField() const { return port_; }
  PickerRow* modePicker() const { return mode_; }
  LinkText* connectRow() const { return connect_; }
  QString errorText() const;
  QString readyText() const;
  QString lastJobText() const;

  bool bridgeMode() const;
  std::optional<int> portNumber() const;
  bool connecting() const;
  void connectByAddress();

  // The web pages behind the link rows: the preference when set, else ours.
  static QString linkAddress(AppState& app, const char* key);

 public slots:
  void refresh();

 private:
  void setMode(bool bridge);
  const char* portKey() const { return bridgeMode() ? "bridge.port" : "laser.port"; }
  const char* portDefault() const { return bridgeMode() ? "8023" : "23"; }

  AppState* app_ = nullptr;
  QLineEdit* host_;
  QLineEdit* port_;
  PickerRow* mode_;
  LinkText* connect_;
  IconLabel* error_;
  Spinner* connectSpinner_;
  QLabel* modeNote_;
  QWidget* reconnecting_;
  QWidget* ready_;
  IconLabel* readyText_;
  QWidget* lastJob_;
  IconLabel* lastJobText_;
  std::optional<QString> connectingTo_;
  std::optional<QString> lastError_;
};
