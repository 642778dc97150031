// The toolkit's side for a build of the Windows program without the toolkit:
// it makes no view, so the program starts, finds it can't host the
// application and ends with status 1, as it does when a view can't be made.
#include <cstdio>

#include "view_controller.h"

std::unique_ptr<ViewController> makeViewController(int, int, const AppProject&) {
  std::fputs("Failed to create view controller.\n", stderr);
  return nullptr;
}

void resyncOutputStreams() {}
