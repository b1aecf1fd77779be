// The symbols the patcher view compares against and sends, interned once.
#pragma once

#include "kernel/runtime/symbol.h"

namespace zub::ui {

// Gathers symbol pointers under member names, so that code using them can compare a pointer or
// send a message without looking the text up again. Each default initialiser calls gensym, which
// means that constructing one ViewSyms performs all the lookups. Callers go through vsyms(), which
// builds a single instance on its first call and hands out the same one afterwards. The quoted
// text decides which symbol a member holds; the member's name has no effect on it.
struct ViewSyms {
  symbol* empty = gensym("");
  symbol* nobox = gensym("nobox");
  symbol* patcherview = gensym("patcherview");
  symbol* jwind = gensym("jwind");
  symbol* livewind = gensym("livewind");
  // Spelled out because # cannot appear in a C++ identifier; the symbol's text is still "#P".
  symbol* pound_P = gensym("#P");
  symbol* attr_modified = gensym("attr_modified");
  symbol* visible = gensym("visible");
  symbol* title = gensym("title");
  symbol* rect = gensym("rect");
  symbol* numviews = gensym("numviews");
  symbol* numwindowviews = gensym("numwindowviews");
  symbol* okclose = gensym("okclose");
  symbol* forbidclose = gensym("forbidclose");
  symbol* getassoc = gensym("getassoc");
  symbol* exec = gensym("exec");
  symbol* activate = gensym("activate");
  symbol* active = gensym("active");
  // The trailing underscore avoids the C++ keyword; the symbol's text is plain "int".
  symbol* int_ = gensym("int");
  symbol* closebang = gensym("closebang");
  symbol* notifyzubworkspacechange = gensym("notifyzubworkspacechange");
  symbol* patcherview_vis = gensym("patcherview_vis");
  symbol* patcherview_invis = gensym("patcherview_invis");
  symbol* free = gensym("free");
  symbol* notify = gensym("notify");
  symbol* begintransaction = gensym("begintransaction");
  symbol* endtransaction = gensym("endtransaction");
  symbol* moved_or_resized = gensym("moved_or_resized");
  symbol* boxnotify_newobject = gensym("boxnotify_newobject");
  symbol* boxnotify_freeobject = gensym("boxnotify_freeobject");
  symbol* boxnotify_zorder = gensym("boxnotify_zorder");
  symbol* displaycontainingview = gensym("displaycontainingview");
  symbol* freepatcherview = gensym("freepatcherview");
  symbol* forgetcontainedcomponent = gensym("forgetcontainedcomponent");
  symbol* internalnewpatcherview = gensym("internalnewpatcherview");
  symbol* imbed = gensym("imbed");
  symbol* dirty = gensym("dirty");
  symbol* name = gensym("name");
  symbol* filepath = gensym("filepath");
  symbol* savefilepath = gensym("savefilepath");
  symbol* filename = gensym("filename");
  symbol* getrect = gensym("getrect");
  symbol* setrect = gensym("setrect");
  symbol* getwindowrect = gensym("getwindowrect");
  symbol* setwindowrect = gensym("setwindowrect");
  symbol* locked_bgcolor = gensym("locked_bgcolor");
  symbol* selectedboxes = gensym("selectedboxes");
  symbol* fonttarget = gensym("fonttarget");
  symbol* toolbarvisible = gensym("toolbarvisible");
  symbol* toolbarid = gensym("toolbarid");
  symbol* enablehscroll = gensym("enablehscroll");
  symbol* enablevscroll = gensym("enablevscroll");
  symbol* visiblecanvasrect = gensym("visiblecanvasrect");
  symbol* zoomfactor = gensym("zoomfactor");
  symbol* owner = gensym("owner");
};

// The function-local static delays the gensym calls until something first asks for a symbol,
// rather than running them as each including file is initialised. Being inline, the function
// shares one instance across the program.
inline const ViewSyms& vsyms() {
  static const ViewSyms s;
  return s;
}

}  // namespace zub::ui
