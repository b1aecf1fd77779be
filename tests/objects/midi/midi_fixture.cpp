/*
 * Sets up the MIDI manager around a loop-back driver for each test and takes it down again. SetUp
 * saves the service and hook tables, replaces some entries, starts the manager, adds the driver
 * and looks up its two ports; TearDown puts the tables back. In between, feed() pushes bytes into
 * an input port and polls the scheduler, while sent() drains what came back from the driver. Boxes
 * made with box() are listed in a global that the port-deleted hook walks. DevicePatcher is
 * separate: it binds a patcher double to "#P" for its own lifetime.
 */
#include "tests/objects/midi/midi_fixture.h"

#include <dlfcn.h>

#include <cstddef>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "objects/midiinput.h"
#include "kernel/midi/midimanager.h"
#include "objects/midiraw.h"

namespace zub::test {

namespace {

// Both stand in only while sysmidi_init runs: the folder lookup answers path 0 and the file search
// a nonzero result.
int16_t no_folder(const char*) { return 0; }
int16_t nothing_found(char*, int16_t*, uint32_t*, const uint32_t*, int16_t) { return 1; }

// The loop-back driver's code, loaded once: its class "loopback" stays registered.
bool load_loopback() {
  // The static initializer runs once per process and its result is kept, so a failed load is not
  // tried again by later tests. The library is never closed, because the registered class uses its
  // code.
  static const bool loaded = [] {
    void* h = dlopen(ZUB_LOOPBACK_DRIVER, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      ADD_FAILURE() << dlerror();
      return false;
    }
    auto entry = reinterpret_cast<void (*)(void*)>(dlsym(h, "ext_main"));
    if (!entry) return false;
    entry(nullptr);
    return true;
  }();
  return loaded;
}

// ---- the device patcher double ----

struct plug_double {
  // `ob` must stay the first member: the object pointer from object_alloc is cast to this struct.
  object ob;
  long plugcontext;
  sysmidi_port* in;
  sysmidi_port* out;
  int asked;
};

void* plug_inport(plug_double* x) {
  // Counted even when the port is null, so a test can tell that the question was asked.
  ++x->asked;
  return x->in;
}
void* plug_outport(plug_double* x) {
  ++x->asked;
  return x->out;
}

zubclass* plug_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("test_pluginterface", nullptr, nullptr, long(sizeof(plug_double)),
                            nullptr, 0);
    add_direct<&plug_inport>(k, "midiinport");
    add_direct<&plug_outport>(k, "midioutport");
    // The attribute is bound to the field's offset, so setting the struct member is enough to
    // change what "plugcontext" answers.
    class_addattr(k, attr_offset_new("plugcontext", gensym("long"), 0, nullptr, nullptr,
                                     long(offsetof(plug_double, plugcontext))));
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

// Adds no fields or methods to a bare object; its instances serve only as the holder of the store
// in which the interface is found.
zubclass* patcher_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("test_devicepatcher", nullptr, nullptr, long(sizeof(object)), nullptr,
                            0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

// The boxes made with MidiTest::box hear of deleted ports, as the boxes of patchers do.
std::vector<object*> g_boxes;

// Boxes whose class has no method for the message are skipped.
void tell_boxes(symbol* message, sysmidi_port* port) {
  for (object* o : g_boxes)
    if (zgetfn(o, message)) object_method(o, message, port);
}

}  // namespace

object* MidiTest::box(const char* classname, const std::string& args) {
  object* x = make(classname, args);
  if (x) g_boxes.push_back(x);
  return x;
}

// The order matters: the tables are saved before anything is replaced, and install_hooks runs
// before port_deleted is set, so that tell_boxes is the hook left in place. The configuration
// folder is redirected before sysmidi_init.
void MidiTest::SetUp() {
  ObjectsTest::SetUp();
  ASSERT_TRUE(load_loopback());
  paths_.emplace();
  config_.emplace("XDG_CONFIG_HOME", paths_->mkdir("config"));
  time_.emplace();
  saved_builtin_ = builtin_services();
  saved_files_ = file_services();
  saved_hooks_ = midi::hooks();
  midi::install_hooks();
  midi::hooks().port_deleted = &tell_boxes;
  g_boxes.clear();
  builtin_services().stdin_sendinput = &stdin_sendinput;
  builtin_services().midiin_sendinput = &midiin_sendinput;
  // No driver folder is searched: the loop-back driver is added by hand.
  file_services().path_sysnameinpath = &no_folder;
  file_services().locatefile_extended = &nothing_found;
  sysmidi_init();
  // The file services are put back as soon as the manager has started, so tests use the real ones
  // and TearDown need not restore them.
  file_services() = saved_files_;
  driver_ = static_cast<object*>(object_new_typed(gensym("box"), gensym("loopback"), 0, nullptr));
  ASSERT_NE(driver_, nullptr);
  object_method(driver_, gensym("mididriverinfo"));
  sysmidi_adddriver(sysmidi_getinstance(), gensym("loopback"), driver_);
  loop_in_ = sysmidi_nametoport(gensym("loop in"), 1);
  loop_out_ = sysmidi_nametoport(gensym("loop out"), 0);
  ASSERT_NE(loop_in_, nullptr);
  ASSERT_NE(loop_out_, nullptr);
  set_letter("loop in", 1, true);
  set_letter("loop out", 1, false);
  // Drops whatever the setup itself reported, so each test starts with empty records.
  console_.clear();
  heard().clear();
}

// The box list is emptied first, so that ports deleted during the teardown are not announced to
// boxes already gone. The hooks are restored only after midi::release, and the temporary folder
// goes last because the configuration variable points into it.
void MidiTest::TearDown() {
  g_boxes.clear();
  ObjectsTest::TearDown();
  midi::release();
  builtin_services() = saved_builtin_;
  midi::hooks() = saved_hooks_;
  time_.reset();
  config_.reset();
  paths_.reset();
}

void MidiTest::manager(const std::string& selector, const std::string& args) {
  std::vector<atom> a = parse(args);
  typedmess(sysmidi_getinstance(), gensym(selector.c_str()), long(a.size()), a.data());
}

// For example, offset 16 for input port "a" is sent as "portoffset innum a 16".
void MidiTest::set_offset(const char* name, int offset, bool input) {
  atom a[3] = {sym_atom(gensym(input ? "innum" : "outnum")), sym_atom(gensym(name)),
               long_atom(offset)};
  typedmess(sysmidi_getinstance(), gensym("portoffset"), 3, a);
}

void MidiTest::set_letter(const char* name, int letter, bool input) {
  atom a[3] = {sym_atom(gensym(input ? "innum" : "outnum")), sym_atom(gensym(name)),
               long_atom(letter)};
  typedmess(sysmidi_getinstance(), gensym("portabbrev"), 3, a);
}

// Both ports share one name, so the direction flag tells them apart; the output port is fetched
// with out_port(name).
sysmidi_port* MidiTest::pair(const char* name, int offset, int letter) {
  manager("createinport", std::string(name) + " loopback");
  manager("createoutport", std::string(name) + " loopback");
  for (bool input : {true, false}) {
    set_offset(name, offset, input);
    set_letter(name, letter, input);
  }
  return in_port(name);
}

sysmidi_port* MidiTest::in_port(const char* name) const {
  return sysmidi_nametoport(gensym(name), 1);
}

sysmidi_port* MidiTest::out_port(const char* name) const {
  return sysmidi_nametoport(gensym(name), 0);
}

// Each call polls one millisecond after the previous one: with clock_ starting at 1, two feeds
// poll at 1 and 2. The by-value vector keeps the bytes alive through the poll.
void MidiTest::feed(sysmidi_port* port, std::vector<uint8_t> bytes) {
  sysmidi_enqbigpacket(port, bytes.data(), 0.0, long(bytes.size()), 1);
  time_->poll_at(clock_);
  clock_ += 1;
}

// Reads until the call answers nonzero, which empties the ring, so a second call gives only
// packets sent since. The bytes are copied out of the ring's pointer.
std::vector<Packet> MidiTest::sent() {
  std::vector<Packet> out;
  sysmidi_port* p = nullptr;
  uint8_t* b = nullptr;
  double t = 0;
  long n = 0;
  while (sysmidi_rcvpacket(&p, &b, &t, &n) == 0) out.push_back({p, {b, b + n}});
  return out;
}

// saved_ takes the old "#P" binding in the initializer list, before the body replaces it. Ports
// are null until set_ports is called.
DevicePatcher::DevicePatcher(long context)
    : patcher_(static_cast<object*>(object_alloc(patcher_class()))),
      plug_(static_cast<object*>(object_alloc(plug_class()))),
      saved_(gensym("#P")->thing) {
  auto* p = reinterpret_cast<plug_double*>(plug_);
  p->plugcontext = context;
  p->in = nullptr;
  p->out = nullptr;
  p->asked = 0;
  object_obex_store(patcher_, gensym("##pluginterface##"), plug_);
  gensym("#P")->thing = patcher_;
}

// The old binding returns before the patcher is freed, so "#P" never points to a dead object.
// Nested instances must end in reverse order for this to hold.
DevicePatcher::~DevicePatcher() {
  gensym("#P")->thing = saved_;
  object_free(patcher_);
  object_free(plug_);
}

void DevicePatcher::set_ports(sysmidi_port* in, sysmidi_port* out) {
  auto* p = reinterpret_cast<plug_double*>(plug_);
  p->in = in;
  p->out = out;
}

int DevicePatcher::asked() const {
  return reinterpret_cast<plug_double*>(plug_)->asked;
}

}  // namespace zub::test
