/*
 * Starts the bridge with the system's camera layer; control never returns here.
 */
#include "program.h"

int main(int argc, char** argv) { bridge::bridgeProgram(argc, argv, bridge::systemCameraLayer()); }
