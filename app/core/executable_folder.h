#pragma once
// Where the running program lies: the engine library and the bridge are
// looked for beside it.
#include <filesystem>

// The folder of the running program's file, whatever the current folder. It
// holds even while the file has been replaced on disk (an update under a
// running program); the current folder when the system can't tell.
std::filesystem::path executableFolder();
