// Replaces one service hook for the life of the guard.
#pragma once

namespace zub::test {

template <class Fn>
class HookGuard {
 public:
  HookGuard(Fn& slot, Fn replacement) : slot_(slot), saved_(slot) { slot_ = replacement; }
  ~HookGuard() { slot_ = saved_; }
  HookGuard(const HookGuard&) = delete;
  HookGuard& operator=(const HookGuard&) = delete;

 private:
  Fn& slot_;
  Fn saved_;
};

}  // namespace zub::test
