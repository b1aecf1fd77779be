#include "app/hooks.h"

namespace zub {

ShellHooks& shell_hooks() {
  // Every entry starts null: callers apply the defaults noted in the header.
  static ShellHooks hooks{};
  return hooks;
}

}  // namespace zub
