// The process's current directory.
#pragma once
#include <cstddef>

// Copies the current directory into buf; returns 1 on success, 0 when it
// does not fit or cannot be read (buf then holds an empty text).
int current_directory(char* buf, size_t size);
