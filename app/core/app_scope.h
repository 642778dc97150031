#pragma once
// The root of the screen tree carries the one AppState. A screen asks for it
// with `AppScope::of(this)`, which also makes the screen's `refresh()` slot
// run on every change of the state; `AppScope::read(this)` only returns it.
// Both raise std::logic_error when no scope lies above the asking screen.
#include <QWidget>

class AppState;

class AppScope : public QWidget {
  Q_OBJECT

 public:
  explicit AppScope(AppState& state, QWidget* parent = nullptr);

  static AppState& of(QWidget* screen);
  static AppState& read(const QWidget* screen);
  AppState& state() { return state_; }

 private:
  AppState& state_;
};
