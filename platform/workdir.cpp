/*
 * Wraps chdir, turning its 0 on success into 1 and -1 into 0.
 */
#include "platform/workdir.h"

#include <unistd.h>

int set_current_directory(const char* path) { return chdir(path) == 0 ? 1 : 0; }
