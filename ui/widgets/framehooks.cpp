#include "ui/widgets/framehooks.h"

#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace zub::ui {

using namespace juce;

namespace {

// The front-most of the toolkit's popup menu windows on the desktop, or null.
Component* framehooks_front_menu() {
  Desktop& desktop = Desktop::getInstance();
  for (int i = desktop.getNumComponents(); --i >= 0;)
    if (Component* c = desktop.getComponent(i); c->getName() == "menu") return c;
  return nullptr;
}

}  // namespace

AudioEditorWindow::AudioEditorWindow(const String& title)
    : DocumentWindow(title, Colours::white, DocumentWindow::closeButton, false) {}

AudioEditorWindow::~AudioEditorWindow() = default;

void AudioEditorWindow::activeWindowStatusChanged() {
  DocumentWindow::activeWindowStatusChanged();
  if (!listener_) return;
  if (isActiveWindow())
    listener_->windowBecomingActive();
  else
    listener_->windowBecomingInactive();
}

void AudioEditorWindow::closeButtonPressed() {
  AudioEditorWindowListener* listener = listener_;
  listener_ = nullptr;
  if (listener) listener->windowClosing();
}

JuceFrameView::JuceFrameView(DocumentWindow& window, ::object* windowOwner)
    : window_(&window), owner_(windowOwner) {
  window.addMouseListener(this, false);
}

JuceFrameView::~JuceFrameView() {
  if (auto* w = window_.getComponent()) w->removeMouseListener(this);
}

void JuceFrameView::mouseDown(const MouseEvent& e) {
  DocumentWindow* w = window_.getComponent();
  if (!w || e.eventComponent != w || !e.mods.isAltDown() || w->isUsingNativeTitleBar()) return;
  const Point<int> at = e.getEventRelativeTo(w).getPosition();
  if (!w->getTitleBarArea().contains(at)) return;
  static symbol* const selector = gensym("altTitleClick:y:");
  if (!owner_ || !zub::object_valid(owner_) || !zgetfn(owner_, selector)) return;
  atom xy[2] = {zub::float_atom(double(at.x)), zub::float_atom(double(at.y))};
  object_method_typed(owner_, selector, 2, xy, nullptr);
}

void PopupAwareMenuBarComponent::mouseDown(const MouseEvent& e) {
  // A popup menu of someone else's that was open when the press came has just been told to
  // close (the toolkit closes a modal popup on a press outside it, then lets the press through;
  // the closed window stays on the desktop until its deletion): this press is spent on closing
  // it. The bar's own menu is the bar's business.
  Component* open = framehooks_front_menu();
  if (open && open != ownMenu_.getComponent()) {
    PopupMenu::dismissAllActiveMenus();
    return;
  }
  MenuBarComponent::mouseDown(e);
  if (Component* now = framehooks_front_menu(); now && now != open) ownMenu_ = now;
}

}  // namespace zub::ui
