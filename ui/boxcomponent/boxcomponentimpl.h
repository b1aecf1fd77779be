// The private state of a box component, shared by its event code (boxcomponent.cpp) and its
// painting (boxpaint.cpp).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <string>

#include "graphics/types.h"
#include "kernel/runtime/types.h"
#include "ui/boxcomponent/boxcomponent.h"
#include "ui/boxcomponent/boxlayer.h"

struct t_jpath;

namespace zub::ui {

class TextfieldComponent;

// The symbols the component sends and reads, made once.
struct BoxComponentSyms {
  symbol* framelayer;
  symbol* bglayer;
  symbol* paint;
  symbol* paintoverchildren;
  symbol* gethintdelay;
  symbol* boxmousemove;
  symbol* boxmouseenter;
  symbol* boxmouseleave;
  symbol* wantsunlockedinteraction;
  symbol* cornersize;
  symbol* mousedown;
  symbol* mousedrag;
  symbol* mouseup;
  symbol* mousedoubleclick;
  symbol* mouseenter;
  symbol* mousemove;
  symbol* mouseleave;
  symbol* mousewheel;
  symbol* mousewheeldirect;
  symbol* mousedragdelta;
  symbol* boxcontextmenu;
  symbol* continuousfocus;
  symbol* focusgained;
  symbol* focuslost;
  symbol* boxscreenrectchanged;
  symbol* boxvisibilitychanged;
  symbol* notify_locked;
  symbol* notify_presentation;
  symbol* freepatcherview;
  symbol* selection_aware;
  symbol* hint_disabled;
  symbol* annotation_name;
  symbol* invisible;
  symbol* description;
  symbol* fixwidth;
  symbol* patching_rect;
  symbol* presentation_rect;
  symbol* newobj;
  symbol* comment;
  symbol* message;
  symbol* jbogus;
  symbol* gettextptr;
  symbol* visible;
  symbol* bgcolor;
  symbol* editwhenunlocked;
};
const BoxComponentSyms& boxcomponent_syms();

// Stops the program when a box component is used off the main thread: its state and the
// toolkit's are the main thread's alone.
void boxcomponent_assert_main_thread(const char* where);

// zgetfn for a valid object (a box or a box's object), answered from a memo for objects that
// dispatch through their class's own message list: the box components ask the same few
// optional methods of every box they make and free, and most classes lack most of them.
method boxcomponent_getfn(void* x, symbol* s);

// The method of the box's object for the message (following a decorator delegate) and the
// object to call it on; null when there is none. `decorated`, when given, keeps whether the
// box answers "decorator" (-1: not known yet) for the next look-ups.
method boxcomponent_method(t_jbox* box, symbol* message, void** target,
                           int8_t* decorated = nullptr);

// The longest start of the text that fits in `limit` bytes and ends on a whole UTF-8
// character (a byte count).
size_t utf8_prefix_length(const char* text, size_t limit);

// The class name a box's reference digest is looked up by: its object's class name, or for an
// object box (or one of an unknown class) the first word of its text, at most 255 bytes.
std::string boxcomponent_classword(t_jbox* box);

struct BoxComponent::Impl {
  class MouseListener;
  class MovementWatcher;

  std::unique_ptr<MovementWatcher> movementWatcher;
  TextfieldComponent* textfield = nullptr;  // child
  bool containedInterceptsClicks = true;
  bool containedInterceptsChildClicks = true;
  juce::Component::SafePointer<juce::Component> mouseDownChild;
  juce::MouseCursor savedCursor;
  bool hasFocus = false;
  bool mouseDownDelivered = false;
  bool annotationShown = false;
  BoxLayerTable layers;
  // Keys of the cached background and frame layers.
  bool bgCached = false;
  float bgCorner = 0;
  t_jrgba bgColor{};
  bool frameCached = false;
  float frameCorner = 0;
  float frameWidth = 0;
  t_jrgba frameColor{};
  juce::ProgressBar* progressBar = nullptr;  // child
  // The cached selection outline and what it was made for.
  t_jpath* selectionPath = nullptr;
  double selInset = 0, selCorner = 0, selWidth = 0, selHeight = 0;
  // Whether the box answers "decorator" (-1 until asked): a box's class does not change.
  int8_t decorated = -1;

  ::method find(t_jbox* box, symbol* message, void** target) {
    return boxcomponent_method(box, message, target, &decorated);
  }
};

}  // namespace zub::ui
