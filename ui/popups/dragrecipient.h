// The program's drop-target base: a toolkit component that takes drops (the patcher component,
// box components, data views) derives from DragRecipient and names the object that receives the
// drag messages and the reference value passed with each of them. Drags made inside the program
// and files dragged in from the system both become messages to that object (ui/popups/
// droptarget.h); a timer repeats the move message twice a second while a drag rests unaccepted.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "kernel/runtime/types.h"
#include "ui/popups/droptarget.h"

namespace zub::ui {

class DragRecipient : public juce::DragAndDropTarget,
                      public juce::FileDragAndDropTarget,
                      public juce::Timer,
                      private DropTargetHost {
 public:
  explicit DragRecipient(juce::Component* recipient = nullptr);
  ~DragRecipient() override;

  // The object that receives the messages (none: the target takes no drags), and the value
  // passed with every message; both asked for when a drag needs them.
  virtual object* getDragReceiver() { return nullptr; }
  virtual void* getDragReference() { return nullptr; }
  // The component whose coordinates the drag positions use.
  virtual void setRecipientComponent(juce::Component* c) { recipient_ = c; }
  juce::Component* getRecipientComponent() const { return recipient_; }
  // Where the dragged image sits relative to the pointer, for targets that draw it themselves.
  virtual juce::Point<int> itemGetDragImageOffset(const SourceDetails&) { return {}; }

  bool isInterestedInDragSource(const SourceDetails& details) override;
  void itemDragEnter(const SourceDetails& details) override;
  void itemDragMove(const SourceDetails& details) override;
  void itemDragExit(const SourceDetails& details) override;
  void itemDropped(const SourceDetails& details) override;

  bool isInterestedInFileDrag(const juce::StringArray& files) override;
  void fileDragEnter(const juce::StringArray& files, int x, int y) override;
  void fileDragMove(const juce::StringArray& files, int x, int y) override;
  void fileDragExit(const juce::StringArray& files) override;
  void filesDropped(const juce::StringArray& files, int x, int y) override;

  void timerCallback() override;

 private:
  object* dragReceiver() override { return getDragReceiver(); }
  void* dragReference() override { return getDragReference(); }
  void startHoverTimer(int ms) override { startTimer(ms); }
  void stopHoverTimer() override { stopTimer(); }
  bool recipientToScreen(int x, int y, int* sx, int* sy) override;
  void pointerInRecipient(int* x, int* y) override;

  juce::Component* recipient_;
  DropTargetCore core_;
};

// The descriptions of drags that come from outside the program as a colour or as a URL text:
// the drag records they name carry one colour item or one URL item.
juce::String translateColourIntoDragDescription(juce::Colour colour);
juce::String translateURLIntoDragDescription(const juce::String& url);

// The paths of a toolkit file list, as UTF-8.
std::vector<std::string> utf8_paths(const juce::StringArray& files);

}  // namespace zub::ui
