// The process's current directory: reading it and changing it.
#pragma once
#include <cstddef>

// Copies the current directory into buf; returns 1 on success, 0 when it
// does not fit or cannot be read (buf then holds an empty text).
int current_directory(char* buf, size_t size);

// Makes path the current directory; 1 on success, 0 otherwise.
int set_current_directory(const char* path);
