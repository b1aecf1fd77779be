// What the data view's own files share.
#pragma once

#include <string>
#include <vector>

#include "ui/dataview/jdataview.h"

namespace zub::dataview {

// The symbols the data views compare and send, interned once.
struct DvSyms {
  symbol* empty;
  // Notifications.
  symbol* update;
  symbol* insetchanged;
  symbol* numrowschanged;
  symbol* columnadded;
  symbol* columnadded_hidden;
  symbol* columndeleted;
  symbol* columnnamechanged;
  symbol* rowheightchanged;
  symbol* columnwidthchanged;
  symbol* columnminmaxchanged;
  symbol* hideablechanged;
  symbol* visibilitychanged;
  symbol* sortablechanged;
  symbol* draggablechanged;
  symbol* fontnamechanged;
  symbol* fontsizechanged;
  symbol* canselectchanged;
  symbol* showrow;
  symbol* selectcell;
  symbol* onecellchanged;
  symbol* columnchanged;
  symbol* rowchanged;
  symbol* cellschanged;
  symbol* rowcolorchanged;
  symbol* sortcolumn;
  symbol* resort;
  symbol* rowenabled;
  symbol* cellenabled;
  symbol* editcell;
  symbol* keyfocuschanged;
  symbol* borderchanged;
  symbol* wantfree;
  symbol* showallcolumns;
  symbol* usecharheight;
  symbol* columnheaderheightchanged;
  // Client messages.
  symbol* getcelltext;
  symbol* getcelltextlength;
  symbol* getcellunitsyms;
  symbol* getcellvalue;
  symbol* getcellmenu;
  symbol* getcelltooltip;
  symbol* getcellicon;
  symbol* getcellfiletypes;
  symbol* getcellfilterval;
  symbol* getcelldescription;
  symbol* getcelleditable;
  symbol* getcellindentlevel;
  symbol* getcellcolor;
  symbol* getrowcolor;
  symbol* getrowobject;
  symbol* selected;
  symbol* selectedrow;
  symbol* doubleclick;
  symbol* contextualclick;
  symbol* sortdata;
  symbol* dragreceiver;
  symbol* getfonttarget;
  symbol* set;
  symbol* show;
  symbol* modal;
  symbol* containersizechange;
  symbol* setcontainedcomponent;
  symbol* default_section;
};
const DvSyms& dvsyms();

// Calls handleNotification on every view, in list order.
void broadcast(t_jdataview* x, symbol* s, void* data);

// The sections in order.
std::vector<t_jdv_section*> sections_of(t_jdataview* x);
t_jdv_section* first_section(t_jdataview* x);
t_jdv_section* section_new(symbol* name, void* assoc, void* icon, bool open, bool header);
void section_free(t_jdv_section* s);

// Rows or sections changed: the type-ahead cache is stale from now on, and the views hear
// "numrowschanged" (on the main thread at once; from elsewhere as "cellschanged" on the main
// thread).
void rows_changed(t_jdataview* x);
// The type-ahead cache is stale (any thread).
void navcache_stale(t_jdataview* x);
void navcache_free(t_jdataview* x);

// The column of that name, or null.
t_jcolumn* column_named(t_jdataview* x, symbol* name);
// The columns in insertion order.
std::vector<t_jcolumn*> columns_of(t_jdataview* x);
// Builds the column class (once).
void jcolumn_initclass();
// The column is going away: the data view forgets it wherever it keeps it.
void column_forget(t_jdataview* x, t_jcolumn* c);

// The default colour of cell text.
const t_jrgba& default_celltextcolor();

// True for a message the client answers with a method of its own (not the placeholder that
// answers false).
bool client_has(object* client, symbol* s);

// The text of a cell, at most `capacity` bytes with its end (empty when not answered).
std::string cell_text(t_jdataview* x, symbol* colname, void* row, long capacity);

}  // namespace zub::dataview
