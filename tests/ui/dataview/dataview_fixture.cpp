/*
 * Plays the client's side of the data view protocol: functions registered as class methods answer
 * from the arrays of a ClientData and record what they were told. Rows are numbers cast to
 * pointers, so a lookup for row r reads index r - 1. SetUp installs a view factory and then makes
 * the data view and its client; the factory puts each view into the running test's vector, reached
 * through view_store(). That pointer and g_sort_data are static, so one fixture is active at a
 * time. TearDown frees the data view before the views and the client it refers to.
 */
#include "tests/ui/dataview/dataview_fixture.h"

#include <algorithm>
#include <cstring>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "tests/support/notify_client.h"
#include "ui/dataview/indexmap.h"
#include "ui/dataview/services.h"

namespace zub::test {

namespace {

ClientData* data_of(TestClient* x) { return x->data; }

// Calls are kept in order of arrival. Text and value queries do not pass through here but raise
// counters of their own, so an empty call list does not mean that no cell was read.
void note(TestClient* x, const char* selector, symbol* col, void* row) {
  data_of(x)->calls.push_back({selector, col, row});
}

// Null for an unknown column, for a null row (index -1) and for a row past the end. The pointer
// goes into the vector, so it holds only until that column's texts change.
const std::string* text_at(ClientData* d, symbol* col, void* row) {
  auto it = d->text.find(col);
  long i = row_number(row) - 1;
  if (it == d->text.end() || i < 0 || i >= long(it->second.size())) return nullptr;
  return &it->second[size_t(i)];
}

void* cl_getcelltext(TestClient* x, symbol* col, void* row, char* text, long maxlen) {
  ClientData* d = data_of(x);
  ++d->textqueries;
  if (const std::string* t = text_at(d, col, row); t && maxlen > 0) {
    // One byte is kept for the terminator: "a long cell text" has 16 characters, and with maxlen 8
    // seven are copied, giving "a long ". Without an entry the buffer is left as it came.
    size_t n = std::min(t->size(), size_t(maxlen - 1));
    std::memcpy(text, t->data(), n);
    text[n] = '\0';
  }
  return nullptr;
}

void* cl_getcellvalue(TestClient* x, symbol* col, void* row, long* argc, atom* argv) {
  ClientData* d = data_of(x);
  ++d->valuequeries;
  auto it = d->number.find(col);
  long i = row_number(row) - 1;
  // argc carries the room in and the number of values out. A missing entry or no room answers 0
  // and leaves argv alone; room for 2 comes back as 1.
  if (it == d->number.end() || i < 0 || i >= long(it->second.size()) || *argc < 1) {
    *argc = 0;
    return nullptr;
  }
  atom_setfloat(argv, it->second[size_t(i)]);
  *argc = 1;
  return nullptr;
}

void* cl_getcellmenu(TestClient* x, symbol* col, void* row, long* count, atom* items,
                     char* enabled, long* current) {
  ClientData* d = data_of(x);
  note(x, "getcellmenu", col, row);
  // Recorded before count is overwritten with the answer below.
  d->menucapacity = *count;
  // Writing stays within the room given, whatever is claimed: with menuitems 3, room 2 and
  // menuclaims 50, two items are written and 50 is answered. A menuclaims of 0 answers the true
  // number.
  long n = std::min(d->menuitems, *count);
  for (long i = 0; i < n; ++i) {
    atom_setlong(items + i, int32_t(i + 1));
    if (enabled) enabled[i] = 1;
  }
  if (current) *current = 0;
  *count = d->menuclaims ? d->menuclaims : n;
  return nullptr;
}

void* cl_selected(TestClient* x, symbol* col, void* row) {
  note(x, "selected", col, row);
  return nullptr;
}
void* cl_selectedrow(TestClient* x, void* row) {
  note(x, "selectedrow", nullptr, row);
  return nullptr;
}
void* cl_doubleclick(TestClient* x, symbol* col, void* row) {
  note(x, "doubleclick", col, row);
  return nullptr;
}
void* cl_beginedit(TestClient* x, symbol* col, void* row) {
  note(x, "beginedit", col, row);
  return nullptr;
}
void* cl_endedit(TestClient* x, symbol* col, void* row) {
  note(x, "endedit", col, row);
  return nullptr;
}
void* cl_setvalue(TestClient* x, symbol* col, void* row, long argc, atom* argv) {
  note(x, "setvalue", col, row);
  if (argc >= 1 && argv) {
    auto& v = data_of(x)->number[col];
    long i = row_number(row) - 1;
    if (i >= 0) {
      // The column grows to reach the row: setting row 2 of an empty column gives two entries, 0
      // and the new value. Later value queries read it back from the same array.
      if (long(v.size()) <= i) v.resize(size_t(i + 1));
      v[size_t(i)] = atom_getfloat(argv);
    }
  }
  return nullptr;
}
void* cl_getcelleditable(TestClient* x, symbol* col, void* row) {
  note(x, "getcelleditable", col, row);
  // The answer travels as a pointer-sized integer: 1 for odd rows, 0 for even ones.
  return reinterpret_cast<void*>(intptr_t(row_number(row) % 2));
}
void* cl_sortdata(TestClient* x, symbol* col, t_jdv_sortrec* rec) {
  ClientData* d = data_of(x);
  note(x, "sortdata", col, nullptr);
  // Copied, so a test can read the record after the call has returned.
  d->sortrec = *rec;
  ++d->sortdatas;
  return nullptr;
}

// The client's comparison is called with two row references and no object: the client keeps
// what it needs where it can find it (here, the data of the last client made).
ClientData* g_sort_data = nullptr;
long cl_cmprows(void* a, void* b) {
  if (g_sort_data) ++g_sort_data->comparisons;
  // A yes-or-no answer, not a three-way one: rows 1 and 2 give 1, rows 2 and 1 give 0, and equal
  // rows give 1.
  return row_number(a) <= row_number(b) ? 1 : 0;
}

zubclass* client_class(bool bare) {
  static zubclass* full = nullptr;
  static zubclass* plain = nullptr;
  // A reference to the static, so the assignment below fills the cache and each of the two classes
  // is made and registered once per process.
  zubclass*& c = bare ? plain : full;
  if (c) return c;
  c = class_new(bare ? "dvtestbareclient" : "dvtestclient", nullptr, nullptr,
                long(sizeof(TestClient)), nullptr, 0);
  zub::add_direct<&cl_getcelltext>(c, "getcelltext");
  zub::add_direct<&cl_getcellvalue>(c, "getcellvalue");
  zub::add_direct<&cl_getcellmenu>(c, "getcellmenu");
  zub::add_direct<&cl_doubleclick>(c, "doubleclick");
  if (!bare) {
    zub::add_direct<&cl_selected>(c, "selected");
    zub::add_direct<&cl_selectedrow>(c, "selectedrow");
    zub::add_direct<&cl_beginedit>(c, "beginedit");
    zub::add_direct<&cl_endedit>(c, "endedit");
    zub::add_direct<&cl_setvalue>(c, "setvalue");
    zub::add_direct<&cl_getcelleditable>(c, "getcelleditable");
    zub::add_direct<&cl_sortdata>(c, "sortdata");
    // Unlike the methods above, this one takes no TestClient as its first argument.
    class_addmethod(c, zub::to_method(&cl_cmprows), "cmprows", ATYPE_CANT, 0);
  }
  class_register(gensym("nobox"), c);
  return c;
}

TestClient* new_client(ClientData* data, bool bare) {
  auto* x = static_cast<TestClient*>(object_alloc(client_class(bare)));
  // Only the pointer is kept, so the caller's data must outlive the client. Making a client, bare
  // or not, also moves the comparison count to its data.
  x->data = data;
  g_sort_data = data;
  return x;
}

void* listener_notify(Listener* x, symbol*, symbol* msg, void*, void*) {
  if (x->heard) x->heard->push_back(msg->name);
  return nullptr;
}

zub::dataview::View* make_state_view(t_jdataview* dv, object*, object*) {
  auto* store = view_store();
  if (!store) return nullptr;
  // The store owns the view; the data view gets a plain pointer. Without a store no view is made.
  store->push_back(std::make_unique<zub::dataview::StateView>(dv));
  return store->back().get();
}

}  // namespace

std::vector<std::string> ClientData::heard(const char* selector) const {
  std::vector<std::string> out;
  // A call without a column, such as "selectedrow", gives an empty string, so the result still has
  // one entry per call.
  for (const ClientCall& c : calls)
    if (c.selector == selector) out.push_back(c.column ? c.column->name : "");
  return out;
}

long ClientData::count(const char* selector) const {
  return long(std::count_if(calls.begin(), calls.end(),
                            [selector](const ClientCall& c) { return c.selector == selector; }));
}

TestClient* make_client(ClientData* data) { return new_client(data, false); }
TestClient* make_bare_client(ClientData* data) { return new_client(data, true); }

Listener* attach_listener(t_jdataview* dv, std::vector<std::string>* heard) {
  auto* x = static_cast<Listener*>(
      object_alloc(notify_client_class<&listener_notify, Listener>("dvtestlistener")));
  x->heard = heard;
  // The fixture keeps no record of the listener, so its caller holds the only pointer returned,
  // and heard must live as long as the listener does.
  object_attach_byptr_register(x, dv, gensym("nobox"));
  return x;
}

// Returns a reference to the pointer itself, so SetUp can aim it at the fixture's vector and
// TearDown can clear it.
std::vector<std::unique_ptr<zub::dataview::StateView>>*& view_store() {
  static std::vector<std::unique_ptr<zub::dataview::StateView>>* store = nullptr;
  return store;
}

void DataViewTest::SetUp() {
  jdataview_initclass();
  pump.on_dequeue([] { sched_dequeue(); });
  // Store and factory are in place before the data view exists, so a view asked for at any later
  // point has somewhere to go.
  view_store() = &views;
  zub::dataview::services().make_view = &make_state_view;
  dv = jdataview_new();
  ASSERT_NE(dv, nullptr);
  client = make_client(&data);
  jdataview_setclient(dv, &client->ob);
}

void DataViewTest::TearDown() {
  // Null after free_dataview(), which keeps the data view from being freed twice. The views are
  // cleared afterwards, because the data view was handed plain pointers to them.
  if (dv) object_free(dv);
  dv = nullptr;
  views.clear();
  view_store() = nullptr;
  zub::dataview::services().make_view = nullptr;
  object_free(client);
  // Work queued by the frees above runs now, while the fixture's members still exist.
  pump.pump_until_idle();
}

zub::dataview::StateView* DataViewTest::add_view(object* patcherview) {
  size_t before = views.size();
  jdataview_patchervis(dv, patcherview, nullptr);
  // The size tells whether the factory ran; null means the call added no view.
  return views.size() > before ? views.back().get() : nullptr;
}

void DataViewTest::add_rows(const std::vector<std::string>& names) {
  std::vector<std::string>& col = data.text[gensym("name")];
  for (const std::string& n : names) {
    col.push_back(n);
    // The text is stored first, so it can be answered as soon as the row is added. Numbering
    // continues over calls: after three rows the next is R(4).
    jdataview_addrow(dv, R(long(col.size())));
  }
}

std::vector<long> DataViewTest::order(t_jdv_section* s) {
  if (!s) s = jdataview_getnthsection(dv, 0);
  std::vector<long> out;
  long n = jdataview_section_getnumrows(s);
  for (long i = 0; i < n; ++i) out.push_back(row_number(jdataview_id2row(dv, s, i)));
  return out;
}

void DataViewTest::free_dataview() {
  object_free(dv);
  dv = nullptr;
}

}  // namespace zub::test
