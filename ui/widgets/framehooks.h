// Window hooks the toolkit lacks on Linux.
//
// JuceFrameView: an Alt+click on the title bar the toolkit draws itself (there is no native
// frame view to subclass on X11) sends the window's owner "altTitleClick:y:" with the click's
// position in the window, when the owner answers it. Other presses are left alone.
//
// PopupAwareMenuBarComponent: the menu bar of a document window. A press on it while one of the
// toolkit's popup menus is open only closes that popup: the bar's menu does not open as well.
//
// AudioEditorWindowListener: what a plug-in editor window tells its owner about activation and
// closing.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

struct object;

namespace juce {

class AudioEditorWindowListener {
 public:
  virtual ~AudioEditorWindowListener() = default;
  virtual void windowBecomingActive() = 0;
  virtual void windowBecomingInactive() {}
  virtual void windowClosing() = 0;
};

class JuceFrameView : private MouseListener {
 public:
  JuceFrameView(DocumentWindow& window, ::object* windowOwner);
  ~JuceFrameView() override;
  JuceFrameView(const JuceFrameView&) = delete;
  JuceFrameView& operator=(const JuceFrameView&) = delete;

  ::object* windowOwner() const { return owner_; }

 private:
  void mouseDown(const MouseEvent& e) override;

  Component::SafePointer<DocumentWindow> window_;
  ::object* owner_;
};

class PopupAwareMenuBarComponent : public MenuBarComponent {
 public:
  explicit PopupAwareMenuBarComponent(MenuBarModel* model) : MenuBarComponent(model) {}
  void mouseDown(const MouseEvent& e) override;

 private:
  Component::SafePointer<Component> ownMenu_;  // the menu window the bar opened last
};

}  // namespace juce
