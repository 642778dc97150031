#pragma once
// Who may refuse the application's exit when the user asks the main window to
// close: a guard asks (a running burn, say) and answers whether the exit may
// go ahead. The request is the process's, as the window system's close is.
#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <vector>

class ExitGuards {
 public:
  // True: the exit may go ahead.
  using Guard = std::function<QCoro::Task<bool>()>;

  static ExitGuards& instance();

  // The guard is asked for as long as owner lives.
  void add(QObject* owner, Guard guard);
  bool empty() const;

  // Asks each living guard in the order they were added; the first refusal,
  // or a guard that fails, ends the asking with a no.
  QCoro::Task<bool> ask();

 private:
  struct Entry {
    QPointer<QObject> owner;
    Guard guard;
  };
  void forgetGone();

  std::vector<Entry> guards_;
};
