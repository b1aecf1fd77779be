/* sdk.hello: the smallest useful Zub object. A patch that makes a "sdk.hello" box gets one line
 * in the console, "made by a patch, with N arguments", posted under the object's name. */
#include "zub/zub.h"

typedef struct hello {
  object ob; /* every object starts with the object header */
} hello;

static zubclass* hello_class;

/* The creator of a gimme class: the box's arguments, and no object yet. */
static void* hello_new(symbol* s, long argc, atom* argv) {
  hello* x = (hello*)object_alloc(hello_class);
  (void)s;
  (void)argv;
  if (x) object_post(&x->ob, "made by a patch, with %ld argument%s", argc, argc == 1 ? "" : "s");
  return x;
}

/* Zub calls the entry point once, when it first loads the bundle. */
ZUB_EXPORT void ext_main(void* r) {
  zubclass* c;
  (void)r;
  c = class_new("sdk.hello", ZUB_METHOD(hello_new), NULL, (long)sizeof(hello), NULL, ATYPE_GIMME, 0);
  class_register(gensym("box"), c);
  hello_class = c;
}
