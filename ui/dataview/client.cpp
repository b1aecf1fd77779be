// The messages a data view sends its client: cell content and looks asked for, and what the
// user did reported. A client need not implement them all: a message it lacks changes nothing
// and the values preset before asking stand. Answers are bounded before use: a count answered
// beyond the room given is cut to it, a text buffer always ends within its capacity, an object
// answered is used only when it is a live object.
#include <cstring>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/system/sysmem.h"
#include "ui/dataview/internal.h"
#include "ui/dataview/jdataview.h"
#include "ui/dataview/services.h"

namespace zub::dataview {

// The method_false placeholder counts as lacking the message, so a non-null lookup alone is not
// enough. A null client or symbol gives false, which lets callers pass a column's unset message
// symbol directly.
bool client_has(object* client, symbol* s) {
  if (!client || !s) return false;
  method m = zgetfn(client, s);
  return m && m != zub::to_method(&method_false);
}

// A capacity of zero or less still gets one byte, which can hold only the terminator. With
// capacity 256 and the answer "abc", the zero-filled string of 256 is cut to length 3. The
// capacity includes the terminator, so at most 255 characters come back.
std::string cell_text(t_jdataview* x, symbol* colname, void* row, long capacity) {
  std::string text(size_t(capacity > 0 ? capacity : 1), '\0');
  if (jdataview_getcelltext(x, colname, row, text.data(), long(text.size())) != 0) return {};
  text.resize(std::strlen(text.c_str()));
  return text;
}

namespace {

// The column's message, called directly with the column's name, the row and two doubles.
void call_with_point(t_jdataview* x, symbol* msg, symbol* colname, void* row, double px,
                     double py) {
  // A column without this message is the ordinary case and ends here quietly.
  if (!msg || !row || !x->client) return;
  method fn = object_method_direct_getmethod(x->client, msg);
  if (!fn) return;
  zub::CallArgs args;
  // The receiver is looked up for this message rather than taken to be the client itself. The
  // arguments must be added in the order of the method's parameters, as the call is built from
  // them.
  args.ptr(object_method_direct_getobject(x->client, msg));
  args.ptr(colname);
  args.ptr(row);
  args.dbl(px);
  args.dbl(py);
  zub::call_typed(fn, args);
}

// Overwrites the last byte whatever the client wrote: with maxlen 16, index 15 becomes the
// terminator and at most 15 characters survive. A shorter answer keeps its own earlier terminator.
void end_text(char* text, long maxlen) {
  if (text && maxlen > 0) text[maxlen - 1] = '\0';
}

// With room for 8, an answer of 12 becomes 8, -3 becomes 0 and 5 stays 5.
long clamp_count(long n, long cap) { return n < 0 ? 0 : (n > cap ? cap : n); }

object* live_object(void* p) { return zub::object_valid(p) ? static_cast<object*>(p) : nullptr; }

// Tests the column name, row and client but not x itself, which callers must pass non-null.
bool cell_given(t_jdataview* x, symbol* colname, void* row) {
  return colname && row && x->client;
}

}  // namespace

}  // namespace zub::dataview

using namespace zub::dataview;

// A result of 0 means that the client was asked, not that it answered: a client without the
// message gives 0 and an empty string. Bad buffer arguments or an incomplete cell give -1.
long jdataview_getcelltext(t_jdataview* x, symbol* colname, void* rowref, char* text,
                           long maxlen) {
  if (!text || maxlen <= 0) return -1;
  // Emptied before the cell is checked, so even a failed call leaves a valid string.
  text[0] = '\0';
  if (!cell_given(x, colname, rowref)) return -1;
  object_method(x->client, dvsyms().getcelltext, colname, rowref, text, maxlen);
  end_text(text, maxlen);
  return 0;
}

long jdataview_getcelltextlength(t_jdataview* x, symbol* colname, void* rowref, long* length) {
  if (!length) return -1;
  *length = 0;
  // Unlike the text itself, a length the client cannot give is reported as a failure, with the
  // length already set to 0.
  if (!cell_given(x, colname, rowref) || !client_has(x->client, dvsyms().getcelltextlength))
    return -1;
  object_method(x->client, dvsyms().getcelltextlength, colname, rowref, length);
  return 0;
}

// The client supplies the array by setting the caller's pointer, so there is no capacity to cut
// to. The caller must initialise both the count and the pointer, because they are not preset here
// and are read after the call.
long jdataview_getcellunitsyms(t_jdataview* x, symbol* colname, void* rowref, long* argc,
                               atom** argv) {
  if (!argc || !argv || !cell_given(x, colname, rowref)) return -1;
  object_method(x->client, dvsyms().getcellunitsyms, colname, rowref, argc, argv);
  // A count without an array becomes 0, so a caller that loops over the count never touches a null
  // pointer.
  if (*argc < 0 || !*argv) *argc = 0;
  return 0;
}

// The count works both ways: it goes in as the room in argv and comes out as the number of atoms.
// With room for 4 and an answer of 6, the caller sees 4. A negative count goes in as 0.
long jdataview_getcellvalue(t_jdataview* x, symbol* colname, void* rowref, long* argc,
                            atom* argv) {
  if (!argc || !argv || !cell_given(x, colname, rowref)) return -1;
  long cap = *argc < 0 ? 0 : *argc;
  *argc = cap;
  object_method(x->client, dvsyms().getcellvalue, colname, rowref, argc, argv);
  *argc = clamp_count(*argc, cap);
  return 0;
}

// Without an items array the room is taken as 0, so the count comes back 0 whatever the client
// answers. The enabled array must have as many places as items, since only one count is sent.
long jdataview_getcellmenu(t_jdataview* x, symbol* colname, void* rowref, long* count,
                           atom* items, char* enabled, long* current) {
  if (!count || !cell_given(x, colname, rowref)) return -1;
  // The count says how much room the arrays have, as for values: a client may fill that many.
  long cap = (*count < 0 || !items) ? 0 : *count;
  *count = cap;
  object_method(x->client, dvsyms().getcellmenu, colname, rowref, count, items, enabled, current);
  *count = clamp_count(*count, cap);
  return 0;
}

long jdataview_getcelltooltip(t_jdataview* x, symbol* colname, void* rowref, t_rect* rect,
                              char* text, long maxlen) {
  if (!text || maxlen <= 0) return -1;
  text[0] = '\0';
  if (!cell_given(x, colname, rowref)) return -1;
  // The rectangle is passed on untouched, so the caller's preset value stands unless the client
  // fills it.
  object_method(x->client, dvsyms().getcelltooltip, colname, rowref, rect, text, maxlen);
  end_text(text, maxlen);
  return 0;
}

void jdataview_getcellicon(t_jdataview* x, symbol* colname, void* rowref, t_jsurface** surface) {
  if (!surface) return;
  *surface = nullptr;
  if (!cell_given(x, colname, rowref)) return;
  object_method(x->client, dvsyms().getcellicon, colname, rowref, surface);
}

// Here 1 means that the client was asked and 0 that it was not, unlike the 0 and -1 of the text
// and value calls. Each output given is reset first, even when another one is missing.
long jdataview_getcellfiletypes(t_jdataview* x, symbol* colname, void* rowref, long* count,
                                uint32_t** types, char* alloc) {
  if (count) *count = 0;
  if (types) *types = nullptr;
  if (alloc) *alloc = 0;
  if (!count || !types || !cell_given(x, colname, rowref)) return 0;
  object_method(x->client, dvsyms().getcellfiletypes, colname, rowref, count, types, alloc);
  if (*count < 0 || !*types) *count = 0;
  return 1;
}

symbol* jdataview_getcellfilterval(t_jdataview* x, symbol* colname, void* rowref) {
  if (!cell_given(x, colname, rowref)) return nullptr;
  return static_cast<symbol*>(
      object_method(x->client, dvsyms().getcellfilterval, colname, rowref));
}

// Returns 1 when the client was asked and 0 otherwise; the text is a valid string in both cases,
// provided there is a buffer.
long jdataview_getcelldescription(t_jdataview* x, symbol* colname, void* rowref, char* text,
                                  long maxlen) {
  if (!text || maxlen <= 0) return 0;
  text[0] = '\0';
  if (!cell_given(x, colname, rowref)) return 0;
  // The capacity travels after the buffer, so that a client can keep within it.
  object_method(x->client, dvsyms().getcelldescription, colname, rowref, text, maxlen);
  end_text(text, maxlen);
  return 1;
}

// Cells are editable unless the client says otherwise: an incomplete cell or a client without the
// message gives 1.
long jdataview_getcelleditable(t_jdataview* x, symbol* colname, void* rowref) {
  if (!cell_given(x, colname, rowref) || !client_has(x->client, dvsyms().getcelleditable))
    return 1;
  void* r = object_method(x->client, dvsyms().getcelleditable, colname, rowref);
  // Only the low 32 bits of the returned pointer are read, so stray high bits cannot turn a zero
  // answer into a yes.
  return int32_t(reinterpret_cast<intptr_t>(r)) != 0 ? 1 : 0;
}

// The client gives a nesting level, which is multiplied by the column's spacing: level 2 with
// spacing 12 gives 24. A column with no spacing skips the question, as the product would be 0
// anyway.
double jdataview_getcellindent(t_jdataview* x, symbol* colname, void* rowref) {
  t_jcolumn* c = column_named(x, colname);
  if (!c || c->indentspacing == 0 || !rowref || !x->client) return 0;
  void* r = object_method(x->client, dvsyms().getcellindentlevel, colname, rowref);
  return double(int32_t(reinterpret_cast<intptr_t>(r))) * c->indentspacing;
}

// The colour is not preset here, so the caller's own value stands when the client leaves it alone.
void jdataview_getcellcolor(t_jdataview* x, symbol* colname, void* rowref, long odd,
                            t_jrgba* color) {
  if (!color || !cell_given(x, colname, rowref)) return;
  object_method(x->client, dvsyms().getcellcolor, colname, rowref, odd, color);
}

// Tells only whether the client implements cell colours; no cell is asked about.
long jdataview_colorbycell(t_jdataview* x) {
  return client_has(x->client, dvsyms().getcellcolor) ? 1 : 0;
}

// A client that implements the message takes over completely: the striped row colours are then not
// filled in, and the caller's value stands if the client writes nothing. Otherwise odd rows get
// rowcolor2 and even rows rowcolor1.
void jdataview_getrowcolor(t_jdataview* x, void* rowref, long odd, t_jrgba* color) {
  if (!color) return;
  if (rowref && client_has(x->client, dvsyms().getrowcolor)) {
    object_method(x->client, dvsyms().getrowcolor, rowref, odd, color);
    return;
  }
  *color = odd ? x->rowcolor2 : x->rowcolor1;
}

object* jdataview_getrowobject(t_jdataview* x, void* rowref) {
  if (!rowref || !x->client) return nullptr;
  return live_object(object_method(x->client, dvsyms().getrowobject, rowref));
}

void jdataview_selected(t_jdataview* x, symbol* colname, void* rowref) {
  if (!colname || !rowref || !client_has(x->client, dvsyms().selected)) return;
  object_method(x->client, dvsyms().selected, colname, rowref);
}

void jdataview_selectedrow(t_jdataview* x, void* rowref) {
  if (!rowref || !client_has(x->client, dvsyms().selectedrow)) return;
  object_method(x->client, dvsyms().selectedrow, rowref);
}

void jdataview_doubleclick(t_jdataview* x, symbol* colname, void* rowref) {
  if (!colname || !rowref || !client_has(x->client, dvsyms().doubleclick)) return;
  object_method(x->client, dvsyms().doubleclick, colname, rowref);
}

void jdataview_contextualclick(t_jdataview* x, symbol* colname, void* rowref) {
  if (!colname || !rowref || !client_has(x->client, dvsyms().contextualclick)) return;
  object_method(x->client, dvsyms().contextualclick, colname, rowref);
}

object* jdataview_getdragreceiver(t_jdataview* x) {
  if (!x->client) return nullptr;
  return live_object(object_method(x->client, dvsyms().dragreceiver));
}

// The client hands over an atom array that this function must free. The panel is fetched only when
// there are atoms to set, and it is given its target before it is shown.
void jdataview_updatefontpanelforclient(t_jdataview* x, long show) {
  if (!x->client) return;
  long count = 0;
  atom* atoms = nullptr;
  void* third = nullptr;
  object_method(x->client, dvsyms().getfonttarget, &count, &atoms, &third);
  if (count > 0 && atoms) {
    if (object* panel = zub::hook(&DataViewServices::fontpanel_getinstance)()) {
      object_method(panel, dvsyms().set, count, atoms, third);
      if (show) object_method(panel, dvsyms().show);
    }
  }
  // Outside the count test, so an array that came with a count of 0 is freed too, and after the
  // panel's call, which still reads it.
  if (atoms) sysmem_freeptr(atoms);
}

// The message name belongs to the column, so columns of one view can report their values through
// different client methods.
void jdataview_setcellvalue(t_jdataview* x, symbol* colname, void* rowref, long argc,
                            atom* argv) {
  t_jcolumn* c = column_named(x, colname);
  if (!c || !rowref || !x->client) return;
  object_method(x->client, c->valuemsg, colname, rowref, argc, argv);
}

void jdataview_begincellchange(t_jdataview* x, symbol* colname, void* rowref) {
  t_jcolumn* c = column_named(x, colname);
  if (!c) return;
  // Raised before the client is told, so its handler already sees the change as open, and raised
  // even without a row or client. It is a flag and not a counter: a single end closes any number
  // of begins.
  x->incellchange = 1;
  if (rowref && x->client && c->beginchangemsg)
    object_method(x->client, c->beginchangemsg, colname, rowref);
}

void jdataview_endcellchange(t_jdataview* x, symbol* colname, void* rowref) {
  t_jcolumn* c = column_named(x, colname);
  if (!c) return;
  // Lowered before the message goes out, so the client's end handler runs with the change already
  // closed.
  x->incellchange = 0;
  if (rowref && x->client && c->endchangemsg)
    object_method(x->client, c->endchangemsg, colname, rowref);
}

// A column without a row component message has one fixed type for all rows, with options 0 and an
// empty label. Otherwise the client decides row by row, and type 0 is the result when it cannot be
// asked or does not answer.
long jdataview_getcellcomponent(t_jdataview* x, symbol* colname, void* rowref, long* options,
                                symbol** label) {
  if (options) *options = 0;
  if (label) *label = dvsyms().empty;
  t_jcolumn* c = column_named(x, colname);
  if (!c) return 0;
  if (!c->rowcomponentmsg) return c->component;
  if (!rowref || !x->client) return 0;
  // Locals take the answer, so the client always has somewhere to write even when the caller
  // passes null for options or label.
  long type = 0, opts = 0;
  symbol* lab = dvsyms().empty;
  object_method(x->client, c->rowcomponentmsg, colname, rowref, &type, &opts, &lab);
  if (options) *options = opts;
  if (label) *label = lab ? lab : dvsyms().empty;
  return type;
}

void jdataview_clientpaintcell(t_jdataview* x, symbol* colname, void* rowref,
                               object* patcherview, double width, double height, long selected,
                               long rowindex) {
  t_jcolumn* c = column_named(x, colname);
  if (!c || !c->custompaint || !rowref || !x->client) return;
  method fn = object_method_direct_getmethod(x->client, c->custompaint);
  if (!fn) return;
  zub::CallArgs args;
  // As for the pointer messages, the receiver is found by lookup, and the arguments follow in the
  // order the paint method declares them, doubles before the two integers.
  args.ptr(object_method_direct_getobject(x->client, c->custompaint));
  args.ptr(patcherview);
  args.ptr(colname);
  args.ptr(rowref);
  args.dbl(width);
  args.dbl(height);
  args.word(selected);
  args.word(rowindex);
  zub::call_typed(fn, args);
}

// All outputs given are cleared before the checks, so they are defined even when the result is -1.
// A result of 0 means that the client was asked, and the menu may still be empty.
long jdataview_getcolumnmenuforcell(t_jdataview* x, symbol* colname, void* rowref, long* count,
                                    atom** items, char** enabled) {
  if (count) *count = 0;
  if (items) *items = nullptr;
  if (enabled) *enabled = nullptr;
  t_jcolumn* c = column_named(x, colname);
  if (!c || !c->custommenu_setmsg || !rowref || !x->client || !count || !items || !enabled)
    return -1;
  object_method(x->client, c->custommenu_setmsg, colname, rowref, count, items, enabled);
  if (*count < 0 || !*items) *count = 0;
  return 0;
}

// The counterpart of the menu request: the choice goes back through the same column's result
// message, and is dropped if the column has none.
void jdataview_cellcolumnmenuresult(t_jdataview* x, symbol* colname, void* rowref, long result) {
  t_jcolumn* c = column_named(x, colname);
  if (!c || !c->custommenu_resultmsg || !rowref || !x->client) return;
  object_method(x->client, c->custommenu_resultmsg, colname, rowref, result);
}

namespace {

// Starts out empty, so a field the client leaves alone reads as null or 0. The strings come from
// the client and are not freed here.
struct Clue {
  char* first = nullptr;
  char* second = nullptr;
  long message = 0;
  long usertext = 0;
};

// True means only that the client was asked; callers must still check the strings.
bool ask_clue(t_jdataview* x, symbol* colname, void* rowref, Clue* clue) {
  t_jcolumn* c = column_named(x, colname);
  if (!c || !c->cellcluemsg || !rowref || !x->client) return false;
  object_method(x->client, c->cellcluemsg, colname, rowref, &clue->first, &clue->second,
                &clue->message, &clue->usertext);
  return true;
}

}  // namespace

// Gives only the second string, which may be null. When the client cannot be asked, the caller's
// pointer is left as it was.
void jdataview_getcellclue(t_jdataview* x, symbol* colname, void* rowref, char** text) {
  Clue clue;
  if (text && ask_clue(x, colname, rowref, &clue)) *text = clue.second;
}

// The default colour is written first, so the caller has a usable colour even for an unknown
// column or a client without the message.
void jdataview_getcelltextcolor(t_jdataview* x, symbol* colname, void* rowref, t_jrgba* color) {
  if (!color) return;
  *color = default_celltextcolor();
  t_jcolumn* c = column_named(x, colname);
  if (!c || !rowref || !client_has(x->client, c->celltextcolormsg)) return;
  object_method(x->client, c->celltextcolormsg, colname, rowref, color);
}

// Each output given is zeroed on its own, but the client is asked only when both are present,
// since it is handed both pointers.
void jdataview_getcelltextstyle(t_jdataview* x, symbol* colname, void* rowref, long* style,
                                long* align) {
  if (style) *style = 0;
  if (align) *align = 0;
  t_jcolumn* c = column_named(x, colname);
  if (!c || !rowref || !style || !align || !client_has(x->client, c->celltextstylemsg)) return;
  object_method(x->client, c->celltextstylemsg, colname, rowref, style, align);
}

// The column's own enter message goes out before the clue is requested. The clue is shown only
// when both strings came back; its message field then chooses between the two ways of writing it.
void jdataview_cellenter(t_jdataview* x, symbol* colname, void* rowref, double px, double py) {
  t_jcolumn* c = column_named(x, colname);
  if (!c) return;
  call_with_point(x, c->cellentermsg, colname, rowref, px, py);
  Clue clue;
  if (!ask_clue(x, colname, rowref, &clue) || !clue.first || !clue.second) return;
  if (clue.message)
    zub::hook(&DataViewServices::jclue_writemessage)(clue.first, clue.second);
  else
    zub::hook(&DataViewServices::jclue_writetext)(clue.usertext, clue.first, clue.second);
}

void jdataview_cellexit(t_jdataview* x, symbol* colname, void* rowref, double px, double py) {
  if (t_jcolumn* c = column_named(x, colname))
    call_with_point(x, c->cellexitmsg, colname, rowref, px, py);
  // Cleared even when the column is no longer found, so a clue shown on entering does not stay
  // behind.
  zub::hook(&DataViewServices::jclue_clear)();
}

void jdataview_cellmove(t_jdataview* x, symbol* colname, void* rowref, double px, double py) {
  if (t_jcolumn* c = column_named(x, colname))
    call_with_point(x, c->cellmovedmsg, colname, rowref, px, py);
}
