#pragma once
// This process's QApplication on the test's own X server (the xcb platform),
// with the server started first and stopped after the application is gone.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

#include "qt_threads_end.h"
#include "theme.h"
#include "x_server.h"

class XSession : public testing::Environment {
 public:
  static XSession& get() {
    static XSession* session = [] {
      auto* s = new XSession;
      testing::AddGlobalTestEnvironment(s);  // gtest owns it and tears it down at the end
      return s;
    }();
    return *session;
  }

  XServer& server() { return *server_; }

  // Starts the server and the application on it on first use.
  QApplication* app() {
    if (!app_ && server_->running()) {
      ::setenv("DISPLAY", server_->display().c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "xcb", 1);
      static int argc = 1;
      static char name[] = "launcher_x11_tests";
      static char* argv[] = {name, nullptr};
      orva_test::QtThreadsEnd::atProgramEnd();
      app_ = std::make_unique<QApplication>(argc, argv);
      applyOrvaTheme(*app_);
      QApplication::setQuitOnLastWindowClosed(false);
    }
    return app_.get();
  }

  void TearDown() override {
    app_.reset();  // Qt leaves the server before the server goes
    server_.reset();
  }

 private:
  XSession() : server_(std::make_unique<XServer>()) {}
  std::unique_ptr<XServer> server_;
  std::unique_ptr<QApplication> app_;
};
