// The single-object inspector window ("singleinspector", nobox; made with object_new in
// "nobox" with the inspected object as argument). One window per object.
#pragma once

#include "kernel/runtime/types.h"
#include "patcher/records.h"
#include "ui/inspector/jinspector.h"

struct objectlist;

struct t_singleinspector {
  object ob;
  object* inspectee;
  t_jpatcher* patcher;
  object* view;
  t_jinspector* box;
  t_jbox* tab;
  t_jbox* line;
  symbol* category;
  objectlist* objects;
  double tabheight;
  char canshowattrs;
};

namespace zub::inspector {

// The window of that object, or null.
t_singleinspector* singleinspector_for(object* o);
void singleinspector_freelater(t_singleinspector* x, symbol* s, long ac, atom* av);

}  // namespace zub::inspector
