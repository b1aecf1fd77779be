#include "objects/services.h"

namespace zub::objects {

// The table starts empty: every entry falls back to its default where it is called.
Services& services() {
  static Services s{};
  return s;
}

}  // namespace zub::objects
