#pragma once
// Numbers as the laser tab writes them: times, lengths and a job's percent.

#include <QString>

// 0:05, 59:59, 1:00:00 from seconds.
QString clock(double seconds);
// A length to one decimal in the theme's number form.
QString mm1(double millimetres);
// How much of a job is done, in whole percent rounded down and kept to 0..100
// (0 for a job of no lines). Counted in integers: in floating point 29 of 100
// comes out a hair under 29 and reads "28".
int wholePercent(long long done, long long total);
