#pragma once
// A monitor's DPI, 96 where the system can't tell (before Windows 8.1).
#include <windows.h>

unsigned monitorDpi(HMONITOR monitor);
