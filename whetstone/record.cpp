// Recording of one loop run: result and seconds always, then the check value
// or the speed and the per-thread console line by recording mode.
#include <cstdio>

#include "whetstone/whetstone.h"

WhetstoneResults whetstone_results;

int format_thread_line(char* out, const char* name, float check_value, int32_t thread,
                       int32_t kind, float speed, float seconds, int32_t passes) {
  char prefix[kThreadLineSize];
  snprintf(prefix, sizeof prefix, "%s %21.17f%4d ", name, static_cast<double>(check_value),
           thread);
  // An MFLOPS speed ends under "MFLOPS", a MOPS speed under "MOPS".
  int length;
  if (kind == kKindMflops) {
    length = snprintf(out, kThreadLineSize, "%s %9.3f          %9.3f %9d", prefix,
                      static_cast<double>(speed), static_cast<double>(seconds), passes);
  } else {
    length = snprintf(out, kThreadLineSize, "%s           %9.3f%9.3f %9d", prefix,
                      static_cast<double>(speed), static_cast<double>(seconds), passes);
  }
  return length < kThreadLineSize ? 1 : 0;
}

void record_loop_result(const char* name, float operations, int32_t kind, float result,
                        float seconds, int32_t loop, int32_t thread, int32_t passes) {
  WhetstoneResults& r = whetstone_results;
  r.result[loop][thread] = result;
  r.seconds[loop][thread] = seconds;
  if (whetstone_settings.recording_mode == kRecordCheckValues) {
    r.check_value[loop] = result;
    return;
  }
  if (whetstone_settings.recording_mode != kRecordSpeeds) return;
  float speed = 0.0f;
  if (seconds > 0.0f) speed = operations / (seconds * 1000000.0f);
  r.speed[loop][thread] = speed;
  format_thread_line(r.thread_line[loop][thread], name, r.check_value[loop], thread, kind, speed,
                     seconds, passes);
}
