/*
 * Opens a console for a process that has none, reopens both output streams on it and then has the
 * toolkit follow; when the console can't be allocated, the streams stay as they were.
 */
#include "console.h"

#include <windows.h>

#include <io.h>

#include <cstdio>
#include <iostream>

#include "view_controller.h"

void openConsole() {
  if (!AllocConsole()) return;
  FILE* reopened = nullptr;
  if (freopen_s(&reopened, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
  if (freopen_s(&reopened, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio();
  resyncOutputStreams();
}
