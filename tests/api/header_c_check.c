/* Compiled as C99 only: the flat interface must be usable from C hosts. */
#include "kelma.h"

int kelma_cueing_c_check(void) {
  kelma_telemetry telemetry = {0};
  kelma_pose pose = {0};
  kelma_cueing cueing = {0};
  telemetry.size = sizeof(telemetry);
  telemetry.accelX = 1.0f;
  pose.size = sizeof(pose);
  cueing.size = sizeof(cueing);
  return kelmaWriteTelemetry(&telemetry) + kelmaGetPose(&pose) + kelmaGetCueing(&cueing) +
         kelmaSetCueing(&cueing) + kelmaStopCueing() + (int)kelmaGetCueingClamps();
}

int kelma_header_c_check(void) {
  _kelma_data_packet packet = {0};
  packet.axis1 = 0.5f;
  packet.commandCount = 0;
  return kelmaWrite(&packet) + (kelmaIsRunning() ? 1 : 0) + (int)kelmaGetBackLogSize();
}

int kelma_initialisers_c_check(void) {
  kelma_telemetry telemetry = KELMA_TELEMETRY_INIT;
  kelma_pose pose = KELMA_POSE_INIT;
  kelma_cueing cueing = KELMA_CUEING_INIT;
  kelma_cycle_report report = KELMA_CYCLE_REPORT_INIT;
  return (int)(telemetry.size + pose.size + cueing.size + report.size) +
         kelma_seat_wait_ready(0, 0) + kelmaWaitReady(0) + (kelma_model_name(0, 0)[0] == 'f');
}
