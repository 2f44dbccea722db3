// Date text with fixed English names and a zero-padded day.
#include "sysident/date_text.h"

#include <cstdio>
#include <cstring>

void format_date_text(const std::tm& t, char* out) {
  static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char* day = (t.tm_wday >= 0 && t.tm_wday < 7) ? kDays[t.tm_wday] : "???";
  const char* month = (t.tm_mon >= 0 && t.tm_mon < 12) ? kMonths[t.tm_mon] : "???";
  // Formatted in a roomy buffer: out-of-range fields cannot overrun out.
  char text[96];
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %d\n", day, month, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
  size_t n = std::strlen(text);
  // Normal text is 25 characters and fits; longer text is cut to 31, leaving room for the final
  // zero, so out must hold kDateTextSize bytes.
  if (n > kDateTextSize - 1) n = kDateTextSize - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

void current_date_text(char* out) {
  std::time_t now = std::time(nullptr);
  std::tm local;
  // The _r form fills the caller's own struct instead of a static one shared between threads.
  localtime_r(&now, &local);
  format_date_text(local, out);
}
