// The objects that stand for things dragged in from outside the program: files ("filedrag"),
// colours ("colordrag") and URL texts ("urldrag"). Each answers "getname" and carries the
// attribute "dragrole"; its class is registered in "nobox" when the first one is made.
#pragma once

#include "graphics/types.h"
#include "kernel/runtime/types.h"

struct _string;

struct t_filedrag {
  object f_ob;
  symbol* f_role;  // the file's kind name
  symbol* f_name;  // its full path, or its bare name after a drop
  symbol* f_key;
};

struct t_colordrag {
  object c_ob;
  symbol* c_role;  // always "color"
  t_jrgba c_color;
  symbol* c_key;  // the colour's text
  symbol* c_label;
};

struct t_urldrag {
  object u_ob;
  symbol* u_role;  // "object" for a text beginning "object:", else "url"
  _string* u_url;  // the whole text, owned
  symbol* u_objectname;
};

namespace zub::ui {

t_filedrag* filedrag_new(symbol* key, symbol* path, symbol* role);
t_colordrag* colordrag_new(symbol* key, const t_jrgba& color, symbol* label);
t_urldrag* urldrag_new(const char* text);
// The URL text of a "urldrag" object, null for any other object.
const char* urldrag_text(object* x);

}  // namespace zub::ui
