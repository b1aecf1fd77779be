// Patcher documents from outside built into a window's chrome (no desktop): the document's tab
// records (subpatchers shown on tabs, "showrootpatcherontab") become the tabs of its view, and
// its toolbar edits ("toolbaradditions", "toolbarexclusions"), pins (the four "...toolbarpinned"
// chars and "toolbars_unpinned_last_save") and "toolbarid" become its four toolbars, over a
// fixed interface of toolbar records. The tabs are rebuilt, the toolbars laid out, pinned,
// slid and asked for their edit menus. Nothing may crash or stay behind.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "app/jmenu.h"
#include "app/toolbardefs.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/records.h"
#include "tests/fuzz/fuzz_json.h"
#include "tests/fuzz/fuzz_view.h"
#include "ui/patcherview/tabs.h"
#include "ui/toolbars/toolbar.h"
#include "ui/toolbars/toolbaritem.h"

namespace {

zub::test::ManualPump* g_chrome_pump = nullptr;

// The names must agree within this text: the group picks toolbars by id, and those pick commands
// by message and controls by id. The record fz_side serves three of the four positions, fz_bottom
// the remaining one.
const char* kChromeFuzzInterface = R"({
  "commands": [
    {"message": "fz_lock", "label": "Lock", "caption": "Lock", "downcaption": "Unlock", "flags": 64},
    {"message": "fz_grid", "label": "Grid"},
    {"message": "fz_snap", "label": "Snap", "flags": 256}
  ],
  "controls": [{"id": "fz_meter", "classname": "fz_no_class", "label": "Meter", "length": 80,
                "minlength": 40}],
  "commandgroups": [{"id": "permanent", "commands": ["fz_lock"]}],
  "toolbars": [
    {"id": "fz_bottom", "commands": ["fz_lock", "-", "fz_grid", " ", "--", ":", "fz_snap", "fz_meter"]},
    {"id": "fz_side", "commands": ["fz_grid", "fz_snap"]}
  ],
  "toolbargroups": [{"id": "fz_editor", "toolbar": "fz_bottom", "toptoolbar": "fz_side",
                     "lefttoolbar": "fz_side", "righttoolbar": "fz_side"}]
})";

// Joins the four bars to the view and to one another. It owns none of them: the view goes with the
// patcher, and the bars belong to the array in the test, which fills the slots one by one.
class ChromeFuzzHost : public zub::ui::PatcherToolbarHost {
 public:
  t_patcherview* getActivePatcherview() override { return view; }
  int getToolbarMode() override { return mode; }
  juce::Rectangle<int> getBoundsForPatcherAndVisibleBars() override { return {0, 0, 300, 200}; }
  zub::ui::PatcherToolbarComponent* getToolbar(int position) override {
    // A slot is null until its bar has been made: while bar 1 is under construction, asking for
    // positions 1 to 3 gives null, the same answer as for -1 or 4.
    return position >= 0 && position < 4 ? toolbars[position] : nullptr;
  }
  t_patcherview* view = nullptr;
  int mode = 2;
  zub::ui::PatcherToolbarComponent* toolbars[4] = {nullptr, nullptr, nullptr, nullptr};
};

void chrome_pump() {
  g_chrome_pump->pump_until_idle(50);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_chrome_pump = fuzz_view_start();
  jmenu_init();
  if (object* d = fuzz_read_dictionary(reinterpret_cast<const uint8_t*>(kChromeFuzzInterface),
                                       std::strlen(kChromeFuzzInterface)))
    jmenu_interface_fromdictionary(reinterpret_cast<dictionary*>(d));
  zub::menus::toolbardefs_wire();
  zub::ui::PatcherToolbarComponent::setAssumeActiveWindow(true);
  zub::ui::PatcherToolbarComponent::setAnimate(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  object* parsed = fuzz_read_dictionary(data, size);
  if (!parsed) return 0;
  t_jpatcher* p = nullptr;
  t_patcherview* v = fuzz_view_open(parsed, &p);
  if (!v) return 0;
  chrome_pump();
  {
    // The tabs, host and bars live in this block so that they are destroyed while the view they
    // use still exists; the patcher is freed only afterwards.
    zub::ui::PatcherTabbedComponent tabs(v);
    tabs.setSize(300, 240);
    tabs.updateTabs();
    tabs.getExtraItems();
    tabs.setSize(40, 240);
    tabs.getExtraItems();
    tabs.updateTabs();

    ChromeFuzzHost host;
    host.view = v;
    // Declared after the host and so destroyed before it, which keeps the host reference given to
    // each bar good for the bar's whole life.
    std::unique_ptr<zub::ui::PatcherToolbarComponent> bars[4];
    for (int i = 0; i < 4; ++i) {
      bars[i] = std::make_unique<zub::ui::PatcherToolbarComponent>(
          host, zub::ui::PatcherToolbarComponent::Position(i));
      host.toolbars[i] = bars[i].get();
      bars[i]->setSize(bars[i]->isVerticalPosition() ? 34 : 300,
                       bars[i]->isVerticalPosition() ? 200 : 34);
      bars[i]->setVisible(true);
    }
    // A second loop, because by now all four slots of the host are filled and a bar that looks up
    // another finds it.
    for (auto& bar : bars) {
      bar->updateToolbar();
      bar->showDynamicToolbar(false);
      bar->hideDynamicToolbar(false);
      bar->isScreenPositionInActivationArea({150, 190});
      // The count is read afresh on each pass, since choosing from the menu may change the items
      // while the loop runs.
      for (int i = 0; i < bar->getNumItems(); ++i) {
        // An item of another class gives null here; the menu is asked for all the same, and only
        // the caption needs a real item.
        auto* item = dynamic_cast<zub::ui::PatcherToolbarItemComponent*>(bar->getItemComponent(i));
        const auto menu = bar->getEditMenu(item);
        if (item) item->getCaption();
        // Only odd positions are tried, so item 0 is never picked and later passes still have
        // something to work on.
        if (menu.removable && (i & 1)) bar->chooseEditMenuItem(menu, 5000);
      }
      const auto menu = bar->getEditMenu(nullptr);
      if (!menu.addable.empty()) bar->chooseEditMenuItem(menu, 1);
    }
    bars[0]->setAllToolbarsPinned(!bars[0]->isPinned());
    // Called directly, because setSize with an unchanged size would not lay the bar out again
    // after the pins were flipped.
    for (auto& bar : bars) bar->resized();
  }
  chrome_pump();
  object_free(p);
  // Anything the free has put off must run before the check that the view is gone.
  chrome_pump();
  if (zub::object_valid(reinterpret_cast<object*>(v))) __builtin_trap();
  return 0;
}
