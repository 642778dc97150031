#pragma once
// The laser tab's screen while no laser is connected: this computer's own
// bridge, the bridges found on the network, connecting by address (bridge or
// direct), the bridge links, the job waiting to be burnt and the last direct
// job a lost connection interrupted. Discovery and the local bridge's set-up
// reads run only while this screen exists.

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include <QString>
#include <QWidget>

class AppState;
class LaserController;
class ThisComputerPanel;
struct FoundBridge;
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
  ~ConnectView() override;
  // The found bridges' rows, in order: the names shown.
  QStringList foundNames() const;
  LinkText* foundRow(const QString& name) const;

  QString errorText() const;
  QString readyText() const;
  QString lastJobText() const;

  bool bridgeMode() const;
  std::optional<int> portNumber() const;
  bool connecting() const;
  void connectByAddress();
  void connectFound(const FoundBridge& bridge);
  void connectLocal();

  // The web pages behind the link rows: the preference when set, else ours.
  static QString linkAddress(AppState& app, const char* key);

 public slots:
  void refresh();

 private:
  // The card column's sections, top to bottom.
  void addTop(QVBoxLayout* column, QWidget* page);
  void addFound(QVBoxLayout* column, QWidget* page);
  void addLinks(QVBoxLayout* column, QWidget* page);
  void addAddress(QVBoxLayout* column, QWidget* page);
  void addJobs(QVBoxLayout* column, QWidget* page);
  void followState();
  void setMode(bool bridge);
  const char* portKey() const { return bridgeMode() ? "bridge.port" : "laser.port"; }
  const char* portDefault() const { return bridgeMode() ? "8023" : "23"; }
  void refreshFound();
  // Runs one bridge connection attempt aimed at `target`.
  void attempt(QString target, std::function<QCoro::Task<>()> connect);

  AppState* app_ = nullptr;
  LaserController* laser_ = nullptr;
  ThisComputerPanel* thisComputer_;
  QVBoxLayout* foundRows_;
  QWidget* foundSpinner_;
  QStringList foundKey_;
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
