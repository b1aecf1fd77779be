// Class records: built at run time from method lists and registered in name spaces.
#pragma once

#include "kernel/runtime/types.h"

struct hashtab;

// Class flags.
enum : int32_t {
  CLASSFLAG_BOX = 1,
  CLASSFLAG_NEWDICTIONARY = 4,
  CLASSFLAG_SEALED = 8,
  CLASSFLAG_UI = 16,
  CLASSFLAG_ALIAS = 32,
  CLASSFLAG_NOATTRARGS = 128,
  CLASSFLAG_NOZERO = 256,
  CLASSFLAG_NOATTRMESSAGES = 65536,
  CLASSFLAG_PARAMETER = 262144,
  CLASSFLAG_OBJECTMETHODS = 1048576,
};

// The class record. Instance sizes are kept in full width: a class is never under-allocated.
struct zubclass {
  symbol* name;
  void* reserved;
  method free_fn;
  size_t size;            // instance size in bytes
  uint8_t small_header;   // instances carry only the messlist and magic words
  uint8_t noinlet;        // instances have no left inlet of their own
  symbol* filename;
  struct messlist* creator;
  method menu_fn;
  int32_t flags;
  int32_t messlist_count;  // slots, counting the two built-in entries and the end marker
  struct messlist* messlist;
  hashtab* attributes;
  hashtab* extra;
  intptr_t obex_offset;    // 0 none yet, > 0 byte offset, < 0 never
  hashtab* methods;
  method attr_get_fn;
  method attr_gettarget_fn;
  method attr_getnames_fn;
  zubclass* superclass;
};
