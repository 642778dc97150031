#include "shell/orva_app.h"

#include <QApplication>

#include "left_work.h"
#include "shell/main_window.h"
#include "shell/orva_view.h"
#include "shell/toolkit_start.h"

// The application takes its switches from the environment; the project's
// arguments are the program's, handed over and not read.
int runOrva(int argc, char** argv, [[maybe_unused]] AppProject project) {
  const auto toolkit = startToolkit(argc, argv);
  OrvaView::setUpToolkit(*toolkit);
  int status = 0;
  {
    const auto view = OrvaView::load();
    if (!view) return 1;

    MainWindow window(kMainWindowTitle, {kMainWindowLeft, kMainWindowTop}, {kMainWindowWidth, kMainWindowHeight});
    window.host(view->build(&window));
    view->start();
    status = QApplication::exec();
  }
  // The closed screens' connections go now, with their threads, while the
  // toolkit still stands.
  finishLeftWork();
  return status;
}
