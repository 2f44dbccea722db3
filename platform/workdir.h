// Changing the process's current directory (the save dialog's restore).
#pragma once

// Makes path the current directory; 1 on success, 0 otherwise.
int set_current_directory(const char* path);
