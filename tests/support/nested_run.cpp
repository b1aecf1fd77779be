/*
 * Replaces the application's nested message loop with scripted actions: run_nested runs the next
 * one in place, and a quit_nested must come before it returns, or the test fails. The hooks are
 * static functions, so they find the object through current_, which the constructor sets and the
 * destructor clears.
 */
#include "tests/support/nested_run.h"

#include <gtest/gtest.h>

namespace zub::test {

NestedRun* NestedRun::current_ = nullptr;

NestedRun::NestedRun() : saved_(app_services()) {
  current_ = this;
  AppServices& app = app_services();
  app.run_nested = &NestedRun::run_nested;
  app.quit_nested = &NestedRun::quit_nested;
  app.quitting = &NestedRun::quitting;
}

NestedRun::~NestedRun() {
  AppServices& app = app_services();
  app.run_nested = saved_.run_nested;
  app.quit_nested = saved_.quit_nested;
  app.quitting = saved_.quitting;
  current_ = nullptr;
}

void NestedRun::run_nested() {
  NestedRun* self = current_;
  if (!self) return;
  ++self->runs_;
  // With nothing scripted the run fails the test and returns at once.
  if (self->script_.empty()) {
    ADD_FAILURE() << "nested run " << self->runs_ << " has nothing scripted";
    return;
  }
  // Taken off the script before it runs, so a nested run opened inside the action gets the next
  // one and its own quit flag in levels_.
  std::function<void()> action = std::move(self->script_.front());
  self->script_.pop_front();
  self->levels_.push_back(false);
  if (action) action();
  const bool quit = self->levels_.back();
  self->levels_.pop_back();
  if (!quit) ADD_FAILURE() << "nested run " << self->runs_ << " was never quit";
}

void NestedRun::quit_nested() {
  NestedRun* self = current_;
  // A quit ends the innermost run; outside any run it does nothing.
  if (self && !self->levels_.empty()) self->levels_.back() = true;
}

bool NestedRun::quitting() {
  return current_ && current_->quitting_;
}

}  // namespace zub::test
