// What a drop target does with the drags that reach it, apart from the toolkit: it turns every
// event of a drag made inside the program (known by its description text) or of files dragged in
// from outside into messages to its receiving object ("acceptsdrag", "couldacceptdrag",
// "dragenter", "dragmove", "dragexit", "dragdrop", "dragfail"), builds the drag record of
// dropped files, and keeps a hover timer going while a drag rests without being accepted, so
// that the receiver can change its mind without a pointer movement. The toolkit's drop-target
// component (DragRecipient) forwards its events here and supplies the timer and the positions.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/runtime/types.h"

struct t_jdrag;

namespace zub::ui {

// The interval of the hover timer.
inline constexpr int kDragHoverMs = 500;

// The drag record of a set of files dragged in: the one whose key is the digest of the joined
// paths, made (with one owned "filedrag" item per path) when the set is new.
t_jdrag* filedrag_record(const std::vector<std::string>& paths);
// The same without making one: null unless the record holds these files.
t_jdrag* filedrag_find(const std::vector<std::string>& paths);

// What the toolkit side gives the target.
class DropTargetHost {
 public:
  virtual ~DropTargetHost() = default;
  // The object that receives the messages (null: the target takes no drags), and the value
  // passed with every message.
  virtual object* dragReceiver() = 0;
  virtual void* dragReference() = 0;
  // A repeating timer that calls DropTargetCore::hoverTick.
  virtual void startHoverTimer(int ms) = 0;
  virtual void stopHoverTimer() = 0;
  // A point of the recipient component on the screen: false without a component.
  virtual bool recipientToScreen(int x, int y, int* sx, int* sy) = 0;
  // Where the pointer is now, in the recipient component's coordinates.
  virtual void pointerInRecipient(int* x, int* y) = 0;
};

class DropTargetCore {
 public:
  explicit DropTargetCore(DropTargetHost& host) : host_(host) {}

  // Drags made inside the program, by their description text and source component.
  bool isInterestedInDragSource(const char* description, void* source);
  void itemDragEnter(const char* description, void* source, int x, int y);
  void itemDragMove(const char* description, void* source, int x, int y);
  void itemDragExit(const char* description, void* source);
  void itemDropped(const char* description, void* source, int x, int y);

  // Files dragged in from outside.
  bool isInterestedInFileDrag(const std::vector<std::string>& paths);
  void fileDragEnter(const std::vector<std::string>& paths, int x, int y);
  void fileDragMove(const std::vector<std::string>& paths, int x, int y);
  void fileDragExit(const std::vector<std::string>& paths);
  void filesDropped(const std::vector<std::string>& paths, int x, int y);

  // One tick of the hover timer.
  void hoverTick();

  // The receiver while it lives (fetched when first needed and kept).
  object* receiver();

 private:
  t_jdrag* getDrag(const char* description);
  bool accepts(t_jdrag* drag);
  void enter(t_jdrag* drag, void* source, int x, int y);
  void move(t_jdrag* drag, void* source, int x, int y);
  void leave(t_jdrag* drag, void* source);
  void shorten_names(t_jdrag* drag);

  DropTargetHost& host_;
  object* receiver_ = nullptr;
  uint64_t receiver_life_ = 0;
  bool receiver_fetched_ = false;
  void* reference_ = nullptr;
  t_jdrag* hover_drag_ = nullptr;
  void* hover_source_ = nullptr;
};

}  // namespace zub::ui
