# The Windows program's own sources and resources, shared by the Qt build on
# Windows and the cross build without the toolkit.
set(ORVA_WIN32_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ORVA_WIN32_SOURCES
  ${ORVA_WIN32_DIR}/win_main.cpp
  ${ORVA_WIN32_DIR}/console.cpp
  ${ORVA_WIN32_DIR}/command_line.cpp
  ${ORVA_WIN32_DIR}/monitor_dpi.cpp
  ${ORVA_WIN32_DIR}/win32_window.cpp
  ${ORVA_WIN32_DIR}/app_window.cpp
  ${ORVA_WIN32_DIR}/orva.rc
  ${ORVA_WIN32_DIR}/../utf8_from_wide.cpp
  ${ORVA_WIN32_DIR}/../../grbl/src/utf8.cpp
  ${ORVA_WIN32_DIR}/../window_rect.cpp
  ${ORVA_WIN32_DIR}/../title_bar_theme.cpp)
# The resource script finds the icon and the version beside the application.
set(ORVA_WIN32_INCLUDES ${ORVA_WIN32_DIR} ${ORVA_WIN32_DIR}/.. ${ORVA_WIN32_DIR}/../../app ${ORVA_WIN32_DIR}/../../grbl/include
  ${ORVA_WIN32_DIR}/../../app/shell/icons)
set(ORVA_WIN32_LIBS dwmapi ole32 shell32 user32 advapi32)
# Windows 10 is the oldest system the manifest names.
set(ORVA_WIN32_DEFINITIONS UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
