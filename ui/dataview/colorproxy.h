// The colour cell's side of its colour well and pop-up: the edit gesture that brackets changes
// with one begin and one end of change, and the proxy object through which the cell hears the
// well and the pop-up ("colorcomponentproxy", a class without boxes).
#pragma once

#include <cstdint>

#include "graphics/services.h"
#include "kernel/runtime/types.h"
#include "ui/dataview/celleditor.h"

namespace zub::dataview {

// One open edit gesture at most: a second begin while open sends nothing, an end without an
// open gesture sends nothing.
class CellGesture {
 public:
  CellGesture(CellHost& host, const CellAddress& cell) : host_(host), cell_(cell) {}
  bool begin() {
    if (open_) return false;
    host_.notifyBeginChange(cell_);
    open_ = true;
    return true;
  }
  void end() {
    if (!open_) return;
    host_.notifyEndChange(cell_);
    open_ = false;
  }
  bool open() const { return open_; }

 private:
  CellHost& host_;
  const CellAddress& cell_;
  bool open_ = false;
};

// What the proxy asks of the colour editor it serves.
class ColorProxyEditor {
 public:
  virtual ~ColorProxyEditor() = default;
  virtual bool notifyBegin() = 0;
  virtual void notifyEnd() = 0;
  virtual void handleGradientColorChange(t_fillspec* spec, bool intransaction) = 0;
  // The pop-up is hiding: the editor clears its pop-up state and repaints.
  virtual void popupHiding() = 0;
  // The pop-up object is being freed: the editor forgets it.
  virtual void forgetPopup() = 0;
  virtual void hidePopup() = 0;
  // The host of the editor's cell (for the click screen).
  virtual CellHost& cellHost() = 0;
};

struct _colorcomponentproxy {
  object ob;
  ColorProxyEditor* editor;  // not owned
  double popupclosed;        // cell clock of the pop-up's last closing, 0 before
  char intransaction;
  char popupgone;
};
typedef _colorcomponentproxy t_colorcomponentproxy;

// Registers the class (once) and makes a proxy for the editor; freed with object_free.
void colorcomponentproxy_initclass();
t_colorcomponentproxy* colorcomponentproxy_new(ColorProxyEditor* editor);

}  // namespace zub::dataview
