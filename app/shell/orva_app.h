#pragma once
// The application library's entry, called by the launcher with its command
// line for the toolkit and its arguments (which the application does not
// read; its switches are environment variables). Returns the process exit
// status: 0 when the window closes, 1 when the application can't start.
#include <QtCore/qglobal.h>

#include "shell/app_project.h"

Q_DECL_EXPORT int runOrva(int argc, char** argv, AppProject project);
