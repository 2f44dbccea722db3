// Reading what the code under test wrote: a whole stream or a whole file.
#pragma once
#include <cstdio>
#include <string>

// Everything in f from its start.
inline std::string read_stream(FILE* f) {
  std::string text;
  rewind(f);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  return text;
}

// The whole file at path; empty when it cannot be opened.
inline std::string read_file(const std::string& path) {
  FILE* f = fopen(path.c_str(), "r");
  if (f == nullptr) return "";
  std::string text = read_stream(f);
  fclose(f);
  return text;
}
