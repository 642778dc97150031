#pragma once
// The $-settings of GRBL 1.1 that Orva reads.
namespace grbl {

enum Setting : int {
  kHomingCycle = 22,
  kMaxSpindleSpeed = 30,  // the S value of full power
  kLaserMode = 32,
  kXMaxRate = 110,
  kZMaxRate = 112,
  kXAcceleration = 120,
  kZAcceleration = 122,
  kXMaxTravel = 130,
  kYMaxTravel = 131,
};

}  // namespace grbl
