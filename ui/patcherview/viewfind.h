// Find in a patcher window: the view is the master of its window's find bar. It opens and
// closes the bar, searches its patcher (and the subpatchers) from its find queue element so
// that a burst of changes makes one search, writes the result texts back, steps through and
// selects the found boxes, highlights them, and opens the subpatchers that hold matches.
//
// Threads: main thread.
#pragma once

#include <string>
#include <vector>

#include "kernel/runtime/types.h"

struct t_patcherview;

namespace zub::ui {

// Registers the find messages and the "find" command on the view class.
void patcherview_addfind(zubclass* c);
// Fills the view parts' find hooks: the search of the find queue element, and the bar opened
// for a view that becomes active.
void install_viewfind();

// Opens the root view's find bar with this view (or its find master) as master.
void patcherview_find(t_patcherview* v);
// The search the find queue element runs.
void patcherview_dofind(t_patcherview* v);

// The result texts for these counts (translated).
std::string patcherview_findresult1text(long nfound);
std::string patcherview_findresult2text(long nsub, long firstcount);

// The entries of the menu of subpatchers with matches: item id and text, for the subpatchers
// whose patcher still exists.
struct FindMenuEntry {
  long id;
  std::string text;
};
std::vector<FindMenuEntry> patcherview_findmenuentries(t_patcherview* v);

}  // namespace zub::ui
