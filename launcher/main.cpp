// The program entry: hosts the application library and runs its event loop.
#include "orva_app.h"

int main(int argc, char** argv) { return runOrva(argc, argv); }
