// An item of a patcher toolbar: a toolkit toolbar button that shows a command's or a menu's
// icon, or hosts a control (an object of the class the control definition names, which gives
// its own toolkit component through "createcomponent"). Its hover text is a caption bubble.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "kernel/runtime/types.h"
#include "ui/toolbars/caption.h"
#include "ui/toolbars/toolbarservices.h"

struct t_jtoolbaritem;
struct t_patcherview;

namespace zub::ui {

class PatcherToolbarComponent;

class PatcherToolbarItemComponent : public juce::ToolbarItemComponent,
                                    public ToolbarCaptionContainer,
                                    private juce::Timer {
 public:
  PatcherToolbarItemComponent(PatcherToolbarComponent& toolbar, int id, t_jtoolbaritem* item);
  ~PatcherToolbarItemComponent() override;

  t_jtoolbaritem* getToolbarItem() const { return item_; }
  const ToolbarItemInfo& getInfo() const { return info_; }
  bool isToggle() const { return toggle_; }
  bool hasIcon() const { return icon_ != nullptr; }
  juce::Component* getControlComponent() const { return controlComponent_.get(); }
  object* getControlObject() const { return controlObject_; }

  // Sets the toggle state without telling anyone.
  void setState(long state);
  // The caption: a command's (down caption while on) or a menu's, falling back to the label,
  // with the key of an object-insert entry; a control's label; else empty.
  juce::String getCaption();
  bool hasCaption() { return item_ && getCaption().isNotEmpty(); }
  // While a caption is shown: its text again (the view's caption owner may answer first).
  void updateCaption();
  void showCaption();

  bool getToolbarItemSizes(int thickness, bool vertical, int& preferred, int& minimum,
                           int& maximum) override;
  void paintButtonArea(juce::Graphics& g, int width, int height, bool over, bool down) override;
  void contentAreaChanged(const juce::Rectangle<int>&) override {}
  juce::String getTooltip() override { return {}; }
  void clicked() override;
  // The item's menu over (or, for the top toolbar, under) the item.
  void popupMenu();
  bool isMenuShowing() const { return menuShowing_; }
  // Press and hold: a press on an item whose menu opens on holding starts a 600 ms wait; its
  // end (the timer's tick, or a test's call) sends the click as a menu click and shows the menu.
  static constexpr int kHoldMs = 600;
  bool isHoldPending() const { return holdPending_; }
  void holdTick();
  void mouseDown(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;
  // Items whose command can be dragged out start a drag of the toolbar item (a drag record
  // with the item as its source) with a 24-pixel picture of the item.
  void mouseDrag(const juce::MouseEvent& e) override;
  // The picture dragged: the item drawn into 24 by 24 over the toolbar's grey, alphas at 0.9.
  juce::Image dragImage();
  void mouseEnter(const juce::MouseEvent& e) override;
  void mouseExit(const juce::MouseEvent& e) override;
  void visibilityChanged() override;
  void enablementChanged() override;
  void resized() override;

  // The square of the icon, centred in the size (the component's when 0).
  juce::Rectangle<float> getContentCenterArea(int width = 0, int height = 0) const;

 private:
  void timerCallback() override { holdTick(); }
  object* windowOfView();
  std::unique_ptr<juce::Drawable> loadIcon(const std::string& name);
  juce::Colour transformColour(bool on);

  PatcherToolbarComponent& toolbar_;
  t_jtoolbaritem* item_;
  ToolbarItemInfo info_;
  std::unique_ptr<juce::Drawable> icon_, downIcon_;
  bool toggle_ = false;
  float iconSize_ = 16.0f;
  bool holdPending_ = false, holdFired_ = false, menuShowing_ = false;
  std::unique_ptr<juce::GlowEffect> glow_;
  object* controlObject_ = nullptr;
  std::unique_ptr<juce::Component> controlComponent_;
};

}  // namespace zub::ui
