// The legacy palette file "zubboxcolors.txt" with any text: its messages reach the program
// object, which may change entries 1 to 15 and nothing else; entry 0 keeps its colour.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/program.h"
#include "app/smallservices.h"
#include "kernel/files/appfolders.h"
#include "kernel/files/dialogs.h"
#include "tests/fuzz/fuzz_kernel_start.h"

namespace {
std::string g_boxcolors_file;
RGBColor g_builtin[16];
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_kernel_start();
  char dir[] = "/tmp/zub_boxcolorsfuzz_XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  setenv("XDG_CONFIG_HOME", dir, 1);
  setenv("HOME", dir, 1);
  if (chdir(dir) != 0) std::abort();
  zub_m_obj_init();
  zub::dialog_setsuppress(1);
  int16_t folder = 0;
  if (preferences_path("", 1, &folder) != 0) std::abort();
  boxcolor_reset();
  for (long i = 0; i < 16; ++i) boxcolor_getcolor(i, &g_builtin[i]);
  g_boxcolors_file = std::string(dir) + "/Brandel/Zub 7/" + kBoxColorsFile;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(g_boxcolors_file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  boxcolor_reset();
  boxcolor_init();
  RGBColor c{};
  if (!boxcolor_getcolor(0, &c) || c.red != 0xAAAA || c.green != 0xAAAA || c.blue != 0xAAAA)
    __builtin_trap();
  // Every other entry is the built-in one or one the file set: 8-bit components shifted up.
  for (long i = 1; i < 16; ++i) {
    if (!boxcolor_getcolor(i, &c)) __builtin_trap();
    const RGBColor& b = g_builtin[i];
    const bool same = c.red == b.red && c.green == b.green && c.blue == b.blue;
    if (!same && ((c.red & 0xff) || (c.green & 0xff) || (c.blue & 0xff))) __builtin_trap();
  }
  return 0;
}
