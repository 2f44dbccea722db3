// Date text of the results files: "Www Mmm dd hh:mm:ss yyyy\n" with English
// names and a two-digit day whatever the locale.
#pragma once
#include <ctime>

constexpr int kDateTextSize = 32;

void format_date_text(const std::tm& local, char* out);
// The current local time as date text.
void current_date_text(char* out);
