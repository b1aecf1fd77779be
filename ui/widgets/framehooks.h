// Window hooks the toolkit lacks on Linux.
//
// JuceFrameView: an Alt+click on the title bar the toolkit draws itself (there is no native
// frame view to subclass on X11) sends the window's owner "altTitleClick:y:" with the click's
// position in the window, when the owner answers it. Other presses are left alone.
//
// PopupAwareMenuBarComponent: the menu bar of a document window. A press on it while one of the
// toolkit's popup menus is open only closes that popup: the bar's menu does not open as well.
//
// AudioEditorWindowListener: what a plug-in editor window (AudioEditorWindow) tells its owner
// about activation and closing.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

struct object;

namespace zub::ui {

class AudioEditorWindowListener {
 public:
  virtual ~AudioEditorWindowListener() = default;
  virtual void windowBecomingActive() = 0;
  virtual void windowBecomingInactive() {}
  virtual void windowClosing() = 0;
};

// The window of a hosted plug-in's editor: it tells its listener (not owned) when it becomes
// the active window, stops being it, and when its close button is pressed; after closing it
// forgets the listener.
class AudioEditorWindow : public juce::DocumentWindow {
 public:
  explicit AudioEditorWindow(const juce::String& title);
  ~AudioEditorWindow() override;

  void setWindowListener(AudioEditorWindowListener* listener) { listener_ = listener; }
  AudioEditorWindowListener* getWindowListener() const { return listener_; }

  void activeWindowStatusChanged() override;
  void closeButtonPressed() override;

 private:
  AudioEditorWindowListener* listener_ = nullptr;
};

class JuceFrameView : private juce::MouseListener {
 public:
  JuceFrameView(juce::DocumentWindow& window, ::object* windowOwner);
  ~JuceFrameView() override;
  JuceFrameView(const JuceFrameView&) = delete;
  JuceFrameView& operator=(const JuceFrameView&) = delete;

  ::object* windowOwner() const { return owner_; }

 private:
  void mouseDown(const juce::MouseEvent& e) override;

  juce::Component::SafePointer<juce::DocumentWindow> window_;
  ::object* owner_;
};

class PopupAwareMenuBarComponent : public juce::MenuBarComponent {
 public:
  explicit PopupAwareMenuBarComponent(juce::MenuBarModel* model) : MenuBarComponent(model) {}
  void mouseDown(const juce::MouseEvent& e) override;

 private:
  juce::Component::SafePointer<juce::Component> ownMenu_;  // the menu window the bar opened last
};

}  // namespace zub::ui
