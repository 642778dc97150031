#pragma once
// A windowed program has no console: one started under a debugger opens its
// own, so the application's output can be read.

// Opens a console and points standard output and error at it.
void openConsole();
