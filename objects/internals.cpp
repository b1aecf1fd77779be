#include "objects/internals.h"

#include <iterator>
#include <mutex>

#include "kernel/runtime/class.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/namedhub.h"
#include "kernel/services.h"
#include "objects/control.h"
#include "objects/events.h"
#include "objects/expr.h"
#include "objects/follow.h"
#include "objects/ifthen.h"
#include "objects/legacy.h"
#include "objects/menubar.h"
#include "objects/midiinput.h"
#include "objects/midioutput.h"
#include "objects/midiparse.h"
#include "objects/midiraw.h"
#include "objects/midiseq.h"
#include "objects/numbers.h"
#include "objects/pack.h"
#include "objects/patchercontrol.h"
#include "objects/print.h"
#include "objects/pvar.h"
#include "objects/relays.h"
#include "objects/route.h"
#include "objects/setclock.h"
#include "objects/state.h"
#include "objects/trigger.h"

namespace zub::objects {

namespace {

// The order is fixed: a later class may rely on what an earlier one registered. Builders of
// classes that are not part of the system yet are empty entries in their places.
constexpr Builder kTable[] = {
    {"menubar_initclass", &menubar_initclass},
    {"loadbang_initclass", &loadbang_initclass},
    {"send_initclass", &send_initclass},
    {"receive_initclass", &receive_initclass},
    {"value_initclass", &value_initclass},
    {"print_initclass", &print_initclass},
    {"through_initclass", &through_initclass},
    {"absval_initclass", &absval_initclass},
    {"accum_initclass", &accum_initclass},
    {"active_initclass", &active_initclass},
    {"bag_initclass", &bag_initclass},
    {"bangbang_initclass", &bangbang_initclass},
    {"change_initclass", &change_initclass},
    {"closebang_initclass", &closebang_initclass},
    {"error_initclass", &error_initclass},
    {"expr_initclass", &expr_initclass},
    {"follow_initclass", &follow_initclass},
    {"freebang_initclass", &freebang_initclass},
    {"gate_initclass", &gate_initclass},
    {"grab_initclass", &grab_initclass},
    {"ifthen_initclass", &ifthen_initclass},
    {"integer_initclass", &integer_initclass},
    {"key_initclass", &key_initclass},
    {"keyup_initclass", &keyup_initclass},
    {"bendin_initclass", &bendin_initclass},
    {"bendout_initclass", &bendout_initclass},
    {"ctlin_initclass", &ctlin_initclass},
    {"ctlout_initclass", &ctlout_initclass},
    {"midiformat_initclass", &midiformat_initclass},
    {"midiin_initclass", &midiin_initclass},
    {"notein_initclass", &notein_initclass},
    {"noteout_initclass", &noteout_initclass},
    {"midiparse_initclass", &midiparse_initclass},
    {"midiout_initclass", &midiout_initclass},
    {"pgmin_initclass", &pgmin_initclass},
    {"pgmout_initclass", &pgmout_initclass},
    {"polyin_initclass", &polyin_initclass},
    {"polyout_initclass", &polyout_initclass},
    {"rtin_initclass", &rtin_initclass},
    {"sysexin_initclass", &sysexin_initclass},
    {"touchin_initclass", &touchin_initclass},
    {"touchout_initclass", &touchout_initclass},
    {"pack_initclass", &pack_initclass},
    {"pcontrol_initclass", &pcontrol_initclass},
    {"pvar_initclass", &pvar_initclass},
    {"unpack_initclass", &unpack_initclass},
    {"trigger_initclass", &trigger_initclass},
    {"thispatcher_initclass", &thispatcher_initclass},
    {"toolfile_initclass", nullptr},
    {"route_initclass", &route_initclass},
    {"switch_initclass", &switch_initclass},
    {"stripnote_initclass", &stripnote_initclass},
    {"random_initclass", &random_initclass},
    {"midiseq_initclass", &midiseq_initclass},
};

// The MIDI classes are built the first time a box of theirs is made (or any class is listed):
// most documents have none, and their builders are a third of the table's set-up. Each builder
// makes the one class named here, and does nothing once it exists.
struct OnFirstUse {
  const char* class_name;
  void (*build)();
};
constexpr OnFirstUse kOnFirstUse[] = {
    {"bendin", &bendin_initclass},       {"bendout", &bendout_initclass},
    {"ctlin", &ctlin_initclass},         {"ctlout", &ctlout_initclass},
    {"midiformat", &midiformat_initclass}, {"midiin", &midiin_initclass},
    {"notein", &notein_initclass},       {"noteout", &noteout_initclass},
    {"midiparse", &midiparse_initclass}, {"midiout", &midiout_initclass},
    {"pgmin", &pgmin_initclass},         {"pgmout", &pgmout_initclass},
    {"polyin", &polyin_initclass},       {"polyout", &polyout_initclass},
    {"rtin", &rtin_initclass},           {"sysexin", &sysexin_initclass},
    {"touchin", &touchin_initclass},     {"touchout", &touchout_initclass},
    {"seq", &midiseq_initclass},
};

// Registers the builder to run on first use when it is one of those; answers whether it was.
bool internals_defer(void (*build)()) {
  for (const OnFirstUse& f : kOnFirstUse) {
    if (f.build != build) continue;
    zub::class_register_lazy(gensym("box"), gensym(f.class_name), f.build);
    return true;
  }
  return false;
}

}  // namespace

const Builder* internals_table(size_t* count) {
  if (count) *count = std::size(kTable);
  return kTable;
}

}  // namespace zub::objects

void internals_initclass() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The creator comes first: the legacy classes it names become box classes made by it when
    // they are built.
    legacy_creator_init();
    // MIDI input reaches the input classes through these from the start, whether or not a
    // class of theirs is built yet (each answers nothing without its boxes).
    zub::builtin_services().stdin_sendinput = &stdin_sendinput;
    zub::builtin_services().midiin_sendinput = &midiin_sendinput;
    for (const zub::objects::Builder& b : zub::objects::kTable)
      if (b.build && !zub::objects::internals_defer(b.build)) b.build();
    // The classes that the legacy creator builds on first use are registered like the others
    // until it exists, so that boxes can make them by name.
    float_initclass();
    swap_initclass();
    setclock_initclass();
  });
}
