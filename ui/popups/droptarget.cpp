/*
 * Drags started inside the program are found by description text and file drags by a digest of
 * their paths; both then go through the same enter, move and leave steps, which message the
 * receiver. The record's action list carries the decision between events: the interest question
 * and a move can rebuild it, and a drop with at least one action sends "dragdrop", otherwise
 * "dragfail". Internal drags fetch the reference value again on each event, while file drags fetch
 * it at the interest question and reuse it afterwards. The receiver is looked up again after a
 * message, because handling one may free it.
 */
#include "ui/popups/droptarget.h"

#include <cstring>

#include "kernel/runtime/linklist.h"
#include "kernel/files/filekinds.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/liveness.h"
#include "kernel/system/strutils.h"
#include "kernel/system/syscrypto.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/utf.h"
#include "ui/popups/dragitems.h"
#include "ui/popups/jclue.h"
#include "ui/popups/jdrag.h"

namespace zub::ui {

namespace {

struct TargetSyms {
  symbol* acceptsdrag = gensym("acceptsdrag");
  symbol* couldacceptdrag = gensym("couldacceptdrag");
  symbol* dragenter = gensym("dragenter");
  symbol* dragmove = gensym("dragmove");
  symbol* dragexit = gensym("dragexit");
  symbol* dragdrop = gensym("dragdrop");
  symbol* dragfail = gensym("dragfail");
  symbol* getname = gensym("getname");
  symbol* setname = gensym("setname");
};
// The names are interned on first use and not at program load, so the symbol table need not exist
// during static initialisation.
const TargetSyms& tsyms() {
  static const TargetSyms s;
  return s;
}

// Widens an integer to a pointer-sized message argument. Going through intptr_t keeps the sign, so
// a position of -3 is still -3 when the receiver casts it back.
void* word(long v) { return reinterpret_cast<void*>(intptr_t(v)); }

// The key of a set of files: the digest of the paths joined with nothing between them.
symbol* files_key(const std::vector<std::string>& paths) {
  // The order of the paths counts: "/a" then "/b" digests "/a/b", while the reverse order digests
  // "/b/a" and gives another key.
  std::string joined;
  size_t size = 0;
  for (const std::string& p : paths) size += p.size();
  joined.reserve(size);
  for (const std::string& p : paths) joined += p;
  char* digest = nullptr;
  // An empty set has nothing to digest: its key is the digest of nothing, fixed here.
  if (joined.empty()) return gensym("d41d8cd98f00b204e9800998ecf8427e");
  // The digest buffer belongs to this function and is released once its symbol exists. A null key
  // makes filedrag_record return null, and filedrag_find matches nothing with it.
  if (md5_hash(joined.data(), long(joined.size()), &digest) != 0 || !digest) return nullptr;
  symbol* key = gensym(digest);
  sysmem_freeptr(digest);
  return key;
}

// A path in canonical precomposed UTF-8.
symbol* conformed(const std::string& path) {
  // Plain ASCII is the same in composed and decomposed form, so it skips the conversion. The
  // unsigned type matters, since a signed char would not compare as 0x80 or above.
  bool ascii = true;
  for (unsigned char c : path)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) return gensym(path.c_str());
  char* out = nullptr;
  long outsize = 0;
  // A nonzero result counts as success here, the reverse of the path calls below. An "e" followed
  // by a combining acute becomes the single character "é"; if the conversion fails, the path is
  // used as it came.
  if (zubstring_conform(path.c_str(), long(path.size()), &out, &outsize) != 0 && out) {
    symbol* s = gensym(out);
    sysmem_freeptr(out);
    return s;
  }
  if (out) sysmem_freeptr(out);
  return gensym(path.c_str());
}

// The item of one dropped file: its folder found, its kind named.
void add_file_item(t_jdrag* drag, symbol* key, symbol* path) {
  int16_t folder = 0;
  char filename[MAX_PATH_CHARS] = {};
  if (path_frompathname(path->name, &folder, filename) != 0 || folder == 0) {
    folder = 0;
    // When the path does not resolve to a folder, the whole path is tried as a file name. One too
    // long for the buffer is not tried, because a cut name would stand for a different file.
    if (std::strlen(path->name) < size_t(MAX_PATH_CHARS)) {
      char name[MAX_PATH_CHARS];
      strncpy_zero(name, path->name, sizeof name);
      int16_t found = 0;
      uint32_t type = 0;
      if (locatefile_extended(name, &found, &type, nullptr, 0) == 0) folder = found;
    }
  }
  // With no file name from the parse, the part after the last slash is taken: "/tmp/a.wav" gives
  // "a.wav". A path without a slash is used whole.
  if (!filename[0]) {
    const char* slash = std::strrchr(path->name, '/');
    strncpy_zero(filename, slash ? slash + 1 : path->name, sizeof filename);
  }
  symbol* kind = nullptr;
  if (filekind_getname(filename, folder, &kind) != 0 || !kind) kind = gensym("file");
  if (t_filedrag* item = filedrag_new(key, path, kind))
    jdrag_additem(drag, reinterpret_cast<object*>(item), 0);
}

}  // namespace

// Items are added only when the key is new, so asking again about the same files reuses the record
// without duplicating its items.
t_jdrag* filedrag_record(const std::vector<std::string>& paths) {
  symbol* key = files_key(paths);
  if (!key) return nullptr;
  long isnew = 0;
  t_jdrag* drag = jdrag_newhash(key, &isnew);
  if (drag && isnew)
    for (const std::string& p : paths) add_file_item(drag, key, conformed(p));
  return drag;
}

// Looks only at the current drag. Keys are interned symbols, so comparing pointers is enough, and
// the digest is worked out again on each call.
t_jdrag* filedrag_find(const std::vector<std::string>& paths) {
  t_jdrag* drag = jdrag_current();
  if (!drag || !drag->d_key) return nullptr;
  return drag->d_key == files_key(paths) ? drag : nullptr;
}

// The address alone cannot identify the receiver, since a later object may occupy the same memory,
// so its generation is kept beside it. A null or invalid answer from the host is not kept, and the
// host is asked again next time.
object* DropTargetCore::receiver() {
  if (receiver_fetched_) {
    // Kept for the target's life; once it has been freed the target takes no more drags.
    return live_objects().is_same(receiver_, receiver_life_) ? receiver_ : nullptr;
  }
  object* r = host_.dragReceiver();
  if (!r || !object_valid(r)) return nullptr;
  receiver_ = r;
  receiver_life_ = live_objects().generation(r);
  receiver_fetched_ = true;
  return r;
}

// Also refreshes reference_, which the messages sent afterwards pass along, so internal events
// must come through here first.
t_jdrag* DropTargetCore::getDrag(const char* description) {
  if (!receiver()) return nullptr;
  reference_ = host_.dragReference();
  return jdrag_fromstring(description);
}

// "couldacceptdrag" is sent only after "acceptsdrag" has refused, and the receiver is fetched
// again in between because the first message may have freed it.
bool DropTargetCore::accepts(t_jdrag* drag) {
  object* r = receiver();
  if (r && object_method(r, tsyms().acceptsdrag, drag, reference_)) return true;
  r = receiver();
  return r && object_method(r, tsyms().couldacceptdrag, drag, reference_);
}

bool DropTargetCore::isInterestedInDragSource(const char* description, void*) {
  t_jdrag* drag = getDrag(description);
  if (!drag) return false;
  if (!zgetfn(receiver(), tsyms().acceptsdrag)) return false;
  // The receiver answers with an empty action list, so actions from an earlier question do not add
  // up. Unlike the file version, nothing is put back after a refusal.
  jdrag_clearactions(drag);
  return accepts(drag);
}

bool DropTargetCore::isInterestedInFileDrag(const std::vector<std::string>& paths) {
  if (!receiver()) return false;
  reference_ = host_.dragReference();
  t_jdrag* drag = filedrag_record(paths);
  if (!drag) return false;
  if (!zgetfn(receiver(), tsyms().acceptsdrag)) return false;
  // A refusal keeps the actions of the last acceptance.
  linklist* kept = drag->d_actions;
  // The old list is set aside, not cleared, so that a refusal can restore it. If an earlier
  // acceptance left two actions and this question is refused, the record still counts two and a
  // drop still goes ahead.
  drag->d_actions = linklist_new();
  const bool interested = accepts(drag);
  if (jdrag_current() != drag) {
    // The receiver started another drag: nothing of this one is left to restore.
    if (kept) object_free(kept);
    return interested;
  }
  if (interested) {
    if (kept) object_free(kept);
  } else {
    linklist* fresh = drag->d_actions;
    drag->d_actions = kept;
    if (fresh) object_free(fresh);
  }
  return interested;
}

void DropTargetCore::enter(t_jdrag* drag, void* source, int x, int y) {
  object* r = receiver();
  if (!r) return;
  object_method(r, tsyms().dragenter, drag, reference_, source, word(x), word(y));
  // No actions means nothing has been accepted yet, so the timer starts and hoverTick repeats the
  // move with this drag and source.
  if (jdrag_actioncount(drag) == 0) {
    hover_drag_ = drag;
    hover_source_ = source;
    host_.startHoverTimer(kDragHoverMs);
  }
}

void DropTargetCore::move(t_jdrag* drag, void* source, int x, int y) {
  object* r = receiver();
  if (!r) return;
  // The receiver sets this through the pointer to ask for a fresh "acceptsdrag". The answer itself
  // is ignored: what counts later is the action list it leaves behind.
  long again = 0;
  object_method(r, tsyms().dragmove, drag, reference_, source, word(x), word(y), &again);
  if (!again) return;
  jdrag_clearactions(drag);
  if ((r = receiver())) object_method(r, tsyms().acceptsdrag, drag, reference_);
}

// A null drag only stops the timer, which lets callers pass a failed lookup straight in.
void DropTargetCore::leave(t_jdrag* drag, void* source) {
  host_.stopHoverTimer();
  if (!drag) return;
  if (object* r = receiver()) object_method(r, tsyms().dragexit, drag, reference_, source);
  jclue_writetext(0, "", "");
}

void DropTargetCore::itemDragEnter(const char* description, void* source, int x, int y) {
  if (t_jdrag* drag = getDrag(description)) enter(drag, source, x, y);
}

void DropTargetCore::itemDragMove(const char* description, void* source, int x, int y) {
  if (t_jdrag* drag = getDrag(description)) move(drag, source, x, y);
}

void DropTargetCore::itemDragExit(const char* description, void* source) {
  host_.stopHoverTimer();
  leave(getDrag(description), source);
}

void DropTargetCore::itemDropped(const char* description, void* source, int x, int y) {
  host_.stopHoverTimer();
  t_jdrag* drag = getDrag(description);
  if (!drag) return;
  object* r = receiver();
  if (!r) return;
  // The drop does not repeat the question; it relies on the actions left by the last one. Without
  // a recipient component, the record's screen position is left as it was.
  if (jdrag_actioncount(drag) > 0) {
    int sx = 0, sy = 0;
    if (host_.recipientToScreen(x, y, &sx, &sy)) {
      drag->d_globalx = sx;
      drag->d_globaly = sy;
    }
    object_method(r, tsyms().dragdrop, drag, reference_, source, word(x), word(y));
  } else {
    object_method(r, tsyms().dragfail, drag, reference_);
  }
}

void DropTargetCore::fileDragEnter(const std::vector<std::string>& paths, int x, int y) {
  if (!receiver()) return;
  if (t_jdrag* drag = filedrag_record(paths)) enter(drag, nullptr, x, y);
}

// Moves use the lookup that makes nothing, so a late move for files that are no longer the current
// drag is dropped and does not create a record.
void DropTargetCore::fileDragMove(const std::vector<std::string>& paths, int x, int y) {
  if (!receiver()) return;
  if (t_jdrag* drag = filedrag_find(paths)) move(drag, nullptr, x, y);
}

void DropTargetCore::fileDragExit(const std::vector<std::string>& paths) {
  leave(filedrag_find(paths), nullptr);
}

// Shortens an object's name to the bare file name when a search for that name leads back to the
// same folder. "/lib/a.wav" becomes "a.wav" if the search finds it in /lib; if another folder's
// a.wav is found first, the full path stays.
void DropTargetCore::shorten_names(t_jdrag* drag) {
  const TargetSyms& k = tsyms();
  const long n = jdrag_itemcount(drag);
  for (long i = 0; i < n; ++i) {
    object* o = dragitem_callable(jdrag_item(drag, i));
    if (!o || !zgetfn(o, k.getname) || !zgetfn(o, k.setname)) continue;
    symbol* name = nullptr;
    object_method(o, k.getname, &name);
    if (!name || !name->name[0] || std::strlen(name->name) >= size_t(MAX_PATH_CHARS)) continue;
    int16_t folder = 0;
    char file[MAX_PATH_CHARS] = {};
    // A name that does not parse gets folder 0, which the test below rejects, so it is left
    // unchanged.
    if (path_frompathname(name->name, &folder, file) != 0 || !file[0]) {
      folder = 0;
      strncpy_zero(file, name->name, sizeof file);
    }
    char search[MAX_PATH_CHARS];
    strncpy_zero(search, file, sizeof search);
    int16_t found = 0;
    uint32_t type = 0;
    // The search path alone: no collectives, no default folder.
    if (locatefile_extended_flags(search, &found, &type, nullptr, 0, 9) == 0 && found == folder &&
        folder != 0)
      object_method(o, k.setname, gensym(file));
  }
}

void DropTargetCore::filesDropped(const std::vector<std::string>& paths, int x, int y) {
  host_.stopHoverTimer();
  t_jdrag* drag = filedrag_find(paths);
  object* r = receiver();
  if (!drag || !r) return;
  if (jdrag_actioncount(drag) > 0) {
    // Without a recipient component, the recipient coordinates themselves stand in for the screen
    // position.
    int sx = x, sy = y;
    if (!host_.recipientToScreen(x, y, &sx, &sy)) {
      sx = x;
      sy = y;
    }
    drag->d_globalx = sx;
    drag->d_globaly = sy;
    shorten_names(drag);
    // The "setname" messages sent while shortening may have freed the receiver, so it is fetched
    // again.
    if ((r = receiver())) object_method(r, tsyms().dragdrop, drag, reference_, nullptr, word(x), word(y));
    // A completed file drop is followed by "dragexit", but only while this record is still
    // current; the drop may have started another drag.
    leave(jdrag_current() == drag ? drag : nullptr, nullptr);
  } else {
    object_method(r, tsyms().dragfail, drag, reference_);
  }
}

void DropTargetCore::hoverTick() {
  t_jdrag* drag = hover_drag_;
  // The stored pointer is only compared until it proves to be the current drag, since a replaced
  // record may no longer exist.
  if (!drag || drag != jdrag_current()) {
    host_.stopHoverTimer();
    hover_drag_ = nullptr;
    return;
  }
  int x = 0, y = 0;
  host_.pointerInRecipient(&x, &y);
  move(drag, hover_source_, x, y);
}

}  // namespace zub::ui
