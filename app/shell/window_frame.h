#pragma once
// The main window as it first opens: title, place and size in logical points.
// Free of Qt, so the Windows launcher's own window reads the same values.
inline constexpr const char* kMainWindowTitle = "Orva";
inline constexpr int kMainWindowLeft = 10;
inline constexpr int kMainWindowTop = 10;
inline constexpr int kMainWindowWidth = 1280;
inline constexpr int kMainWindowHeight = 720;
