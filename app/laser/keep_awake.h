#pragma once
// Keeps the computer from sleeping while a burn runs from it: a sleeping
// computer would stall a direct job or a local bridge's job. Every failure is
// ignored; where the desktop offers no way, nothing happens.

#include <memory>

class KeepAwake {
 public:
  // The platform's way of holding the computer awake.
  class System {
   public:
    virtual ~System() = default;
    virtual void hold() = 0;
    virtual void release() = 0;
  };

  KeepAwake();  // the desktop's own inhibitor (D-Bus on Linux)
  explicit KeepAwake(std::unique_ptr<System> system);
  ~KeepAwake();

  // Calls the system only on a change; never throws.
  void set(bool on);
  bool isOn() const { return on_; }

 private:
  std::unique_ptr<System> system_;
  bool on_ = false;
};
