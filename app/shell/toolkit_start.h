#pragma once
// Qt ends the process with an abort when it finds no window system to show
// the view on. The program ends instead with status 1 and Qt's own reason,
// as it does for any other view that can't be made.
#include <QApplication>

#include <memory>

std::unique_ptr<QApplication> startToolkit(int& argc, char** argv);
