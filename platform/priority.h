// Thread priorities as Linux nice values, set and read per thread: the
// kernel's thread id, setpriority on it, and the nice value a thread of
// this process shows in /proc/self/task.
#pragma once

// The kernel's id of the calling thread (what setpriority and /proc name).
int current_thread_id();
// The nice value of the calling thread; 0 when it cannot be read.
int current_nice();
// Gives thread tid of this process the nice value.  1, or 0 with errno (an
// unprivileged thread may raise its nice value, never lower it).
int set_thread_nice(int tid, int nice_value);
// The nice value of thread tid of this process from /proc (-100 when it
// cannot be read); parse_stat_nice reads it from a stat line.
int thread_nice(int tid);
int parse_stat_nice(const char* stat_line);
