// The owner of document windows in tests: what a patcher view offers a window object (a content
// component, a title, a dirty flag, a file, a patcher, the content's rectangle) and a record of
// every decision it is asked for ("okclose", "close", "saveto ...", "recreate_invis" ...). Its
// "close" frees its window object, as a view does when its window closes.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/runtime/types.h"
#include "ui/windows/jwind.h"

namespace zub::test {

struct t_windowowner {
  object ob;
  void* obex;
  double windowrect[4];
  double rect[4];
  symbol* title;
  symbol* filepath;
  symbol* filename;
  object* patcher;
  char dirty;
  char visible;
  char listwindow;
  int16_t okclose_code;  // what "okclose" answers
  long saveto_answer;    // what "saveto" answers (0: saved)
  t_jwind* wind;
  juce::Component* content;  // owned
  std::vector<std::string>* heard;
};

// A new owner (title, content rectangle) with its window object made; the window is hidden
// until "vis".
t_windowowner* windowowner_new(const char* title, double x = 0, double y = 0, double w = 240,
                               double h = 160);
// Frees the window object (when the owner still has one), then the owner.
void windowowner_free(t_windowowner* o);
// How many times it heard exactly this.
int heard_count(const t_windowowner* o, const std::string& what);

}  // namespace zub::test
