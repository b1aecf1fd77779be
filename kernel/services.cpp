#include "kernel/services.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace zub {

namespace {

void default_poststring(object*, int, int, const char* text) { syslog_line(text); }
void default_consolepurge(object*) {}
void default_debugoutput(const char* text) { std::fprintf(stderr, "%s\n", text); }
void default_trigger() {}

double default_now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1.0e6;
}

}  // namespace

AppServices& app_services() {
  static AppServices s{default_poststring, default_consolepurge, default_debugoutput,
                       default_trigger,    default_trigger,      default_trigger};
  return s;
}

TimeServices& time_services() {
  static TimeServices s{default_now_ms};
  return s;
}

void syslog_line(const char* text) {
  // One write per line, so that lines from several threads never interleave.
  std::string line(text ? text : "");
  while (!line.empty() && line.back() == '\n') line.pop_back();
  line.push_back('\n');
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= size_t(n);
  }
}

}  // namespace zub
