#pragma once
// Finds the bridges that announce themselves on the local network (service
// "_orva._tcp") while the connect screen is open, keeps them sorted by name,
// forgets one that has not been heard for 15 s, and turns a chosen one into
// an IPv4 address and a port. The multicast DNS work is the system's Avahi
// daemon's; its answers arrive on Avahi's own thread and are handed to the
// UI thread.
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QTimer;

struct FoundBridge {
  std::string name;      // the instance name, as the user sees it
  std::string fullName;  // "Workshop._orva._tcp.local"
  friend bool operator==(const FoundBridge& a, const FoundBridge& b) { return a.fullName == b.fullName; }
};

struct BridgeAddress {
  std::string host;
  int port = 0;
};

class BridgeBrowser : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kServiceType = "_orva._tcp";

  explicit BridgeBrowser(QObject* parent = nullptr);
  ~BridgeBrowser() override;

  void start();
  void stop();
  bool running() const;
  const std::vector<FoundBridge>& found() const { return found_; }
  // Raises BridgeError.
  QCoro::Task<BridgeAddress> resolve(FoundBridge bridge);

  // The display name for a full name: without "._orva._tcp.local".
  static std::string nameOf(const std::string& fullName);
  // Sorted by name, by character codes.
  static void sortByName(std::vector<FoundBridge>& list);

  struct Impl;

 signals:
  void changed();
  // An answer to the resolve with that ticket: an error text, or none.
  void resolved(int ticket, const QString& host, int port, const QString& error);

 private:
  friend struct Impl;
  void heard(const std::string& fullName, bool present);
  void browse();
  void publish();

  std::vector<FoundBridge> found_;
  std::shared_ptr<Impl> impl_;
  QTimer* timer_ = nullptr;
  bool starting_ = false;
  int tickets_ = 0;
  std::map<std::string, QDateTime> lastSeen_;
  std::map<std::string, FoundBridge> byFullName_;
  std::map<std::string, bool> present_;
};
