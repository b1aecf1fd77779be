// The tree view for boxes: a "jdatatree" owned by a box shows a tree of "jdatatreeitem" objects
// in a toolkit tree view inside each patcher view of the box, and asks its owner, through plain
// function callbacks, for each item's text, style, colour and children; it tells the owner of
// clicks, double-clicks, selection and opening. The test box "jdatatreetest" shows the folder
// tree of the default path with it and posts every callback to the console.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "graphics/types.h"
#include "kernel/runtime/types.h"

class DataTreeComponent;
class DataTreeItemComponent;

// Font style bits (0 plain, 1 bold, 2 italic, 4 underlined) and horizontal alignment bits
// (1 left, 2 right, 4 centred) of an item's text.
typedef long DATATREEITEM_STYLE;
typedef long DATATREEITEM_ALIGN;

struct _jdatatreeitem {
  object ob;
  symbol* name;
  void* data;  // the owner's, not owned
  DataTreeItemComponent* itemComponent;
};
typedef _jdatatreeitem t_jdatatreeitem;

struct _jdatatree;
typedef void (*t_jdatatree_openclose)(_jdatatree* tree, t_jdatatreeitem* item, char open);
typedef void (*t_jdatatree_click)(_jdatatree* tree, t_jdatatreeitem* item, long x, long y);
typedef void (*t_jdatatree_select)(_jdatatree* tree, t_jdatatreeitem* item, char selected);
// The text is the callback's, made with sysmem_newptr; the item frees it after drawing.
typedef void (*t_jdatatree_gettext)(_jdatatree* tree, t_jdatatreeitem* item, char** text,
                                    long* length);
typedef void (*t_jdatatree_gettextstyle)(_jdatatree* tree, t_jdatatreeitem* item,
                                         DATATREEITEM_STYLE* style, DATATREEITEM_ALIGN* align);
typedef void (*t_jdatatree_gettextcolor)(_jdatatree* tree, t_jdatatreeitem* item, t_jrgba* color);
typedef void (*t_jdatatree_subitems)(_jdatatree* tree, t_jdatatreeitem* item, char* maysubitems);
// A slot kept for an owner that paints items itself: while set, items draw nothing; it is
// never called.
typedef void (*t_jdatatree_paintitem)(_jdatatree* tree, t_jdatatreeitem* item, void* graphics,
                                      long width, long height);

struct _jdatatree {
  object ob;
  object* owner;
  t_jdatatreeitem* root;
  DataTreeComponent* component;
  t_jdatatree_openclose onopenclose;
  t_jdatatree_click onclick;
  t_jdatatree_click ondblclick;
  t_jdatatree_select onselect;
  t_jdatatree_gettext ongettext;
  t_jdatatree_gettextstyle ongettextstyle;
  t_jdatatree_gettextcolor ongettextcolor;
  t_jdatatree_paintitem onpaintitem;
  t_jdatatree_subitems onsubitems;
};
typedef _jdatatree t_jdatatree;

// Registers "jdatatreeitem" and "jdatatree" (nobox) and the box class "jdatatreetest" (once).
void jdatatree_initclass();

t_jdatatreeitem* jdatatreeitem_new(symbol* name, void* data);
t_jdatatree* jdatatree_new();
void jdatatree_setrootitem(t_jdatatree* tree, t_jdatatreeitem* item);
// A new patcher view of the owner: the tree's component goes into the owner's box there.
void jdatatree_patchervis(t_jdatatree* tree, object* patcherview);

// The tree of a "jdatatreetest" box (null for any other object).
t_jdatatree* jdatatreetest_tree(object* box);

namespace zub {

// The record the test box keeps as an item's data: a folder flag, the folder's path id (the
// containing folder's for a file) and the entry's name.
struct DataTreeTestRecord {
  char folder;
  int16_t path;
  symbol* name;
};

// Folders deeper than this below the default folder are not walked.
constexpr int kDataTreeMaxDepth = 64;

}  // namespace zub
