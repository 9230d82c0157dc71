// The drive that simulate --game sends: standing, a launch, braking, a long left-hand corner, a
// pause and driving on, in kelma's frame (x forward, y left, z up; m/s^2; rad/s).
#pragma once

namespace kelmactl {

struct DriveSample {
  double accelX = 0, accelY = 0, rateYaw = 0;
  double speed = 0;    // m/s forward
  double heading = 0;  // rad, to the left, from the start
  bool paused = false;
};

// The drive's phases, in seconds from the start.
inline constexpr double kDriveStand = 1.0, kDriveLaunch = 4.0, kDriveBrake = 5.0,
                        kDriveCorner = 11.0, kDrivePause = 12.5, kDriveEnd = 15.0;
inline constexpr double kLaunchAccel = 3.0, kBrakeAccel = -4.5, kCornerRate = 0.5;

// The drive at time t.
inline DriveSample DriveAt(double t) {
  DriveSample s;
  const double launched = kLaunchAccel * (kDriveLaunch - kDriveStand);          // 9 m/s
  const double cruise = launched + kBrakeAccel * (kDriveBrake - kDriveLaunch);  // 4.5 m/s
  if (t < kDriveStand) {
    return s;
  }
  if (t < kDriveLaunch) {
    s.accelX = kLaunchAccel;
    s.speed = kLaunchAccel * (t - kDriveStand);
    return s;
  }
  if (t < kDriveBrake) {
    s.accelX = kBrakeAccel;
    s.speed = launched + kBrakeAccel * (t - kDriveLaunch);
    return s;
  }
  s.speed = cruise;
  if (t < kDriveCorner) {
    s.rateYaw = kCornerRate;
    s.accelY = cruise * kCornerRate;  // the centripetal acceleration points to the left
    s.heading = kCornerRate * (t - kDriveBrake);
    return s;
  }
  s.heading = kCornerRate * (kDriveCorner - kDriveBrake);
  s.paused = t < kDrivePause;
  return s;
}

}  // namespace kelmactl
