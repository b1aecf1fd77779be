// Objects a test made, freed after it even when it stops half-way.
#pragma once

#include <vector>

namespace zub::test {

class KeptObjects {
 public:
  KeptObjects() = default;
  ~KeptObjects() { free_all(); }
  KeptObjects(const KeptObjects&) = delete;
  KeptObjects& operator=(const KeptObjects&) = delete;

  // Keeps the object (null is kept and passed over) and answers it.
  template <class T>
  T* keep(T* x) {
    objects_.push_back(x);
    return x;
  }
  // Takes out an object the test frees itself.
  void forget(void* x);
  // Frees the kept objects in the order they were kept.
  void free_all();

 private:
  std::vector<void*> objects_;
};

}  // namespace zub::test
