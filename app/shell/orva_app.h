#pragma once
// The application library's entry, called by the launcher with its command
// line (which the application does not read; its switches are environment
// variables). Returns the process exit status.
#include <QtCore/qglobal.h>

Q_DECL_EXPORT int runOrva(int argc, char** argv);
