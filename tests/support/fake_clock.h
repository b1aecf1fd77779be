// A clock that moves only when the test advances it; installed as the kernel's time source.
#pragma once

namespace zub::test {

class FakeClock {
 public:
  explicit FakeClock(double start_ms = 0.0);
  ~FakeClock();
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  double now() const;
  void set(double ms);
  void advance(double ms);

 private:
  double (*previous_)();
};

}  // namespace zub::test
