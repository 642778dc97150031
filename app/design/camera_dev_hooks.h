#pragma once
// The camera's developer switches, read once after the shell's first frame:
// ORVA_LINEUP opens the line-up and runs it on the dots already burned ("use"
// keeps the result at once); ORVA_MATERIAL remembers the empty bed ("empty"),
// finds the material ("find"), or finds it and fits everything to it ("fit").
#include <QCoro/QCoroTask>

class AppState;
class QWidget;

QCoro::Task<> cameraDevHooks(QWidget* shell, AppState& app);
