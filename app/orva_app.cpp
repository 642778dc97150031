#include "orva_app.h"

#include <QApplication>
#include <QMainWindow>

int runOrva(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Orva");
  QMainWindow window;
  window.setWindowTitle("Orva");
  window.resize(1280, 800);
  window.show();
  return QApplication::exec();
}
