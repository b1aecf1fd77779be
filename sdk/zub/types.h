// The records of Zub's exported API that plug-ins see whole: symbols, atoms, the object header,
// message-list entries, the drawing interface's plain data, and the codes they carry. Every
// other record is opaque (zub/handles.h) and reached through functions.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "zub/api.h"

// Zub's own sources (its tests of plug-in code) see the program's own definitions of these
// records, which are the same records (tests/sdk/records_test.cpp).
#ifdef ZUB_SOURCE_TREE
#include "graphics/types.h"
#include "kernel/files/fileops.h"
#include "kernel/runtime/types.h"
#include "kernel/system/systime.h"
typedef struct zub_item_ref zub_item_ref;
typedef struct zub_item_info zub_item_info;
#endif

ZUB_BEGIN_DECLS

#ifndef ZUB_SOURCE_TREE
typedef struct symbol symbol;
typedef struct object object;
typedef struct messlist messlist;
typedef struct atom atom;
typedef union atom_word atom_word;

// A method as stored in a message list. Zub calls each method through a pointer of its exact
// type: declare methods as zub/methods.h describes.
typedef void* (*method)(void*, ...);

// Result of the object system's functions.
typedef int32_t zub_err;

enum {
  ERR_NONE = 0,
  ERR_GENERIC = -1,
  ERR_INVALID_PTR = -2,
  ERR_DUPLICATE = -3,
  ERR_OUT_OF_MEMORY = -4,
};

// Type codes of atoms and method signatures.
typedef uint16_t e_atomtypes;
enum {
  ATYPE_NOTHING = 0,
  ATYPE_LONG = 1,
  ATYPE_FLOAT = 2,
  ATYPE_SYMBOL = 3,
  ATYPE_OBJECT = 4,
  ATYPE_OPT_LONG = 5,
  ATYPE_OPT_FLOAT = 6,
  ATYPE_OPT_SYMBOL = 7,
  ATYPE_GIMME = 8,
  ATYPE_CANT = 9,
  ATYPE_SEMICOLON = 10,
  ATYPE_COMMA = 11,
  ATYPE_DOLLAR = 12,
  ATYPE_DOLLSYM = 13,
  ATYPE_GIMMEBACK = 14,
};

// An interned name (gensym). Records are never freed and their names never move; `thing` binds
// a value to the name for the whole process.
struct symbol {
  const char* name;
  void* thing;
  symbol* next;
};

// Integers and floats are 32-bit; the word is pointer-wide so that symbols and objects fit.
union atom_word {
  int32_t w_long;
  float w_float;
  symbol* w_sym;
  object* w_obj;
};

// 16 bytes on 64-bit machines: the type code, then the value word.
struct atom {
  uint16_t type;
  atom_word value;
};

// One entry of a class's message list.
struct messlist {
  symbol* sym;    // the selector; null ends the list
  method fn;
  char types[8];  // signature type codes, ended by 0
};

#define OBJECT_MAGIC ((uintptr_t)0x68CEBD9B)

// The header every object starts with: a plug-in's object record begins with one.
struct object {
  struct messlist* messlist;  // the class's message list
  uintptr_t magic;     // OBJECT_MAGIC while valid, 0 once freed
  void* inlets;
  void* outlets;
};


// The drawing interface's plain data.
typedef struct t_jrgba {
  double red;
  double green;
  double blue;
  double alpha;
} t_jrgba;

typedef struct t_pt {
  double x;
  double y;
} t_pt;

typedef struct t_rect {
  double x;
  double y;
  double width;
  double height;
} t_rect;

typedef struct t_size {
  double width;
  double height;
} t_size;

// A 2-D affine matrix: x' = xx·x + xy·y + x0, y' = yx·x + yy·y + y0.
typedef struct t_jmatrix {
  double xx;
  double yx;
  double xy;
  double yy;
  double x0;
  double y0;
} t_jmatrix;

// One element of a path (jgraphics_path_getpathelems); points an element does not use are 0.
typedef struct t_jgraphics_pathelem {
  float x1, y1;
  float x2, y2;
  float x3, y3;
  int32_t type;
} t_jgraphics_pathelem;

// Font measurements (jfont_extents, jgraphics_font_extents).
typedef struct t_jgraphics_font_extents {
  double ascent;
  double descent;
  double height;
  double maxxadvance;
  double maxyadvance;
} t_jgraphics_font_extents;

// A date and time: year (four digits), month 1-12, day 1-31, hour 0-23, minute, second,
// millisecond.
typedef struct t_datetime {
  int32_t year;
  int32_t month;
  int32_t day;
  int32_t hour;
  int32_t minute;
  int32_t second;
  int32_t millisecond;
} t_datetime;

// File information (path_fileinfo).
typedef struct t_fileinfo {
  uint32_t type;
  uint32_t creator;
  uint32_t unused;
  uint32_t flags;
} t_fileinfo;

// An item of the file system as the path layer's stand-ins name it.
typedef struct zub_item_ref zub_item_ref;
typedef struct zub_item_info zub_item_info;
#endif

ZUB_END_DECLS
