// Lists of dropped files (one path a line, any bytes): the drop target makes the drag record and
// its items, asks a receiver, and at the drop shortens the names of files the search path finds.
// No list may crash it or leave the record without one item per path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/fuzz/fuzz_patcher.h"
#include "tests/ui/drop_host.h"
#include "ui/popups/droptarget.h"
#include "ui/popups/jclue.h"
#include "ui/popups/jdrag.h"

namespace {

struct t_fuzzreceiver {
  object ob;
};
long fr_accepts(t_fuzzreceiver*, t_jdrag* d, void*) {
  jdrag_add(d, nullptr, gensym("take"), "Take %s", nullptr);
  return 1;
}
void fr_quiet(t_fuzzreceiver*) {}

object* g_receiver = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  jdrag_initclass();
  jclue_initclass();
  zubclass* c = class_new("fuzzreceiver", nullptr, nullptr, long(sizeof(t_fuzzreceiver)), nullptr, 0);
  zub::add_direct<&fr_accepts>(c, "acceptsdrag");
  for (const char* quiet : {"dragenter", "dragmove", "dragexit", "dragdrop", "dragfail"})
    class_addmethod(c, zub::to_method(&fr_quiet), quiet, ATYPE_CANT, 0);
  g_receiver = static_cast<object*>(object_alloc(c));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> paths;
  std::string line;
  for (size_t i = 0; i < size; ++i) {
    const char ch = char(data[i]);
    if (ch == '\n') {
      paths.push_back(line);
      line.clear();
    } else if (ch != '\0') {
      line += ch;
    }
  }
  if (!line.empty() || paths.empty()) paths.push_back(line);
  if (paths.size() > 64) paths.resize(64);
  zub::test::DropHostDouble host;
  host.receiver = g_receiver;
  zub::ui::DropTargetCore core(host);
  if (!core.isInterestedInFileDrag(paths)) __builtin_trap();
  t_jdrag* d = jdrag_current();
  if (!d || jdrag_itemcount(d) != long(paths.size())) __builtin_trap();
  core.fileDragEnter(paths, 1, 2);
  core.fileDragMove(paths, 3, 4);
  core.filesDropped(paths, 5, 6);
  for (long i = 0; i < jdrag_itemcount(d); ++i) jdrag_getitemsymbol(d, i);
  jdrag_new();
  return 0;
}
