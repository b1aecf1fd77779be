/*
 * Shows one patcher box as a JUCE component and carries events between the toolkit, the host view
 * and the box object. As a rule the host sees a pointer event first; if it lets the event through,
 * the position is made relative to the box and sent to the object's method of that name. Such
 * calls may delete the component, so code that goes on afterwards checks a SafePointer. A press
 * settles, through mouseDownChild and mouseDownDelivered, where its drags and release go. Changes
 * in the model come in as notify_ calls. The method memo, drag origin and held keys are shared by
 * all boxes and belong to the main thread.
 */
#include "ui/boxcomponent/boxcomponent.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "graphics/color.h"
#include "graphics/context.h"
#include "graphics/gui/input.h"
#include "graphics/path.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/services.h"
#include "kernel/system/systhread.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/boxio.h"
#include "patcher/textfield.h"
#include "ui/boxcomponent/boxcomponentimpl.h"
#include "ui/boxcomponent/textfieldcomponent.h"
#include "ui/patcherview/patcherview.h"
#include "ui/popups/jclue.h"
#include "ui/widgets/eventcontexts.h"

namespace zub::ui {

const BoxComponentSyms& boxcomponent_syms() {
  // Filled by position: each symbol lands in the field at the same place in BoxComponentSyms. A
  // new symbol has to go in at the same position in both, or the ones after it shift to the wrong
  // names.
  static const BoxComponentSyms s{
      gensym("#framelayer"),
      gensym("#bglayer"),
      gensym("paint"),
      gensym("paintoverchildren"),
      gensym("gethintdelay"),
      gensym("boxmousemove"),
      gensym("boxmouseenter"),
      gensym("boxmouseleave"),
      gensym("wantsunlockedinteraction"),
      gensym("cornersize"),
      gensym("mousedown"),
      gensym("mousedrag"),
      gensym("mouseup"),
      gensym("mousedoubleclick"),
      gensym("mouseenter"),
      gensym("mousemove"),
      gensym("mouseleave"),
      gensym("mousewheel"),
      gensym("mousewheeldirect"),
      gensym("mousedragdelta"),
      gensym("boxcontextmenu"),
      gensym("unlockedinteraction_continuousfocus"),
      gensym("focusgained"),
      gensym("focuslost"),
      gensym("boxscreenrectchanged"),
      gensym("boxvisibilitychanged"),
      gensym("patcherview_notify_locked"),
      gensym("patcherview_notify_presentation"),
      gensym("freepatcherview"),
      gensym("selection_aware"),
      gensym("hint_disabled"),
      gensym("annotation_name"),
      gensym("invisible"),
      gensym("description"),
      gensym("fixwidth"),
      gensym("patching_rect"),
      gensym("presentation_rect"),
      gensym("newobj"),
      gensym("comment"),
      gensym("message"),
      gensym("jbogus"),
      gensym("gettextptr"),
      gensym("visible"),
      gensym("bgcolor"),
      gensym("editwhenunlocked"),
  };
  return s;
}

void boxcomponent_assert_main_thread(const char* where) {
  if (systhread_ismainthread()) return;
  std::fprintf(stderr, "box component: %s called off the main thread\n", where);
  // Stops the program in every build, as the shared state here has no locks and a call from
  // another thread could corrupt it unnoticed.
  std::abort();
}

namespace {

// One answer of boxcomponent_getfn: the method of `sel` in the message list `list` while the
// kernel's look-up epoch was `epoch`.
struct BoxcompFnMemo {
  const messlist* list = nullptr;
  symbol* sel = nullptr;
  // Compared on each look-up, so moving the epoch makes all remembered answers stale at once
  // without clearing the table.
  uint64_t epoch = 0;
  method fn = nullptr;
};

constexpr size_t kBoxcompFnMemos = 512;
// One entry per slot. Two pairs that fall on the same slot simply replace each other, which costs
// a fresh look-up but never gives a wrong answer, since list, symbol and epoch are all compared.
BoxcompFnMemo g_boxcomp_fnmemo[kBoxcompFnMemos];

}  // namespace

method boxcomponent_getfn(void* x, symbol* s) {
  // What zgetfn finds for a valid object depends only on the message list it dispatches
  // through, while nothing changes the classes' methods (which moves the epoch), when that list
  // is its class's own and the class gives its objects no methods of their own. A list is
  // remembered only once it is known to be such a class's. Main thread only, as box components
  // are.
  if (!x || !s || !systhread_ismainthread()) return zgetfn(x, s);
  const messlist* list = static_cast<object*>(x)->messlist;
  const uint64_t epoch = zub::lookup_epoch();
  // The shifts drop low address bits that alignment makes alike. The multiplication then spreads
  // the rest upwards, and the top 24 bits, modulo 512, choose the slot.
  const uintptr_t key =
      (reinterpret_cast<uintptr_t>(list) >> 4) ^ (reinterpret_cast<uintptr_t>(s) >> 3);
  BoxcompFnMemo& m = g_boxcomp_fnmemo[(key * 0x9E3779B97F4A7C15ull >> 40) % kBoxcompFnMemos];
  // A slot never used holds a null symbol and s is not null here, so an empty slot cannot match. A
  // remembered fn may itself be a "not found" answer.
  if (m.list == list && m.sel == s && m.epoch == epoch) return m.fn;
  const method fn = zgetfn(x, s);
  // An object that uses its class's own list points one entry past the start of the class's
  // messlist, hence the + 1. With any other list the answer is returned but not remembered.
  zubclass* c = object_valid_class(x);
  if (c && list && c->messlist && list == c->messlist + 1 &&
      !(c->flags & CLASSFLAG_OBJECTMETHODS))
    m = BoxcompFnMemo{list, s, epoch, fn};
  return fn;
}

// Finds who answers a message: the box itself, or a delegate named by its decorator. The caller
// may keep *decorated between calls: negative means not asked yet, 0 no decorator, 1 a decorator.
// Started at -1, the first message the box lacks sets it to 0 on a plain box, and later misses
// return without asking for "decorator" again. *target is written only on success.
method boxcomponent_method(t_jbox* box, symbol* message, void** target, int8_t* decorated) {
  if (!box || !message) return nullptr;
  // The box's own method, found at the cost of one table look-up; only a box that answers
  // "decorator" may hand a message it lacks to a delegate, which the full look-up finds. (The
  // messages asked for here are never attribute names.)
  static symbol* const decorator = gensym("decorator");
  // zgetfn may answer with this placeholder instead of null, so both count as "no method".
  const method none = zub::to_method(&method_false);
  if (const method own = boxcomponent_getfn(box, message); own && own != none) {
    if (target) *target = box;
    return own;
  }
  if (!decorated || *decorated < 0) {
    const method d = boxcomponent_getfn(box, decorator);
    const int8_t answer = d && d != none ? 1 : 0;
    if (decorated) *decorated = answer;
    if (!answer) return nullptr;
  } else if (*decorated == 0) {
    return nullptr;
  }
  const method m = object_method_direct_getmethod(box, message);
  // The full look-up has a placeholder of its own, nullfn, which is likewise taken as "no method".
  if (!m || m == zub::to_method(&nullfn)) return nullptr;
  void* t = object_method_direct_getobject(box, message);
  if (!t) return nullptr;
  if (target) *target = t;
  return m;
}

// Gives the number of bytes, at most limit, that can be kept without splitting a character. For
// the bytes 61 C3 A9 and a limit of 2, text[2] is a continuation byte, so n drops to 1, where C3
// starts a character, and the result is 1.
size_t utf8_prefix_length(const char* text, size_t limit) {
  if (!text) return 0;
  size_t n = std::strlen(text);
  if (n <= limit) return n;
  n = limit;
  // Back off over continuation bytes to the start of the character that does not fit whole.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80) --n;
  return n;
}

namespace {

// Class-wide state.
juce::Point<int> g_boxcomp_lastorigin;
// One switch for all boxes, set through setSpecialHitTestMode and read in hitTest.
bool g_boxcomp_specialhittest = false;
// Keys pressed in a box whose release has not been sent yet. keyPressed adds them; keyStateChanged
// and focusLost take them out as they send the release.
juce::Array<juce::KeyPress> g_boxcomp_keysdown;

// A text cut to fit a buffer of `size` bytes (terminator included), on a character boundary.
std::string boxcomp_cut(const char* text, size_t size) {
  if (!text || size == 0) return {};
  // One byte is kept for the terminator: a size of 1024 lets through at most 1023 bytes of text.
  return std::string(text, utf8_prefix_length(text, size - 1));
}

}  // namespace

std::string boxcomponent_classword(t_jbox* box) {
  const BoxComponentSyms& k = boxcomponent_syms();
  symbol* cls = object_classname(box);
  // Other classes are named by the class itself. For these two the word typed into the box counts:
  // the text "  metro 500" gives "metro", and a box without a text field gives an empty word.
  if (cls != k.newobj && cls != k.jbogus) return cls ? cls->name : "";
  object* tf = jbox_get_textfield(box);
  const char* text = nullptr;
  if (tf) {
    char* ptr = nullptr;
    long size = 0;
    // The text stays with the text field; it is only read here and copied into a string before
    // returning.
    object_method(tf, k.gettextptr, &ptr, &size);
    text = ptr;
  }
  if (!text) return "";
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  size_t len = 0;
  while (text[len] && text[len] != ' ' && text[len] != '\t' && text[len] != '\n' &&
         text[len] != '\r')
    ++len;
  const std::string word(text, len);
  // Keeps at most 255 bytes, cut between characters.
  return std::string(word, 0, utf8_prefix_length(word.c_str(), 255));
}

// ---- Listeners ----

// The pointer over a box as the tooltip window and the patcher's box listeners follow it, for
// every component handler of the same name (a mouse listener of the component would hear the
// same events, at the price of its own allocations).
class BoxComponent::Impl::MouseListener {
 public:
  static void enter(BoxComponent& c) {
    if (tracks(c)) c.getHost().startTooltipTracking();
    tell(c, boxcomponent_syms().boxmouseenter);
  }
  static void move(BoxComponent& c) {
    BoxHost& host = c.getHost();
    if (tracks(c)) {
      host.setTooltipTracking(true);
      host.trackTooltipForComponent(&c);
    } else if (host.isLocked() && host.getTooltipTracking()) {
      host.stopTooltipTracking();
    }
    tell(c, boxcomponent_syms().boxmousemove);
  }
  static void drag(BoxComponent& c) {
    if (tracks(c)) c.getHost().trackTooltipForComponent(&c);
  }
  static void exit(BoxComponent& c) {
    if (tracks(c)) c.getHost().stopTooltipTracking();
    tell(c, boxcomponent_syms().boxmouseleave);
  }

 private:
  // Hints follow the pointer in locked views only, and there only for boxes that ask for it.
  static bool tracks(BoxComponent& c) { return c.getHost().isLocked() && c.getBox()->b_hinttrack; }
  // The patcher's box listeners hear the pointer over the box.
  // The list holds objects it does not own (it sends them no messages of its own), so each
  // listener is told here, over a copy: a listener may leave the list while it hears.
  static void tell(BoxComponent& c, symbol* message) {
    t_jpatcher* p = c.getBox()->b_patcher;
    if (!p || !p->p_boxlisteners) return;
    // The copy protects the walk from changes to the list, but not from a listener that frees
    // another one. That is why object_valid is asked again right before each call.
    std::vector<object*> listeners;
    for (llelem* e = p->p_boxlisteners->head; e; e = e->next)
      if (e->thing) listeners.push_back(static_cast<object*>(e->thing));
    for (object* l : listeners)
      if (zub::object_valid(l) && zgetfn(l, message))
        object_method(l, message, c.getBox(), c.getHost().getView());
  }
};

class BoxComponent::Impl::MovementWatcher : public juce::ComponentMovementWatcher {
 public:
  explicit MovementWatcher(BoxComponent& owner)
      : juce::ComponentMovementWatcher(&owner), owner_(owner) {}
  // The two flags of what changed are dropped: the object is told that its screen rectangle
  // changed and has to ask for the new one itself.
  void componentMovedOrResized(bool, bool) override {
    call(boxcomponent_syms().boxscreenrectchanged, false, 0);
  }
  void componentPeerChanged() override { call(boxcomponent_syms().boxscreenrectchanged, false, 0); }
  void componentVisibilityChanged() override {
    call(boxcomponent_syms().boxvisibilitychanged, true, owner_.isVisible() ? 1 : 0);
  }
  using juce::ComponentMovementWatcher::componentMovedOrResized;
  using juce::ComponentMovementWatcher::componentVisibilityChanged;

 private:
  void call(symbol* message, bool withflag, long flag) {
    // Looked up at each call, so the object may answer one of the two messages and not the other.
    // The flag is passed only with the visibility message, after the view.
    void* target = nullptr;
    if (method m = owner_.impl_->find(owner_.getBox(), message, &target)) {
      if (withflag)
        zub::invoke<void*>(m, target, owner_.getHost().getView(), flag);
      else
        zub::invoke<void*>(m, target, owner_.getHost().getView());
    }
  }
  BoxComponent& owner_;
};

// ---- BoxHost ----

bool BoxHost::isHiddenForView(t_jbox* box) {
  return jbox_hiddenforview(box, reinterpret_cast<object*>(getView())) != 0;
}

// ---- SelectableComponent ----

const juce::Identifier& SelectableComponent::selectedProperty() {
  static const juce::Identifier id("selected");
  return id;
}

const juce::Identifier& SelectableComponent::boxComponentProperty() {
  static const juce::Identifier id("BoxComponent");
  return id;
}

SelectableComponent::SelectableComponent(ZoomController* controller)
    : ZoomableComponent(controller) {
  getProperties().set(selectedProperty(), false);
}

SelectableComponent::~SelectableComponent() = default;

bool SelectableComponent::isSelected() const {
  const juce::var* v = getProperties().getVarPointer(selectedProperty());
  return v && bool(*v);
}

void SelectableComponent::setSelectedState(bool selected) {
  // A call that changes nothing stops here, which spares the redraw. Below, the property is set
  // before selectionStatusChanged, so an override that asks isSelected sees the new state.
  if (isSelected() == selected) return;
  getProperties().set(selectedProperty(), selected);
  selectionStatusChanged(selected);
  repaint();
}

// ---- Construction ----

BoxComponent::BoxComponent(BoxHost& host, t_jbox* box)
    : SelectableComponent(host.getZoomController()),
      DragRecipient(this),
      host_(host),
      box_(box),
      impl_(std::make_unique<Impl>()) {
  boxcomponent_assert_main_thread("construction");
  boxcomponent_syms();
  impl_->savedCursor = juce::MouseCursor::NormalCursor;
  if (box_->b_opaque) setOpaque(true);
  // Buffering stops above a zoom of 4, because the image grows with the square of the zoom: a 100
  // by 20 box already needs 400 by 80 pixels at 4. resized() decides this again whenever the size
  // changes.
  if (box_->b_useimagebuffer && host_.getZoomController() &&
      host_.getZoomController()->getZoom() <= 4.0)
    setBufferedToImage(true);
  // The mark that fromComponent looks for before it tries a cast.
  getProperties().set(boxComponentProperty(), true);
  if (jbox_get_textfield(box_)) {
    // Held as a plain pointer; as a child component it is deleted by deleteAllChildren in the
    // destructor.
    impl_->textfield = new TextfieldComponent(*this);
    addAndMakeVisible(impl_->textfield);
    impl_->textfield->updateComponentBounds();
  }
  const BoxComponentSyms& k = boxcomponent_syms();
  // The watcher is made only for objects that answer at least one of its messages; the rest are
  // spared the cost of being watched.
  if (impl_->find(box_, k.boxscreenrectchanged, nullptr) ||
      impl_->find(box_, k.boxvisibilitychanged, nullptr))
    impl_->movementWatcher = std::make_unique<Impl::MovementWatcher>(*this);
  // Comes last, as it sends a message to the object and works on the text field made above.
  notify_locked(host_.isLocked());
}

BoxComponent::~BoxComponent() {
  boxcomponent_assert_main_thread("destruction");
  // The order matters here. Layers, path and watcher go first; then the object hears
  // freepatcherview while host and view can still be used; then the host drops its pointers to
  // this box; the children go last.
  invalidateFrame();
  impl_->layers.clear();
  if (impl_->selectionPath) jgraphics_path_destroy(impl_->selectionPath);
  impl_->selectionPath = nullptr;
  // Removed before the children are deleted, so that nothing in the teardown is reported to the
  // object as a move or a change of visibility.
  impl_->movementWatcher.reset();
  if (host_.getView()) {
    void* target = nullptr;
    if (method m = impl_->find(box_, boxcomponent_syms().freepatcherview, &target))
      zub::invoke<void*>(m, target, host_.getView());
  }
  if (host_.getCurrentUseBox() == this) host_.setCurrentUseBox(nullptr);
  if (host_.getCurrentEditBox() == this) host_.setCurrentEditBox(nullptr);
  // Deletes the contained component, the text field and the progress bar alike, as all three are
  // children. The pointers below are cleared because they now dangle.
  deleteAllChildren();
  contained_ = nullptr;
  impl_->textfield = nullptr;
  impl_->progressBar = nullptr;
}

BoxComponent* BoxComponent::fromComponent(juce::Component* c) {
  // The property rules out other components before the cast is tried. Null is accepted and gives
  // null.
  if (!c || !c->getProperties().contains(boxComponentProperty())) return nullptr;
  return dynamic_cast<BoxComponent*>(c);
}

// ---- Geometry ----

namespace {

t_rect boxcomp_rect(t_jbox* b, BoxHost& host) {
  // The presentation rectangle counts only when the view is in presentation mode and the box takes
  // part in it; otherwise the patching rectangle is used, even in a presentation view.
  return host.isPresentation() && jbox_get_presentation(b) ? b->b_presentation_rect
                                                           : b->b_patching_rect;
}

}  // namespace

void BoxComponent::getBoundsCanvasRelative(double* x, double* y, double* width, double* height) {
  const t_rect r = boxcomp_rect(box_, host_);
  // The component is larger than the box by the margin on each side: with a margin m, a box at x
  // 10 and 50 wide gives 10 - m and 50 + 2m. Null outputs are skipped.
  if (x) *x = r.x - kMargin;
  if (y) *y = r.y - kMargin;
  if (width) *width = r.width + 2 * kMargin;
  if (height) *height = r.height + 2 * kMargin;
}

int BoxComponent::getMarginForScreen() const {
  ZoomController* z = getZoomController();
  const double zoom = z ? z->getZoom() : 1.0;
  // The margin in whole screen pixels at the current zoom; without a zoom controller the zoom
  // counts as 1.
  return gui::coord_round(zoom * kMargin);
}

void BoxComponent::notify_rect() {
  updateComponentBounds();
}

void BoxComponent::notify_presentation_rect() {
  invalidateFrame();
  updateComponentBounds();
}

namespace {

void boxcomp_layout_children(BoxComponent& c, juce::Component* contained, juce::Component* bar) {
  const int m = c.getMarginForScreen();
  // The area inside the margin. A component 100 wide with a margin of 8 leaves 84; one smaller
  // than its two margins gives 0 rather than a negative size.
  const juce::Rectangle<int> inner(m, m, juce::jmax(0, c.getWidth() - 2 * m),
                                   juce::jmax(0, c.getHeight() - 2 * m));
  if (contained) contained->setBounds(inner);
  if (bar) bar->setBounds(inner);
}

}  // namespace

void BoxComponent::moved() {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::window, this);
  boxcomp_layout_children(*this, contained_, impl_->progressBar);
}

void BoxComponent::resized() {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::window, this);
  ZoomController* z = getZoomController();
  // A change of zoom resizes the component, so the limit used in the constructor is applied again
  // here.
  setBufferedToImage(box_->b_useimagebuffer && (!z || z->getZoom() <= 4.0));
  invalidateFrame();
  boxcomp_layout_children(*this, contained_, impl_->progressBar);
  // The text field works out its own bounds, so it is not part of boxcomp_layout_children.
  if (impl_->textfield) impl_->textfield->updateComponentBounds();
}

// ---- SelectableComponent operations ----

object* BoxComponent::getObject() {
  return reinterpret_cast<object*>(box_);
}

symbol* BoxComponent::getType() {
  static symbol* const s = gensym("box");
  return s;
}

bool BoxComponent::canSelect() {
  return !isEditing();
}

// The frame layer holds the presentation frame, which only unselected boxes show.
void BoxComponent::selectionStatusChanged(bool) {
  invalidateFrame();
}

bool BoxComponent::isEditing() {
  // A box that displays a patcher view never counts as editing, whatever its text field says.
  return impl_->textfield && !doesDisplayPatcherView() && impl_->textfield->isEditing();
}

// ---- Pointer ----

long BoxComponent::sendMouseMessage(const juce::MouseEvent& e, symbol* message) {
  boxcomponent_assert_main_thread("a pointer message");
  const BoxComponentSyms& k = boxcomponent_syms();
  double cx = 0, cy = 0;
  if (ZoomController* z = getZoomController())
    z->componentPositionToCanvas(this, e.x, e.y, &cx, &cy);
  const t_rect r = boxcomp_rect(box_, host_);
  // Makes the position relative to the box: a canvas x of 130 in a box at x 100 is sent as 30. The
  // margin plays no part, as r is the box's own rectangle.
  cx -= r.x;
  cy -= r.y;
  const long modifiers = zub_modifiers_from_juce_modifier_keys(e.mods, 0);
  if (message == k.mousedown) {
    // A gesture left open, for instance by a press whose release never came, is closed first, so
    // that each begin is matched by one end.
    if (usergesture_isopen(1)) usergesture_end();
    usergesture_begin(1);
  }
  // Stays 0 when the object has no such method, which the callers asking
  // "wantsunlockedinteraction" or "boxcontextmenu" read as a no.
  long result = 0;
  void* target = nullptr;
  if (method m = impl_->find(box_, message, &target))
    result = zub::invoke<long>(m, target, host_.getView(), cx, cy, modifiers);
  // Ended after the object has handled the release, so that its last changes still belong to the
  // gesture.
  if (message == k.mouseup) usergesture_end();
  return result;
}

void BoxComponent::mouseEnter(const juce::MouseEvent& e) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, this);
  boxcomponent_assert_main_thread("mouseEnter");
  juce::Component::SafePointer<BoxComponent> self(this);
  Impl::MouseListener::enter(*this);
  // The listeners have just been told and one of them may have deleted this component; members
  // must not be touched then.
  if (!self) return;
  impl_->annotationShown = true;
  // The hint of the box in the Clue window.
  const BoxComponentSyms& k = boxcomponent_syms();
  const char* annotation = jbox_get_annotation(box_);
  if (annotation && *annotation) {
    // The headline is the first of these that exists: the annotation name, the variable name with
    // the class, the description. A box of class "toggle" named "onoff" reads "toggle (onoff)".
    // The kind becomes 0 only for an annotation name marked invisible.
    long kind = 1;
    std::string headline;
    symbol* name = object_attr_getsym(box_, k.annotation_name);
    if (name && *name->name) {
      headline = name->name;
      kind = object_attr_attr_getlong(box_, k.annotation_name, k.invisible) == 0 ? 1 : 0;
    } else if (symbol* var = jbox_get_varname(box_); var && *var->name) {
      symbol* cls = object_classname(box_);
      headline = std::string(cls ? cls->name : "") + " (" + var->name + ")";
    } else if (symbol* d = object_attr_getsym(box_, k.description); d) {
      headline = d->name;
    }
    jclue_writetext(kind, boxcomp_cut(headline.c_str(), 1024).c_str(),
                    boxcomp_cut(annotation, 1024).c_str());
  }
  // Without an annotation the box's reference digest would be shown; the reference pages are
  // not part of the program yet, so there is none to show.
  if (!self) return;
  // The object hears of the pointer only when the host agrees, and self is tested again because
  // the host call may delete the box.
  if (host_.mouseEnter(e, this) && self) sendMouseMessage(e, k.mouseenter);
}

void BoxComponent::mouseMove(const juce::MouseEvent& e) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, this);
  boxcomponent_assert_main_thread("mouseMove");
  juce::Component::SafePointer<BoxComponent> self(this);
  Impl::MouseListener::move(*this);
  // The same order as in mouseEnter: listeners, host, object, with a check after each of the first
  // two.
  if (self && host_.mouseMove(e, this) && self) sendMouseMessage(e, boxcomponent_syms().mousemove);
}

void BoxComponent::mouseExit(const juce::MouseEvent& e) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, this);
  boxcomponent_assert_main_thread("mouseExit");
  juce::Component::SafePointer<BoxComponent> self(this);
  Impl::MouseListener::exit(*this);
  if (!self) return;
  impl_->annotationShown = false;
  jclue_clear();
  if (host_.mouseExit(e, this) && self) sendMouseMessage(e, boxcomponent_syms().mouseleave);
}

void BoxComponent::mouseDoubleClick(const juce::MouseEvent& e) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, this);
  boxcomponent_assert_main_thread("mouseDoubleClick");
  if (host_.mouseDoubleClick(e, this)) sendMouseMessage(e, boxcomponent_syms().mousedoubleclick);
}

void BoxComponent::mouseDown(const juce::MouseEvent& e) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, this);
  boxcomponent_assert_main_thread("mouseDown");
  const BoxComponentSyms& k = boxcomponent_syms();
  juce::Component::SafePointer<BoxComponent> self(this);
  // Stays false on each early return below, which tells mouseUp that the object never got this
  // press and must not get its release.
  impl_->mouseDownDelivered = false;
  long use = 0, hit = 0, hitIndex = 0;
  const bool locked = host_.isLocked();
  if (!locked && !host_.isConnecting()) {
    // In an unlocked view a press normally edits the patch, so the object is first asked whether
    // it wants this one for itself.
    use = sendMouseMessage(e, k.wantsunlockedinteraction);
    if (!self) return;
    if (use) {
      double cx = 0, cy = 0;
      if (ZoomController* z = getZoomController())
        z->componentPositionToCanvas(this, e.x, e.y, &cx, &cy);
      jbox_hittest(box_, reinterpret_cast<object*>(host_.getView()), cx, cy,
                   zub_modifiers_from_juce_modifier_keys(e.mods, 0), &hit, &hitIndex);
      if (hit != JBOX_HITINLET && hit != JBOX_HITOUTLET) {
        // The box takes the press: it becomes the one in use, and the selection is dropped.
        host_.clearSelection();
        if (!self) return;
        if (contained_) contained_->setWantsKeyboardFocus(true);
        host_.setCurrentUseBox(this);
      } else {
        // A press on an inlet or outlet is for patching, even in a box that wants interaction.
        use = 0;
      }
    }
  }
  if (!host_.mouseDown(e, this, hit, hitIndex, true) || !self) return;
  // When the focus is already inside the box, the press causes no focus change, so the handler is
  // called by hand to let the object hear focusgained.
  if (use && hasKeyboardFocus(true)) focusOfChildComponentChanged(focusChangedByMouseClick);
  if (!self) return;
  if (locked) {
    const long modifiers = zub_modifiers_from_juce_modifier_keys(e.mods, 0);
    // With the preference on, the option key in a locked patcher asks for help, so such a press is
    // not offered to the object as a context menu.
    const bool help = zub::hook(&AppServices::preference_long)("helpinlockedpatchers") &&
                      (modifiers & gui::kModOption);
    if (!help && (modifiers & gui::kModPopup)) {
      // A nonzero answer means that the object showed its own menu and the press ends here; with 0
      // it goes on as an ordinary mousedown.
      const long handled = sendMouseMessage(e, k.boxcontextmenu);
      if (!self || handled) return;
    }
  } else if (impl_->textfield && !doesDisplayPatcherView()) {
    // The text field takes presses itself while it is edited; others go on to the object.
  } else if (contained_ &&
             (impl_->containedInterceptsClicks || impl_->containedInterceptsChildClicks) &&
             !(e.mods.isShiftDown() && e.mods.isCommandDown())) {
    // In an unlocked view the contained component ignores clicks, so its own settings are put back
    // first; without that, getComponentAt below would not find it or its children.
    contained_->setInterceptsMouseClicks(impl_->containedInterceptsClicks,
                                         impl_->containedInterceptsChildClicks);
    juce::Component* child = getComponentAt(e.getPosition());
    if (child && child != this) {
      // Set before the child hears the press, since the drags and the release that follow are sent
      // on to it. mouseDownDelivered stays false on this path, so the object gets no mouseup of
      // its own.
      impl_->mouseDownChild = child;
      if (use) child->toFront(false);
      impl_->savedCursor = getMouseCursor();
      child->mouseDown(e.getEventRelativeTo(child));
      if (!self) return;
      if (impl_->mouseDownChild) setMouseCursor(impl_->mouseDownChild->getMouseCursor());
      return;
    }
  }
  // Set before the message is sent, because the object may run an event loop in which the release
  // already arrives.
  impl_->mouseDownDelivered = true;
  impl_->savedCursor = getMouseCursor();
  sendMouseMessage(e, k.mousedown);
  if (!self) return;
  // The flag is asked again, as a mouseUp handled during the message clears it; hiding the cursor
  // after that would leave it hidden.
  if (box_->b_mousedragdelta && impl_->mouseDownDelivered) {
    g_boxcomp_lastorigin = e.getScreenPosition();
    impl_->savedCursor = getMouseCursor();
    setMouseCursor(juce::MouseCursor::NoCursor);
  }
}

void BoxComponent::mouseDrag(const juce::MouseEvent& e) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, this);
  boxcomponent_assert_main_thread("mouseDrag");
  const BoxComponentSyms& k = boxcomponent_syms();
  Impl::MouseListener::drag(*this);
  // Once a child has taken the press, the drags are its own: neither the host nor the object hears
  // of them.
  if (juce::Component* child = impl_->mouseDownChild) {
    child->mouseDrag(e.getEventRelativeTo(child));
    if (impl_->mouseDownChild) setMouseCursor(impl_->mouseDownChild->getMouseCursor());
    return;
  }
  juce::Component::SafePointer<BoxComponent> self(this);
  if (!host_.mouseDrag(e, this) || !self) return;
  if (!box_->b_mousedragdelta) {
    sendMouseMessage(e, k.mousedrag);
    return;
  }
  const juce::Point<int> now = e.getScreenPosition();
  // The object gets the distance since the last event, not a position: from 400, 300 to 403, 298
  // is sent as 3, -2.
  const int dx = now.x - g_boxcomp_lastorigin.x, dy = now.y - g_boxcomp_lastorigin.y;
  g_boxcomp_lastorigin = now;
  if (dx == 0 && dy == 0) return;
  void* target = nullptr;
  if (method m = impl_->find(box_, k.mousedragdelta, &target))
    zub::invoke<void*>(m, target, host_.getView(), double(dx), double(dy),
                       zub_modifiers_from_juce_modifier_keys(e.mods, 0));
  if (!self) return;
  // The pointer is kept away from the screen's edges, so that an endless drag never stops.
  t_rect area{};
  // The display is the one on which the press began, not the one the pointer has reached.
  jmonitor_getdisplayrect_forpoint(1, e.getMouseDownScreenX(), e.getMouseDownScreenY(), &area);
  // Insets the display by 10 on each side. On one of 1920 by 1080 at the origin, x may run from 10
  // to 1909; beyond that the pointer is put back at 960, 540.
  const long left = long(area.x) + 10, top = long(area.y) + 10;
  const long width = juce::jmax(0L, long(area.width) - 20),
             height = juce::jmax(0L, long(area.height) - 20);
  if (now.x < left || now.y < top || now.x >= left + width || now.y >= top + height) {
    const long cx = left + width / 2, cy = top + height / 2;
    jmouse_setposition_global(cx, cy);
    // The jump must not count as movement, so the next distance is measured from the centre.
    g_boxcomp_lastorigin = juce::Point<int>(int(cx), int(cy));
  }
}

void BoxComponent::mouseUp(const juce::MouseEvent& e) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, this);
  boxcomponent_assert_main_thread("mouseUp");
  const BoxComponentSyms& k = boxcomponent_syms();
  juce::Component::SafePointer<BoxComponent> self(this);
  if (juce::Component* child = impl_->mouseDownChild) {
    // The child gets its release before anything is undone, while it still has its click settings.
    child->mouseUp(e.getEventRelativeTo(child));
    if (!self) return;
    void* target = nullptr;
    long keep = 0;
    if (method m = impl_->find(box_, k.continuousfocus, &target))
      keep = zub::invoke<long>(m, target);
    if (!self) return;
    // A nonzero answer keeps the child in use after the release; focusOfChildComponentChanged ends
    // it later, when the focus leaves the box. Otherwise the interaction is undone here: the host
    // forgets the box and the contained component ignores clicks again in an unlocked view.
    if (!keep) {
      impl_->mouseDownChild = nullptr;
      host_.setUnlockedInteraction(false);
      host_.setCurrentUseBox(nullptr);
      if (!host_.isLocked() && contained_) contained_->setInterceptsMouseClicks(false, false);
      setMouseCursor(impl_->savedCursor);
      host_.mouseUp(e, this);
      return;
    }
  }
  if (!host_.mouseUp(e, this)) {
    // The object will not get a mouseup, which would have ended the gesture begun at its
    // mousedown, so it is ended here.
    if (self && usergesture_isopen(1)) usergesture_end();
    return;
  }
  if (!self || !impl_->mouseDownDelivered) return;
  if (!box_->b_mousedragdelta) {
    sendMouseMessage(e, k.mouseup);
  } else {
    // The drag moved a hidden pointer far from the box. It is put back where the press began, the
    // cursor is shown again, and the release is reported at that same place.
    const juce::Point<int> down = e.getMouseDownScreenPosition();
    jmouse_setposition_global(down.x, down.y);
    setMouseCursor(impl_->savedCursor);
    sendMouseMessage(e.withNewPosition(e.mouseDownPosition), k.mouseup);
  }
  if (self) impl_->mouseDownDelivered = false;
}

void BoxComponent::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, this);
  boxcomponent_assert_main_thread("mouseWheelMove");
  const BoxComponentSyms& k = boxcomponent_syms();
  juce::Component::SafePointer<BoxComponent> self(this);
  const bool taken = host_.mouseWheelMove(e, wheel, this);
  if (!self) return;
  void* target = nullptr;
  const double dx = wheel.deltaX, dy = wheel.deltaY;
  // When the host lets the wheel through, the object gets it in box coordinates. When it does not,
  // an unlocked box that wants interaction may still take it through mousewheeldirect.
  if (taken) {
    if (method m = impl_->find(box_, k.mousewheel, &target)) {
      double cx = 0, cy = 0;
      if (ZoomController* z = getZoomController())
        z->componentPositionToCanvas(this, e.x, e.y, &cx, &cy);
      const t_rect r = boxcomp_rect(box_, host_);
      zub::invoke<void*>(m, target, host_.getView(), cx - r.x, cy - r.y,
                         zub_modifiers_from_juce_modifier_keys(e.mods, 0), dx, dy);
      return;
    }
  } else if (!host_.isLocked() && !host_.isConnecting() &&
             sendMouseMessage(e, k.wantsunlockedinteraction) && self) {
    if (method m = impl_->find(box_, k.mousewheeldirect, &target)) {
      // The object gets the address of the toolkit's own event, which is good only during this
      // call.
      zub::invoke<void*>(m, target, host_.getView(), &e, dx, dy);
      return;
    }
  }
  // Nobody took the wheel; the toolkit's default passes it on to the parent component.
  if (self) juce::Component::mouseWheelMove(e, wheel);
}

juce::MouseCursor BoxComponent::getMouseCursor() {
  // An unlocked box shows the plain arrow, whatever cursor the object has set, unless the user is
  // working inside it.
  if (!host_.isLocked() && !host_.getUnlockedInteraction()) return juce::MouseCursor::NormalCursor;
  return juce::Component::getMouseCursor();
}

bool BoxComponent::hitTest(int x, int y) {
  // The special mode skips the toolkit's own test, so a box that ignores clicks can still be
  // found; the box's own hit test below decides in either mode.
  if (!g_boxcomp_specialhittest && !juce::Component::hitTest(x, y)) return false;
  ZoomController* z = getZoomController();
  if (!z) return false;
  double cx = 0, cy = 0;
  z->componentPositionToCanvas(this, x, y, &cx, &cy);
  const long option = (zub::hook(&AppServices::modifiers_now)() & 2048) ? 8 : 0;
  long result = 0, index = 0;
  // Takes canvas coordinates as they are, unlike the messages, which are relative to the box. Any
  // part that is hit counts, inlets and outlets included.
  jbox_hittest(box_, reinterpret_cast<object*>(host_.getView()), cx, cy, option, &result, &index);
  return result != JBOX_HITNOTHING;
}

void BoxComponent::setSpecialHitTestMode(bool on) {
  g_boxcomp_specialhittest = on;
}

// ---- Keys and focus ----

bool BoxComponent::keyPressed(const juce::KeyPress& key) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::keyboard, this);
  boxcomponent_assert_main_thread("keyPressed");
  juce::Component::SafePointer<BoxComponent> self(this);
  if (!host_.keyPressed(key, this) || !self) return false;
  // A held key repeats its press; it is stored once, so that it gets one release.
  if (!g_boxcomp_keysdown.contains(key)) g_boxcomp_keysdown.add(key);
  if (host_.sendKeyMessageToObject(key, this, false)) return true;
  // Escape that the object does not use gives the focus back to the host's component, which takes
  // the user out of the box.
  if (self && key == juce::KeyPress::escapeKey)
    if (juce::Component* c = host_.getHostComponent()) c->grabKeyboardFocus();
  return false;
}

bool BoxComponent::keyStateChanged(bool) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::keyboard, this);
  boxcomponent_assert_main_thread("keyStateChanged");
  juce::Component::SafePointer<BoxComponent> self(this);
  // Walks backwards, as entries are removed on the way. Sending a release can run code that
  // shortens the list further, so the index is checked again, and the key is copied and removed
  // before it is sent.
  for (int i = g_boxcomp_keysdown.size(); --i >= 0;) {
    if (i >= g_boxcomp_keysdown.size()) continue;
    const juce::KeyPress key = g_boxcomp_keysdown.getReference(i);
    if (key.isCurrentlyDown()) continue;
    g_boxcomp_keysdown.remove(i);
    host_.sendKeyMessageToObject(key, this, true);
    if (!self) return false;
  }
  return false;
}

void BoxComponent::focusGained(FocusChangeType) {
  // The object is told of the focus in focusOfChildComponentChanged, which the toolkit calls for
  // this component and its children alike.
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::window, this);
}

void BoxComponent::focusLost(FocusChangeType) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::window, this);
  boxcomponent_assert_main_thread("focusLost");
  juce::Component::SafePointer<BoxComponent> self(this);
  // Later releases would go to whoever has the focus, so the keys still held are released now, the
  // latest first. Each is removed before it is sent, which lets the loop end even if the list
  // changes meanwhile.
  while (!g_boxcomp_keysdown.isEmpty()) {
    const juce::KeyPress key = g_boxcomp_keysdown.getLast();
    g_boxcomp_keysdown.removeLast();
    host_.sendKeyMessageToObject(key, this, true);
    if (!self) return;
  }
}

void BoxComponent::focusOfChildComponentChanged(FocusChangeType cause) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::window, this);
  boxcomponent_assert_main_thread("focusOfChildComponentChanged");
  juce::Component::SafePointer<BoxComponent> self(this);
  const BoxComponentSyms& k = boxcomponent_syms();
  // True when the focus is on the box or on one of its children, so a move between its children
  // does not count as losing it.
  if (hasKeyboardFocus(true)) {
    if (host_.focusGained(cause, this) && self) {
      void* target = nullptr;
      if (method m = impl_->find(box_, k.focusgained, &target))
        zub::invoke<void*>(m, target, host_.getView());
      // Remembered only when the host agreed, so that focuslost goes only to an object whose focus
      // was accepted before.
      if (self) impl_->hasFocus = true;
    } else if (self) {
      repaint();
    }
    return;
  }
  // Ends an interaction that mouseUp kept alive for continuous focus, with the same steps as
  // there.
  if (impl_->mouseDownChild) {
    if (!host_.isLocked() && contained_) contained_->setInterceptsMouseClicks(false, false);
    impl_->mouseDownChild = nullptr;
    host_.setUnlockedInteraction(false);
    host_.setCurrentUseBox(nullptr);
  }
  if (!self) return;
  repaint();
  if (impl_->hasFocus) {
    // Cleared before the message, so that a focus change caused by the object does not send
    // focuslost twice.
    impl_->hasFocus = false;
    void* target = nullptr;
    if (method m = impl_->find(box_, k.focuslost, &target))
      zub::invoke<void*>(m, target, host_.getView());
  }
}

void BoxComponent::notify_canhilite(bool locked) {
  // While editing, every box can take the focus; in a locked view only those that ask for it, so a
  // click on the others leaves the focus where it is.
  const bool wants = !locked || box_->b_canhilite;
  setWantsKeyboardFocus(wants);
  setMouseClickGrabsKeyboardFocus(wants);
}

// ---- Tooltips ----

juce::String BoxComponent::getTooltip() {
  // An empty text means no tooltip; this is the answer in unlocked views and for boxes that turned
  // their hint off.
  if (!host_.isLocked() || object_attr_getlong(box_, boxcomponent_syms().hint_disabled) != 0)
    return {};
  const char* hint = jbox_get_hintstring(box_);
  return hint ? juce::String::fromUTF8(hint) : juce::String();
}

int BoxComponent::getDelayBeforeTipAppears() {
  void* target = nullptr;
  int32_t ms = 0;
  if (method m = impl_->find(box_, boxcomponent_syms().gethintdelay, &target)) {
    // The object writes its delay through the pointer. One that has the method but writes nothing
    // leaves 0, the same as one without it.
    zub::invoke<void*>(m, target, &ms);
    return int(ms);
  }
  return 0;
}

void BoxComponent::setTooltipBounds(juce::Rectangle<int>& bounds) {
  const juce::Rectangle<int> me = getScreenBounds();
  // Centres the tip under the box, half its own height below. A box from 100 to 160 with its
  // bottom at 80 and a tip of 40 by 20 gives 110, 90.
  bounds.setPosition(me.getCentreX() - bounds.getWidth() / 2,
                     me.getBottom() + bounds.getHeight() / 2);
}

// ---- Drag and drop ----

object* BoxComponent::getDragReceiver() {
  return reinterpret_cast<object*>(box_);
}
void* BoxComponent::getDragReference() {
  return host_.getView();
}

void BoxComponent::itemDropped(const SourceDetails& details) {
  // Names this component as the recipient before the base class handles the drop.
  setRecipientComponent(this);
  DragRecipient::itemDropped(details);
}

// ---- Contained component and progress ----

void BoxComponent::setContainedComponent(juce::Component* c) {
  boxcomponent_assert_main_thread("setContainedComponent");
  // Takes ownership of c. Setting the same component again must stop here, or it would be deleted
  // below and then used. A null c just removes the old one.
  if (contained_ == c) return;
  if (contained_) {
    removeChildComponent(contained_);
    delete contained_;
    contained_ = nullptr;
  }
  if (!c) return;
  contained_ = c;
  // The component's own click settings are read before they are switched off below; read later,
  // they would always say "off" in an unlocked view, and locking could not bring them back.
  c->getInterceptsMouseClicks(impl_->containedInterceptsClicks,
                              impl_->containedInterceptsChildClicks);
  addAndMakeVisible(c);
  if (!host_.isLocked()) c->setInterceptsMouseClicks(false, false);
  resized();
  // The box itself has not moved, but the new component has to get its place, so the object is
  // told as if it had.
  if (impl_->movementWatcher) impl_->movementWatcher->componentMovedOrResized(true, true);
}

void BoxComponent::startProgress(double* value) {
  // The bar reads *value for as long as it is shown, so the caller must keep it alive until
  // stopProgress. A second start while a bar is shown is ignored.
  if (impl_->progressBar || !value) return;
  auto* bar = new juce::ProgressBar(*value);
  bar->setPercentageDisplay(false);
  // Starts as white, the background assumed if the box has no bgcolor to give.
  t_jrgba bg{1, 1, 1, 1};
  object_attr_getcolor(box_, boxcomponent_syms().bgcolor, &bg);
  const t_jrgba fg = jgraphics_jrgba_contrasting(&bg, 1.0);
  bar->setColour(juce::ProgressBar::backgroundColourId, juce::Colours::white.withAlpha(0.0f));
  bar->setColour(juce::ProgressBar::foregroundColourId,
                 juce::Colour::fromFloatRGBA(float(fg.red), float(fg.green), float(fg.blue), 0.5f));
  impl_->progressBar = bar;
  addAndMakeVisible(bar);
  resized();
}

void BoxComponent::stopProgress() {
  if (!impl_->progressBar) return;
  removeChildComponent(impl_->progressBar);
  delete impl_->progressBar;
  impl_->progressBar = nullptr;
}

void BoxComponent::setHilitedInletOutlet(long index, bool isOutlet) {
  long& slot = isOutlet ? hilitedOutlet_ : hilitedInlet_;
  // All negative indexes mean "none" and are stored as -1, so going from -5 to -1 is no change and
  // draws nothing.
  const long value = index < 0 ? -1 : index;
  if (slot == value) return;
  slot = value;
  // The marks are drawn into the frame layer.
  invalidateFrame();
  repaint();
}

void BoxComponent::setMouseOverBox(bool over) {
  // Entering twice without leaving costs no redraw, since the frame layer is thrown away only on a
  // change.
  if (mouseOverBox_ == over) return;
  mouseOverBox_ = over;
  invalidateFrame();
  repaint();
}

// ---- Model notices ----

void BoxComponent::notify_locked(bool locked) {
  boxcomponent_assert_main_thread("notify_locked");
  notify_canhilite(locked);
  invalidateFrame();
  void* target = nullptr;
  if (method m = impl_->find(box_, boxcomponent_syms().notify_locked, &target)) {
    // The object may answer by deleting the view's components, this one among them.
    juce::Component::SafePointer<BoxComponent> self(this);
    zub::invoke<void*>(m, target, host_.getView());
    if (!self) return;
  }
  // Done after the object has heard the message, so that a contained component it sets or replaces
  // there gets the right state too. Locked restores the component's own click settings; unlocked
  // lets clicks fall through to the box.
  if (contained_) {
    if (locked)
      contained_->setInterceptsMouseClicks(impl_->containedInterceptsClicks,
                                           impl_->containedInterceptsChildClicks);
    else
      contained_->setInterceptsMouseClicks(false, false);
  }
  if (impl_->textfield && !doesDisplayPatcherView()) impl_->textfield->updateMouseInterception();
}

void BoxComponent::notify_presentation() {
  boxcomponent_assert_main_thread("notify_presentation");
  void* target = nullptr;
  if (method m = impl_->find(box_, boxcomponent_syms().notify_presentation, &target)) {
    juce::Component::SafePointer<BoxComponent> self(this);
    zub::invoke<void*>(m, target, host_.getView());
    if (!self) return;
  }
  // Which boxes are shown differs between the two modes, so visibility is asked anew; the object
  // has already heard of the change at this point.
  setVisible(!host_.isHiddenForView(box_));
  invalidateFrame();
  repaint();
}

// These notices share one answer: the text field, if there is one, is told that something changed
// and is not told what.
#define ZUB_BOXCOMP_TEXTNOTICE(name)                            \
  void BoxComponent::notify_##name() {                          \
    if (impl_->textfield) impl_->textfield->somethingChanged(); \
  }
ZUB_BOXCOMP_TEXTNOTICE(textchanged)
ZUB_BOXCOMP_TEXTNOTICE(textcolor)
ZUB_BOXCOMP_TEXTNOTICE(readonly)
ZUB_BOXCOMP_TEXTNOTICE(wordwrap)
ZUB_BOXCOMP_TEXTNOTICE(useellipsis)
ZUB_BOXCOMP_TEXTNOTICE(autoscroll)
ZUB_BOXCOMP_TEXTNOTICE(wantsreturn)
ZUB_BOXCOMP_TEXTNOTICE(wantstab)
#undef ZUB_BOXCOMP_TEXTNOTICE

void BoxComponent::notify_textmargins() {
  // Margins change where the text field lies in the box, so its bounds are worked out again.
  if (impl_->textfield) impl_->textfield->updateComponentBounds();
}

void BoxComponent::notify_editonclick() {
  // Whether a click starts editing decides whether the text field takes clicks at all, so just
  // that is brought up to date.
  if (impl_->textfield) impl_->textfield->updateMouseInterception();
}

// ---- Layers ----

t_boxlayer* BoxComponent::getLayer(symbol* name, bool create) {
  return impl_->layers.getLayer(name, create);
}
long BoxComponent::removeLayer(symbol* name) {
  return impl_->layers.removeLayer(name);
}
long BoxComponent::invalidateLayer(symbol* name) {
  return impl_->layers.invalidateLayer(name);
}
void BoxComponent::invalidateAllLayers() {
  impl_->layers.invalidateAllLayers();
}
BoxLayerTable& BoxComponent::layers() {
  // The table belongs to impl_, so the reference is good only as long as the component lives.
  return impl_->layers;
}

}  // namespace zub::ui
