/*
 * Stands in for the object that owns a document window: it answers the window's messages with
 * values a test can set and writes down most of what it hears, in order, in the heard list.
 * windowowner_new registers the class on first use, fills in the owner and only then makes the
 * window object, handing it the owner. From there the window calls back through the wo_ methods
 * and reads the attributes laid over the struct's fields. Either side may end the window, and both
 * paths clear wind before freeing it.
 */
#include "tests/ui/windows/window_owner.h"

#include <cstddef>
#include <mutex>

#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"

namespace zub::test {

namespace {

zubclass* g_class = nullptr;

void hear(t_windowowner* o, const std::string& what) { o->heard->push_back(what); }

// Lends the component: the owner keeps it and deletes it in wo_free. The request is not recorded
// in heard.
void* wo_getcomponent(t_windowowner* o, juce::Component** out) {
  if (out) *out = o->content;
  return nullptr;
}
void* wo_okclose(t_windowowner* o, char*, int16_t* code) {
  hear(o, "okclose");
  if (code) *code = o->okclose_code;
  return nullptr;
}
void* wo_close(t_windowowner* o) {
  hear(o, "close");
  if (t_jwind* w = o->wind) {
    // Cleared before the free, so that a "close" arriving while the window is being freed finds
    // nothing to free a second time.
    o->wind = nullptr;
    object_free(w);
  }
  return nullptr;
}
long wo_saveto(t_windowowner* o, char* name, long path, long flag) {
  // The path is noted as 1 or 0 rather than by its value, which keeps the text predictable: name
  // "a.json", a nonzero path and flag 0 give "saveto a.json 1 0". A null name is noted as empty.
  hear(o, std::string("saveto ") + (name ? name : "") + " " + std::to_string(path != 0) + " " +
              std::to_string(flag));
  // Just a successful save, answer 0, makes the document clean; any other answer leaves dirty as
  // it was.
  if (o->saveto_answer == 0) o->dirty = 0;
  return o->saveto_answer;
}
// One function per message name, since a method is not told which message called it. The name is a
// template argument and so must be an array with static storage, such as kInvis, not a string
// literal.
template <const char* Name>
void* wo_note(t_windowowner* o) {
  hear(o, Name);
  return nullptr;
}
void* wo_activate(t_windowowner* o, long state) {
  hear(o, "activate " + std::to_string(state));
  return nullptr;
}

// An Alt+click on the title bar the toolkit draws, with its place in the window.
void* wo_alttitleclick(t_windowowner* o, double x, double y) {
  hear(o, "altTitleClick:y: " + std::to_string(int(x)) + " " + std::to_string(int(y)));
  return nullptr;
}

constexpr char kInvis[] = "recreate_invis", kVis[] = "recreate_vis";

void* wo_new() { return object_alloc(g_class); }
// Frees what windowowner_new allocated. The window object is not touched here, so it must be gone
// first, as windowowner_free sees to.
void wo_free(t_windowowner* o) {
  delete o->heard;
  delete o->content;
}

void init_class() {
  static std::once_flag once;
  // Runs once per process. The jwind class comes first because each owner makes a window of it,
  // and g_class is set last, after all methods and attributes are in place.
  std::call_once(once, [] {
    jwind_initclass();
    zubclass* c = class_new("windowownerdouble", to_method(&wo_new), to_method(&wo_free),
                            long(sizeof(t_windowowner)), nullptr, 0);
    class_obexoffset_set(c, long(offsetof(t_windowowner, obex)));
    add_direct<&wo_getcomponent>(c, "getcomponent");
    add_direct<&wo_okclose>(c, "okclose");
    add_direct<&wo_close>(c, "close");
    add_direct<&wo_saveto>(c, "saveto");
    add_direct<&wo_note<kInvis>>(c, "recreate_invis");
    add_direct<&wo_note<kVis>>(c, "recreate_vis");
    add_direct<&wo_activate>(c, "activate");
    class_addmethod(c, to_method(&wo_alttitleclick), "altTitleClick:y:", ATYPE_FLOAT, ATYPE_FLOAT,
                    0);
    auto offset = [](size_t o) { return long(o); };
    class_addattr(c, attr_offset_array_new("windowrect", gensym("float64"), 4, 0, nullptr,
                                           nullptr, 0, offset(offsetof(t_windowowner, windowrect))));
    class_addattr(c, attr_offset_array_new("rect", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                           offset(offsetof(t_windowowner, rect))));
    class_addattr(c, attr_offset_new("title", gensym("symbol"), 0, nullptr, nullptr,
                                     offset(offsetof(t_windowowner, title))));
    class_addattr(c, attr_offset_new("filepath", gensym("symbol"), 0, nullptr, nullptr,
                                     offset(offsetof(t_windowowner, filepath))));
    class_addattr(c, attr_offset_new("filename", gensym("symbol"), 0, nullptr, nullptr,
                                     offset(offsetof(t_windowowner, filename))));
    class_addattr(c, attr_offset_new("patcher", gensym("object"), 0, nullptr, nullptr,
                                     offset(offsetof(t_windowowner, patcher))));
    class_addattr(c, attr_offset_new("dirty", gensym("char"), 0, nullptr, nullptr,
                                     offset(offsetof(t_windowowner, dirty))));
    class_addattr(c, attr_offset_new("visible", gensym("char"), 0, nullptr, nullptr,
                                     offset(offsetof(t_windowowner, visible))));
    class_addattr(c, attr_offset_new("listwindow", gensym("char"), 0, nullptr, nullptr,
                                     offset(offsetof(t_windowowner, listwindow))));
    class_register(gensym("nobox"), c);
    g_class = c;
  });
}

}  // namespace

t_windowowner* windowowner_new(const char* title, double x, double y, double w, double h) {
  init_class();
  auto* o = static_cast<t_windowowner*>(object_alloc(g_class));
  o->heard = new std::vector<std::string>();
  o->content = new juce::Component();
  o->content->setSize(int(w), int(h));
  o->windowrect[0] = x;
  o->windowrect[1] = y;
  o->windowrect[2] = w;
  o->windowrect[3] = h;
  for (int i = 0; i < 4; ++i) o->rect[i] = o->windowrect[i];
  o->title = gensym(title);
  o->filepath = gensym("");
  o->filename = gensym("");
  o->visible = 1;
  o->listwindow = 1;
  // Made last, so that title, rectangles and content are set should the window ask its owner for
  // them while it is being built.
  o->wind = static_cast<t_jwind*>(object_new(gensym("nobox"), gensym("jwind"), o));
  return o;
}

void windowowner_free(t_windowowner* o) {
  if (!o) return;
  if (t_jwind* w = o->wind) {
    // Cleared first, as in wo_close, so that a "close" sent during the free does not free the
    // window again.
    o->wind = nullptr;
    object_free(w);
  }
  object_free(o);
}

int heard_count(const t_windowowner* o, const std::string& what) {
  int n = 0;
  // The whole text has to match: "activate" does not count an entry "activate 1".
  for (const std::string& h : *o->heard) n += h == what ? 1 : 0;
  return n;
}

}  // namespace zub::test
