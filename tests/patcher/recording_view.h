// A view double that records every notice a patcher sends its views: box, patcher and cord
// notices and the transaction notices, each with its subject, in the order heard.
#pragma once

#include <string>
#include <vector>

#include "patcher/records.h"

namespace zub::test {

struct Heard {
  std::string kind;  // "box", "patcher", "line", "notify" or "progress"
  std::string msg;
  void* subject;
};

struct t_recview {
  object ob;
  void* obex;
  object* patcher;  // its "patcher" attribute
  std::vector<Heard>* heard;
};

// A new recording view showing the patcher (linked into its view list); free it with
// object_free after unlinking, or let the patcher's end take it out of the list first.
t_recview* recview_new(t_jpatcher* p);
// The notices of one kind and message about one subject.
long recview_count(t_recview* v, const std::string& kind, const std::string& msg, void* subject);
// The messages heard, "kind msg", in order.
std::vector<std::string> recview_log(t_recview* v);

}  // namespace zub::test
