#pragma once
// Running one of the web page's Chromium scripts from a test.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

inline bool haveBrowser() {
  return std::filesystem::exists("/usr/bin/chromium") && std::filesystem::exists("/usr/bin/chromedriver") &&
         std::system("/usr/bin/python3 -c 'import selenium' 2>/dev/null") == 0;
}

inline constexpr const char* kNeedsBrowser =
    "needs chromium, chromium-driver and python3-selenium (scripts/install-deps.sh)";

// Runs the script from this folder with the arguments; what it printed, and
// whether it ended with status 0.
inline std::pair<std::string, bool> runBrowserScript(const std::string& script, const std::vector<std::string>& args) {
  std::string cmd = std::string("/usr/bin/python3 ") + ORVA_BRIDGE_TEST_DIR + "/" + script;
  for (const auto& a : args) cmd += " '" + a + "'";
  cmd += " 2>&1";
  std::string output;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {"the script could not be started", false};
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) output += buf;
  return {output, ::pclose(p) == 0};
}
