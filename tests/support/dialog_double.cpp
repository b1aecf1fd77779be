/*
 * Puts recording functions in the place of the platform's file panels for the lifetime of an
 * object. The table entries are plain functions, so they reach the live object through the static
 * `current_`. Each one records its call and then takes the next scripted answer. Doubles may nest,
 * provided that they are destroyed in the reverse order of their making.
 */
#include "tests/support/dialog_double.h"

#include <cstdio>
#include <cstring>

#include "kernel/files/pathnames.h"
#include "kernel/sched/qelem.h"

namespace zub::test {

DialogDouble* DialogDouble::current_ = nullptr;

// The services and the previous double are saved before the body replaces both, so the destructor
// can put back an outer double as well as the real panels.
DialogDouble::DialogDouble() : saved_(dialog_services()), previous_(current_) {
  current_ = this;
  dialog_services() = {&getfile, &savefile, &choosefolder, nullptr, nullptr};
}

DialogDouble::~DialogDouble() {
  // The panels leave Command-period ignored for a second; the next test starts without that.
  sched_resetcancel();
  dialog_services() = saved_;
  current_ = previous_;
}

// An empty script answers 1, as cancel() does. On any non-zero result the caller's name, folder
// and type stay as they were.
int16_t DialogDouble::answer(char* name, int16_t* path, uint32_t* type) {
  if (current_->answers_.empty()) return 1;
  Answer a = current_->answers_.front();
  current_->answers_.pop_front();
  if (a.result != 0) return a.result;
  // The caller's buffer must hold MAX_PATH_CHARS bytes; a longer name is cut to fit.
  if (name) std::snprintf(name, MAX_PATH_CHARS, "%s", a.name.c_str());
  if (path) *path = a.folder;
  // Type 0 in an answer leaves the type the caller passed in.
  if (type && a.type) *type = a.type;
  return 0;
}

int16_t DialogDouble::getfile(char* name, int16_t* path, uint32_t* type, const uint32_t* types,
                              long count, int16_t folder, const char* message,
                              const char* prompt) {
  // The call is recorded before answer() runs, because answer() writes over the same `name` and
  // `type`.
  Call c{'o', folder, count, {}, type ? *type : 0, name ? name : "", "", prompt ? prompt : "",
         message ? message : "", 0};
  // With a count of -1 the list stays empty and only `count` tells that every type was offered.
  if (types && count > 0) c.types.assign(types, types + count);
  current_->calls_.push_back(c);
  return answer(name, path, type);
}

// Takes `prompt` before `message`, the other way round from getfile; Call stores both by position,
// prompt first.
int16_t DialogDouble::savefile(char* name, int16_t* path, uint32_t* type, const uint32_t* types,
                               long count, int16_t folder, const char* defaultname,
                               const char* prompt, const char* message, long addextension) {
  Call c{'s', folder, count, {}, type ? *type : 0, name ? name : "",
         defaultname ? defaultname : "", prompt ? prompt : "", message ? message : "",
         addextension};
  if (types && count > 0) c.types.assign(types, types + count);
  current_->calls_.push_back(c);
  return answer(name, path, type);
}

int16_t DialogDouble::choosefolder(int16_t* path, int16_t folder) {
  current_->calls_.push_back({'f', folder, 0, {}, 0, "", "", "", "", 0});
  return answer(nullptr, path, nullptr);
}

}  // namespace zub::test
