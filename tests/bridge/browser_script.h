#pragma once
// Running one of the web page's Chromium scripts from a test.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>
#include "test_paths.h"

inline bool haveBrowser() {
  return std::filesystem::exists("/usr/bin/chromium") && std::filesystem::exists("/usr/bin/chromedriver") &&
         std::system("/usr/bin/python3 -c 'import selenium' 2>/dev/null") == 0;
}

inline constexpr const char* kNeedsBrowser =
    "needs chromium, chromium-driver and python3-selenium (scripts/install-deps.sh)";

// Runs the script from this folder with the arguments; what it printed, and
// whether it ended with status 0. The arguments reach it as they are, with
// no shell between: a quote or a blank in one is just part of it.
inline std::pair<std::string, bool> runBrowserScript(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/python3", orva_test::inBin("bridge_test_scripts/" + script)};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (auto& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {"the script could not be started", false};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string output;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) output.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  if (spawned != 0) return {"the script could not be started", false};
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return {output, false};
  return {output, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}
