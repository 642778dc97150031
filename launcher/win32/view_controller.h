#pragma once
// What the main window needs of the toolkit that draws the application: a
// view of a given size made from the project, the view's native window, a
// call at its next frame, and a first look at the main window's messages.
// Our own small interface, so the window and the entry build without the
// toolkit; the toolkit's side implements it.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "shell/app_project.h"

class ViewController {
 public:
  virtual ~ViewController() = default;

  // False when the toolkit's engine did not start.
  virtual bool hasEngine() const = 0;
  // The view's native window; null when there is no view.
  virtual HWND view() const = 0;
  // Hands the named native plug-in the toolkit's registrar for it.
  virtual void registerPlugin(const char* name) = 0;
  // Calls back once the view's next frame is drawn.
  virtual void onNextFrame(std::function<void()> callback) = 0;
  virtual void forceRedraw() = 0;
  // The result when the toolkit consumes a message of the main window;
  // nothing when the window should handle it.
  virtual std::optional<LRESULT> handleTopLevelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) = 0;
  virtual void reloadSystemFonts() = 0;
};

// A view of width x height physical pixels, its engine started from the
// project; null, after a line on standard error, when none can be made.
std::unique_ptr<ViewController> makeViewController(int width, int height, const AppProject& project);

// Points the toolkit's own output streams at the console the process has now.
void resyncOutputStreams();
