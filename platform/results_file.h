// A results file opened for one run's block: appended to, every write
// checked, and taken back to its size before the run when a write, flush
// or close fails, so earlier blocks stay byte for byte and no cut block is
// left.  Every open results file is listed, so a program that ends on
// Ctrl-C or SIGTERM flushes and closes them all.  One writer at a time:
// an open results file holds an exclusive lock (flock) until it is closed,
// so two programs appending to one file never mix their blocks.  Also the
// "PROGRAM: text" line every program writes to standard error.
#pragma once
#include <sys/types.h>

#include <cstdarg>
#include <cstdio>

struct ResultsFile {
  FILE* file;          // nullptr when not open
  const char* path;
  off_t size_at_open;  // -1: not a regular file (a device), nothing to take back
  int error;           // errno of the first failed open, write, flush or close
};

// Opens path for appending ("a+") and locks it; 1, or 0 with errno in
// log.error.  When another process holds the lock, "PROGRAM: FILE is in
// use by process N (NAME); waiting up to S s" goes once to standard error
// and the open waits for it; after results_file_lock_wait_ms (or on
// Ctrl-C / SIGTERM) it gives up with EBUSY after saying so.  The open
// file is listed until results_file_close or results_file_discard, one of
// which every opened log must reach (log must stay in place).
int results_file_open(ResultsFile& log, const char* path);
// How long an open waits for another program's lock (60 s; tests lower it).
extern int results_file_lock_wait_ms;
// The process holding a flock on the file (device dev, inode ino) in the
// text of /proc/locks; 0 when none is listed.  Pure, for tests.
long lock_holder_in(const char* proc_locks, unsigned dev_major, unsigned dev_minor,
                    unsigned long ino);
// 1 while everything written so far reached the file: no write failed (the
// stream's error flag) and the flush succeeded; else 0 with log.error.
int results_file_written(ResultsFile& log);
// Flushes and closes; on a failure the file is taken back first.  1, or 0
// with log.error.
int results_file_close(ResultsFile& log);
// After a failure: the unwritten rest is dropped, the file taken back to
// its size at open and closed.
void results_file_discard(ResultsFile& log);
// Closes every listed results file as results_file_close does (the program
// ends on an interrupt: what was written stays, flushed).
void results_file_close_all();

// "PROGRAM: text" and a line end on out, flushed.
void message_line(FILE* out, const char* program, const char* format, va_list args);
