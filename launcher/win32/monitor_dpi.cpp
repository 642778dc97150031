/*
 * Asks Shcore.dll for a monitor's effective DPI. The function is looked up at run time, so the
 * program still starts on a Windows that lacks it, and a step that fails leaves the answer at 96.
 */
#include "monitor_dpi.h"

#include "window_rect.h"

namespace {
constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI: what the user's scale setting asks for
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
}  // namespace

unsigned monitorDpi(HMONITOR monitor) {
  HMODULE shcore = LoadLibraryW(L"Shcore.dll");
  if (!shcore) return kBaseDpi;
  unsigned dpi = kBaseDpi;
  auto getDpi =
      reinterpret_cast<GetDpiForMonitorFn>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
  UINT x = 0;
  UINT y = 0;
  if (getDpi && SUCCEEDED(getDpi(monitor, kEffectiveDpi, &x, &y)) && x > 0) dpi = x;
  FreeLibrary(shcore);
  return dpi;
}
