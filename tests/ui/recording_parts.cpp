/*
 * Stands in for what surrounds a patcher view, turning the view's calls into lines of text in one
 * shared log. The PartsGuard constructor registers the window class, empties the log and puts four
 * factory functions into ui::view_parts(); a view that asks those hooks for its parts then
 * receives the doubles. Operations append to the log and some also store their values in fields,
 * while the plain getters answer from those fields without logging. A test finds its doubles
 * through the recorded_ functions, sets their fields and reads the log.
 */
#include "tests/ui/recording_parts.h"

#include <cstddef>
#include <cstdio>
#include <string>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/records.h"

namespace zub::test {

namespace {

// Part, frame and window write to the same list, so the order between them can be checked as well.
// It has no lock: the doubles must be called from one thread.
std::vector<std::string> g_log;
// Null until holder_init has registered the class; holder_new allocates from it.
zubclass* g_holder_class = nullptr;

void log(const std::string& line) { g_log.push_back(line); }

// %g keeps six significant digits and drops trailing zeros: 300.0 gives "300", 1.5 gives "1.5",
// 1234567 gives "1.23457e+06". Expected log lines must use these forms.
std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

// Tells only null from not null. The line itself is not read, so its state does not matter.
std::string line_id(const void* line) { return line ? "cord" : "?"; }

// ---- the window double ----

void holder_vis(t_testholder*, long front) { log("window vis " + std::to_string(front)); }
void holder_invis(t_testholder*, long closing) { log("window invis " + std::to_string(closing)); }
// Answers that no component takes the focus by default; the caller's variable is cleared, not left
// as it was.
void holder_focus(t_testholder*, juce::Component** c) {
  log("window getdefaultfocuscomponent");
  if (c) *c = nullptr;
}
long holder_focusonvis(t_testholder* x) {
  log("window focusonvis");
  return x->focusonvis;
}
void holder_setrect(t_testholder*, t_rect* r) {
  if (r)
    log("window setrect " + num(r->x) + " " + num(r->y) + " " + num(r->width) + " " +
        num(r->height));
}
// Symbols are logged by name and other atoms as "#", so the symbol "a" followed by a number gives
// "window window a #".
void* holder_window(t_testholder*, symbol*, long argc, atom* argv) {
  std::string text = "window window";
  for (long i = 0; i < argc; ++i)
    text += std::string(" ") + (argv[i].type == ATYPE_SYMBOL ? argv[i].value.w_sym->name : "#");
  log(text);
  return nullptr;
}
void holder_imbed(t_testholder*) { log("window imbed"); }
long holder_close(t_testholder*) {
  log("window close");
  return 7;
}
void holder_retain(t_testholder*) { log("window retain"); }
// The three getters from here on leave no log line, so questions from the view do not show among
// the recorded messages.
object* holder_getassoc(t_testholder* x) { return x->assoc; }
object* holder_getwind(t_testholder* x) { return reinterpret_cast<object*>(x); }
void* holder_getsyswind(t_testholder* x) { return x->syswind; }

// The arguments are only counted, not kept. Both flags start at 1, and a test may change them
// through recorded_window.
void* holder_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<t_testholder*>(object_alloc(g_holder_class));
  if (!x) return nullptr;
  x->hasgrow = 1;
  x->focusonvis = 1;
  log("window new " + std::to_string(argc));
  (void)argv;
  return x;
}

// Each PartsGuard calls this, but the class is registered once and stays for later guards. The
// pointer is set last, when the class is complete.
void holder_init() {
  if (g_holder_class) return;
  zubclass* c = class_new("testholder", zub::to_method(&holder_new), nullptr,
                          long(sizeof(t_testholder)), nullptr, ATYPE_GIMME, 0);
  // Both this offset and the attribute offsets below are taken from the struct, so fields of
  // t_testholder may move without a change here.
  class_obexoffset_set(c, long(offsetof(t_testholder, obex)));
  zub::add_direct<&holder_vis>(c, "vis");
  zub::add_direct<&holder_invis>(c, "invis");
  zub::add_direct<&holder_focus>(c, "getdefaultfocuscomponent");
  zub::add_direct<&holder_focusonvis>(c, "focusonvis");
  zub::add_direct<&holder_setrect>(c, "setrect");
  // Takes a counted atom list, hence ATYPE_GIMME; the messages added by add_direct have fixed
  // parameters.
  class_addmethod(c, zub::to_method(&holder_window), "window", ATYPE_GIMME, 0);
  zub::add_direct<&holder_imbed>(c, "imbed");
  zub::add_direct<&holder_close>(c, "close");
  zub::add_direct<&holder_retain>(c, "retain");
  zub::add_direct<&holder_getassoc>(c, "getassoc");
  zub::add_direct<&holder_getwind>(c, "getwind");
  zub::add_direct<&holder_getsyswind>(c, "getsyswind");
  // These two fields are read as attributes, while focusonvis and assoc are answered by messages.
  // The type named here must match the field's C++ type.
  class_addattr(c, attr_offset_new("commandtarget", gensym("object"), 0, nullptr, nullptr,
                                   long(offsetof(t_testholder, commandtarget))));
  class_addattr(c, attr_offset_new("hasgrow", gensym("char"), 0, nullptr, nullptr,
                                   long(offsetof(t_testholder, hasgrow))));
  class_register(gensym("nobox"), c);
  g_holder_class = c;
}

// The part is handed over with nothing kept here; whoever deletes it causes the "part delete"
// line.
ui::PatcherPart* new_part(t_jpatcher*, t_patcherview* v) {
  log("part new");
  return new RecordingPatcherPart(v);
}
ui::FramePart* new_frame(t_patcherview*) {
  log("frame new");
  return new RecordingFramePart();
}
// Makes a testholder whatever class is asked for, and notes the wanted class in asked. The
// constructor runs first, so "window new" is logged before asked is set.
object* new_window(symbol* cls, long argc, atom* argv) {
  auto* x = static_cast<t_testholder*>(object_new_typed(gensym("nobox"), gensym("testholder"), argc, argv));
  if (x) x->asked = cls;
  return reinterpret_cast<object*>(x);
}
// The class name is checked before the cast, since asked exists only in a testholder. A window
// requested as "jwind" counts as a document, one requested under another name does not.
bool window_isdocument(object* w) {
  return w && object_classname(w) == gensym("testholder") &&
         reinterpret_cast<t_testholder*>(w)->asked == gensym("jwind");
}

}  // namespace

// This is the live log, not a copy, so a caller can also clear it.
std::vector<std::string>& parts_log() { return g_log; }

// Compares from the start of each entry: "window vis" finds "window vis 1" but not "window invis
// 1". An empty prefix returns the whole log.
std::vector<std::string> parts_heard(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : g_log)
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

// Validity is checked before the id is read, so an object that is no longer valid gives "?" just
// as null does.
std::string box_id(const void* box) {
  if (!box || !object_valid(box)) return "?";
  symbol* id = jbox_get_id(static_cast<t_jbox*>(const_cast<void*>(box)));
  return id ? id->name : "?";
}

RecordingPatcherPart::~RecordingPatcherPart() { log("part delete"); }

// Stores the bounds for getBounds. The screen rectangle is a separate field and does not follow.
void RecordingPatcherPart::setBounds(int x, int y, int w, int h) {
  bx = x, by = y, bw = w, bh = h;
  log("part setBounds " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) +
      " " + std::to_string(h));
}
void RecordingPatcherPart::getBounds(int* x, int* y, int* w, int* h) {
  *x = bx, *y = by, *w = bw, *h = bh;
}
// Answers what the test put into screen, with success even when that is still the empty rectangle.
bool RecordingPatcherPart::getScreenBounds(t_rect* r) {
  *r = screen;
  return true;
}
bool RecordingPatcherPart::getTopLevelScreenBounds(t_rect* r) {
  *r = toplevel;
  return true;
}
// The log line carries no numbers; the new rectangle is found in toplevel.
void RecordingPatcherPart::setTopLevelScreenBounds(const t_rect& r) {
  toplevel = r;
  log("part setTopLevelScreenBounds");
}
// Without a peer the caller's rectangle is left untouched, so the result must be checked first.
bool RecordingPatcherPart::getPeerBounds(t_rect* r) {
  if (has_peer) *r = peer;
  return has_peer;
}
// Refused without a peer, and then the stored rectangle stays as it was. Neither outcome is
// logged.
bool RecordingPatcherPart::setPeerBounds(int x, int y, int w, int h) {
  if (!has_peer) return false;
  peer = t_rect{double(x), double(y), double(w), double(h)};
  return true;
}
void RecordingPatcherPart::initBoundsAndVisibility() { log("part initBoundsAndVisibility"); }
// Also changes what canShowVerticalScrollBar and canShowHorizontalScrollBar answer. The vertical
// flag is logged first: vertical only gives "1 0".
void RecordingPatcherPart::setScrollBarsShown(bool vertical, bool horizontal) {
  vscroll = vertical;
  hscroll = horizontal;
  log(std::string("part setScrollBarsShown ") + (vertical ? "1" : "0") + " " +
      (horizontal ? "1" : "0"));
}
void RecordingPatcherPart::getViewportSize(int* w, int* h) {
  *w = viewport_w;
  *h = viewport_h;
}
void RecordingPatcherPart::getViewedSize(int* w, int* h) {
  *w = viewed_w;
  *h = viewed_h;
}
// The flag is ignored: the size is the viewport's and the origin comes from visible_x and
// visible_y.
void RecordingPatcherPart::getVisibleArea(bool, int* x, int* y, int* w, int* h) {
  *x = visible_x;
  *y = visible_y;
  *w = viewport_w;
  *h = viewport_h;
}
// Only logged: visible_x and visible_y stay put, so a test that needs the scrolled position must
// set them itself.
void RecordingPatcherPart::scrollViewportTo(int x, int y) {
  log("part scrollViewportTo " + std::to_string(x) + " " + std::to_string(y));
}
// Canvas point (0, 0) is at the viewed component's origin; one canvas unit is `zoom` pixels.
void RecordingPatcherPart::componentPositionToCanvas(int x, int y, double* cx, double* cy) {
  *cx = x / zoom;
  *cy = y / zoom;
}
void RecordingPatcherPart::canvasToComponentPosition(double cx, double cy, int* x, int* y) {
  // Documents may hold any double: far points stop at the ends of int, as the toolkit's do.
  auto to_int = [](double v) {
    // NaN is the one value unequal to itself and becomes 0. The limits are tested before the cast
    // because converting a double outside int's range is undefined. Other values lose their
    // fraction: canvas 10.5 at zoom 1.5 is 15.75, giving 15.
    if (!(v == v)) return 0;
    return v >= 2147483647.0 ? 2147483647 : v <= -2147483648.0 ? -2147483647 - 1 : int(v);
  };
  *x = to_int(cx * zoom);
  *y = to_int(cy * zoom);
}
// The anchor point is neither used nor logged, and the visible origin does not move; later
// conversions use the new zoom.
void RecordingPatcherPart::ZoomTo(double z, bool anchored, t_pt) {
  zoom = z;
  log("part ZoomTo " + num(z) + (anchored ? " anchored" : ""));
}
// Hands out a fresh copy that the caller must free, as no pointer to it is kept here.
void RecordingPatcherPart::getSelectedBoxes(long* ac, atom** av) {
  *ac = 0;
  *av = nullptr;
  // Nothing is allocated for an empty selection: the caller gets count 0 and the null pointer set
  // above.
  if (selected.empty()) return;
  *av = static_cast<atom*>(sysmem_newptr(long(selected.size() * sizeof(atom))));
  for (size_t i = 0; i < selected.size(); ++i) (*av)[i] = selected[i];
  *ac = long(selected.size());
}
// Replaces the whole selection, and a count of 0 clears it. The ids are logged in the order given,
// as in "part setSelectedBoxes obj-1 obj-2".
void RecordingPatcherPart::setSelectedBoxes(long ac, atom* av) {
  selected.assign(av, av + ac);
  std::string text = "part setSelectedBoxes";
  for (long i = 0; i < ac; ++i) text += " " + box_id(av[i].value.w_obj);
  log(text);
}
// Line selection is not modelled: setSelectedLines is logged, yet this still answers none.
void RecordingPatcherPart::getSelectedLines(long* ac, atom** av) {
  *ac = 0;
  *av = nullptr;
}
void RecordingPatcherPart::setSelectedLines(long, atom*) { log("part setSelectedLines"); }
// Compares addresses only, so the box is not read.
bool RecordingPatcherPart::isSelected(t_jbox* box) {
  for (const atom& a : selected)
    if (a.value.w_obj == reinterpret_cast<object*>(box)) return true;
  return false;
}
// Does not set editbox; getEditBox keeps answering what the test stored there.
void RecordingPatcherPart::beginEditBox(t_jbox* box, const char*) {
  log("part beginEditBox " + box_id(box));
}
void RecordingPatcherPart::repaintContent() { log("part repaintContent"); }
// Logs whether a component was given but does not keep it, so containedComponentOfBox still
// answers null.
void RecordingPatcherPart::setContainedComponentOfBox(t_jbox* box, juce::Component* c) {
  log("part setContainedComponentOfBox " + box_id(box) + (c ? " component" : " none"));
}
void RecordingPatcherPart::forgetContainedComponentOfBox(t_jbox* box) {
  log("part forgetContainedComponentOfBox " + box_id(box));
}
void RecordingPatcherPart::startProgressOfBox(t_jbox* box, double*) {
  log("part startProgressOfBox " + box_id(box));
}
void RecordingPatcherPart::stopProgressOfBox(t_jbox* box) {
  log("part stopProgressOfBox " + box_id(box));
}
// The viewed component's origin is at the screen point of `screen`.
void RecordingPatcherPart::screenToCanvas(int x, int y, double* cx, double* cy) {
  // With screen at (100, 50) and zoom 2, the screen point (140, 70) is (40, 20) in the component
  // and (20, 10) on the canvas.
  componentPositionToCanvas(x - int(screen.x), y - int(screen.y), cx, cy);
}
// The reverse path: canvas (20, 10) at zoom 2 gives (40, 20), and adding the origin (100, 50)
// gives (140, 70).
void RecordingPatcherPart::canvasToScreen(double cx, double cy, int* x, int* y) {
  canvasToComponentPosition(cx, cy, x, y);
  *x += int(screen.x);
  *y += int(screen.y);
}
void RecordingPatcherPart::scrollViewportToCanvas(t_pt p, bool animate) {
  log("part scrollViewportToCanvas " + num(p.x) + " " + num(p.y) + (animate ? " animated" : ""));
}
void RecordingPatcherPart::scrollViewportToShow(const t_rect& r, bool animate) {
  log("part scrollViewportToShow " + num(r.x) + " " + num(r.y) + " " + num(r.width) + " " +
      num(r.height) + (animate ? " animated" : ""));
}
void RecordingPatcherPart::updateOffset(double x, double y) {
  log("part updateOffset " + num(x) + " " + num(y));
}
void RecordingPatcherPart::addVisibleChild(juce::Component*) { log("part addVisibleChild"); }
void RecordingPatcherPart::disableUI(bool disabled) {
  log(std::string("part disableUI ") + (disabled ? "1" : "0"));
}
void RecordingPatcherPart::patchernotify_rect(t_jpatcher*) { log("part patchernotify_rect"); }
void RecordingPatcherPart::patchernotify_bgcolor(t_jpatcher*) { log("part patchernotify_bgcolor"); }
void RecordingPatcherPart::patchernotify_free(t_jpatcher*) { log("part patchernotify_free"); }
void RecordingPatcherPart::patchernotify_bglocked(t_jpatcher*) {
  log("part patchernotify_bglocked");
}
void RecordingPatcherPart::patcherviewnotify_viewspan() { log("part patcherviewnotify_viewspan"); }
void RecordingPatcherPart::patcherviewnotify_activate() { log("part patcherviewnotify_activate"); }
void RecordingPatcherPart::patcherviewnotify_presentation() {
  log("part patcherviewnotify_presentation");
}
// Defines one logging body for each name in the operation list, which the header also uses for the
// declarations. The name is pasted into the text, so rect logs "part boxnotify_rect obj-1".
#define ZUB_RECORD_BOXNOTIFY(name) \
  void RecordingPatcherPart::boxnotify_##name(t_jbox* b) { log("part boxnotify_" #name " " + box_id(b)); }
ZUB_BOXNOTIFY_OPERATIONS(ZUB_RECORD_BOXNOTIFY)
#undef ZUB_RECORD_BOXNOTIFY
#define ZUB_RECORD_LINENOTIFY(name) \
  void RecordingPatcherPart::linenotify_##name(t_jpatchline* l) { log("part linenotify_" #name " " + line_id(l)); }
ZUB_LINENOTIFY_OPERATIONS(ZUB_RECORD_LINENOTIFY)
#undef ZUB_RECORD_LINENOTIFY

RecordingFramePart::~RecordingFramePart() { log("frame delete"); }
// Only logged; the bounds are not stored or passed on to a patcher part.
void RecordingFramePart::setBounds(int x, int y, int w, int h) {
  log("frame setBounds " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) +
      " " + std::to_string(h));
}
// The frame adds a 20-pixel toolbar above the patcher.
void RecordingFramePart::getBoundsForPatcherComponentBounds(int x, int y, int w, int h, int* fx,
                                                            int* fy, int* fw, int* fh) {
  *fx = x;
  *fy = y - 20;
  *fw = w;
  *fh = h + 20;
}
void RecordingFramePart::updateTabs() { log("frame updateTabs"); }
void RecordingFramePart::toolbarChanged() { log("frame toolbarChanged"); }
void RecordingFramePart::setToolbarMode(long mode, bool animate) {
  log("frame setToolbarMode " + std::to_string(mode) + (animate ? " animate" : ""));
}
void RecordingFramePart::updateObtrusiveErrors() { log("frame updateObtrusiveErrors"); }
void RecordingFramePart::updateToolbarTimers() { log("frame updateToolbarTimers"); }

// The hooks are copied before any is replaced, so the destructor can put back the exact earlier
// set. Hooks not assigned below keep their current functions.
PartsGuard::PartsGuard() : saved_(ui::view_parts()) {
  holder_init();
  // Entries from before this guard would otherwise mix with those of the new scope.
  g_log.clear();
  ui::ViewParts& p = ui::view_parts();
  p.patchercomponent_new = &new_part;
  p.frame_new = &new_frame;
  p.window_new = &new_window;
  p.window_isdocument = &window_isdocument;
}

// Leaves the log alone, so it can still be read after the scope ends.
PartsGuard::~PartsGuard() { ui::view_parts() = saved_; }

// The cast is unchecked: use it only for a view whose part came from new_part. Null means no view
// or no part.
RecordingPatcherPart* recorded_part(t_patcherview* v) {
  return v ? static_cast<RecordingPatcherPart*>(v->v_patchercomponent) : nullptr;
}
RecordingFramePart* recorded_frame(t_patcherview* v) {
  return v ? static_cast<RecordingFramePart*>(v->v_framecomponent) : nullptr;
}
// Holds only for a holder made by new_window, for the same reason; a view without a window gives
// null.
t_testholder* recorded_window(t_patcherview* v) {
  return v ? reinterpret_cast<t_testholder*>(v->v_holder) : nullptr;
}

}  // namespace zub::test
