#pragma once
// The program's version, kept as plain definitions so the Windows resource
// compiler reads the same ones as the C++ code.
#define ORVA_VERSION_TEXT "1.0.0+1"
#define ORVA_VERSION_NUMBERS 1, 0, 0, 1
