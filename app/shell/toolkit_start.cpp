/*
 * Builds the QApplication with a temporary message handler in place, which passes each message to
 * the handler before it and ends the process on a fatal one. The earlier handler is restored once
 * construction succeeds.
 */
#include "shell/toolkit_start.h"

#include <cstdio>
#include <cstdlib>

namespace {
QtMessageHandler previous = nullptr;

void endOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (previous) {
    previous(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(message));
  }
  // Qt aborts when the handler returns from a fatal message, so the process must end here. _Exit
  // runs no destructors or exit handlers, hence the explicit flush.
  if (type == QtFatalMsg) {
    std::fflush(stderr);
    std::_Exit(1);
  }
}
}  // namespace

std::unique_ptr<QApplication> startToolkit(int& argc, char** argv) {
  previous = qInstallMessageHandler(endOnFatal);
  auto app = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  previous = nullptr;
  return app;
}
