// Clipboard content from outside: the input is put on the clipboard (a patcher dictionary as
// JSON text, or old-form message text when the first byte is odd) and pasted into a small
// patcher through its controller, then copied, cut, replaced, duplicated, undone and redone to
// the end and written out as an undo log. No content may crash an edit, leave a transaction
// open or leave the patcher unable to undo back to where it started.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/runtime/atom.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/startup.h"
#include "kernel/system/sysmem.h"
#include "graphics/style.h"
#include "patcher/box.h"
#include "patcher/boxcreate.h"
#include "patcher/clipboard.h"
#include "patcher/patcher.h"
#include "patcher/patcherdoc.h"
#include "patcher/patcherops.h"
#include "patcher/systemclip.h"
#include "patcher/undocontroller.h"
#include "patcher/undolog.h"
#include "tests/fuzz/fuzz_json.h"
#include "tests/fuzz/fuzz_patcher.h"

namespace {

// Two boxes and a cord, as a document writes them.
const char* kFixture =
    "{\"patcher\": {\"boxes\": ["
    "{\"box\": {\"zubclass\": \"fuzzbox\", \"id\": \"obj-1\", \"patching_rect\": [10, 10, 50, 20]}},"
    "{\"box\": {\"zubclass\": \"fuzzbox\", \"id\": \"obj-2\", \"patching_rect\": [10, 80, 50, 20]}}],"
    "\"lines\": [{\"patchline\": {\"source\": [\"obj-1\", 0], \"destination\": [\"obj-2\", 0]}}],"
    "\"styles\": [{\"name\": \"s\", \"default\": {\"bgcolor\": [0, 0, 1, 1]}}]}}";

// The patcher as written, less its local styles: a paste merges the styles it carries into the
// patcher, and undoing the paste removes its boxes but leaves the styles.
std::string document(t_jpatcher* p) {
  dictionary* d = dictionary_new();
  jpatcher_appendtodictionary(p, d);
  object* inner = nullptr;
  if (dictionary_getdictionary(d, gensym("patcher"), &inner) == 0 && inner)
    dictionary_deleteentry(reinterpret_cast<dictionary*>(inner), gensym("styles"));
  jsonwriter* w = jsonwriter_new();
  jsonwriter_writedictionary(w, d);
  char** h = nullptr;
  jsonwriter_getoutput(w, &h);
  std::string out = h && *h ? *h : "";
  object_free(w);
  object_free(d);
  return out;
}

void all_boxes(t_jpatcher* p, long* n, atom** boxes) {
  *n = 0;
  *boxes = nullptr;
  jpatcher_getboxes(p, n, boxes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  jpatchercontroller_install();
  g_undolog_services.crashrecovery_never = [] { return true; };
  // Boxes that take styles, so pasted styles and the boxes that name them meet.
  fuzz_box_class("fuzzbox", {sizeof(t_jbox), JBOX_DRAWFIRSTIN, JBOX_COLOR, true, false},
                 [](zubclass* c) { class_addstyleattr(c); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte's low bit gives the text the old form's header.
  const std::string text = std::string((data[0] & 1) ? "zub v2;\r" : "") +
                           std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  object* fixture = fuzz_read_dictionary(reinterpret_cast<const uint8_t*>(kFixture),
                                         std::char_traits<char>::length(kFixture));
  atom arg;
  atom_setobj(&arg, fixture);
  auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &arg));
  object_free(fixture);
  if (!p) std::abort();
  auto* ctl = reinterpret_cast<t_jpatchercontroller*>(p->p_controller);
  if (!ctl) std::abort();
  const std::string start = document(p);

  systemclip_puttext(text.c_str(), long(text.size()));
  jpatchercontroller_paste(ctl);
  jpatchercontroller_undo(ctl);
  jpatchercontroller_redo(ctl);

  long n = 0;
  atom* boxes = nullptr;
  all_boxes(p, &n, &boxes);
  if (n > 0) {
    jpatchercontroller_copyboxes(ctl, n, boxes, 1);
    jpatchercontroller_pasteat(ctl, 40, 40);
    jpatchercontroller_duplicateboxes(ctl, 1, boxes);
    systemclip_puttext(text.c_str(), long(text.size()));
    jpatchercontroller_pastereplaceboxes_imp(ctl, gensym("pastereplace"), 1, boxes + n - 1);
  }
  if (boxes) sysmem_freeptr(boxes);
  all_boxes(p, &n, &boxes);
  if (n > 1) jpatchercontroller_cutboxes(ctl, n / 2, boxes);
  if (boxes) sysmem_freeptr(boxes);
  if (jpatchercontroller_insidetransaction(ctl)) std::abort();

  dictionary* log = dictionary_new();
  undomanager_appendtodictionary(ctl->undo, log, true);
  object_free(log);
  int guard = 0;
  while (jpatchercontroller_canundo(ctl) && ++guard < 100) jpatchercontroller_undo(ctl);
  if (const std::string back = document(p); back != start) {
    std::fprintf(stderr, "undone to\n%s\ninstead of\n%s\n", back.c_str(), start.c_str());
    std::abort();
  }
  while (jpatchercontroller_canredo(ctl) && ++guard < 200) jpatchercontroller_redo(ctl);
  systemclip_puttext(nullptr, 0);
  object_free(p);
  return 0;
}
