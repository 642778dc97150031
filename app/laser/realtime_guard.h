#pragma once
// How the application names a realtime byte that a line may not hold (the
// byte scan itself is grbl::guardLine's).

#include <QString>

// The byte as the refusal names it, e.g. "0x18, reset" or "\"!\", feed hold".
QString controlByteName(unsigned char byte);
