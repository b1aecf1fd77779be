// What the tests of the MIDI objects share: the MIDI manager with the loop-back driver bundle
// loaded (its ports "loop in" and "loop out", plus pairs made on request), packets fed into an
// input port and the bytes sent to the output ports read back, the scheduler polled by hand on a
// fake time line, and a host interface double for objects made in a device patcher.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kernel/services.h"
#include "kernel/midi/midimanager.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/path_guards.h"
#include "tests/support/sched_time.h"
#include "tests/support/temp_paths.h"

struct sysmidi_port;

namespace zub::test {

// A packet that came back from the driver: its input port and bytes.
struct Packet {
  sysmidi_port* port;
  std::vector<uint8_t> bytes;
  bool operator==(const Packet&) const = default;
};

class MidiTest : public ObjectsTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes an object as `make` does; it hears of deleted ports.
  object* box(const char* classname, const std::string& args = "");
  // Makes a pair of ports of the loop-back driver ("createinport name", "createoutport name")
  // with the channel offset and letter given; answers the input port.
  sysmidi_port* pair(const char* name, int offset, int letter);
  sysmidi_port* in_port(const char* name) const;
  sysmidi_port* out_port(const char* name) const;
  void set_offset(const char* name, int offset, bool input);
  void set_letter(const char* name, int letter, bool input);

  // Writes a packet into an input port and polls the scheduler once, as the timer would.
  void feed(sysmidi_port* port, std::vector<uint8_t> bytes);
  // Reads the packets sent to output ports back from the ring, without dispatching them.
  std::vector<Packet> sent();
  // Polls the scheduler at `offset` milliseconds of the fake time line.
  void poll_at(double offset) { time_->poll_at(offset); }
  double now() const { return time_->now() - time_->base(); }

  // Sends "createinport" or "deleteinport"... to the manager, as the setup window does.
  void manager(const std::string& selector, const std::string& args);

  object* driver_ = nullptr;
  sysmidi_port* loop_in_ = nullptr;
  sysmidi_port* loop_out_ = nullptr;
  double clock_ = 1;  // next poll time
  std::optional<SchedTime> time_;
  std::optional<EnvVar> config_;
  std::optional<TempPaths> paths_;
  BuiltinServices saved_builtin_{};
  FileServices saved_files_{};
  midi::Hooks saved_hooks_{};
};

// A host interface of a device patcher: a patcher double bound to "#P" while alive, whose store
// holds the interface under "##pluginterface##"; the interface answers "plugcontext" with
// `context` and "midiinport" / "midioutport" with the ports set here.
class DevicePatcher {
 public:
  explicit DevicePatcher(long context);
  ~DevicePatcher();
  DevicePatcher(const DevicePatcher&) = delete;
  DevicePatcher& operator=(const DevicePatcher&) = delete;
  void set_ports(sysmidi_port* in, sysmidi_port* out);
  // How often the interface was asked for a port.
  int asked() const;

 private:
  object* patcher_;
  object* plug_;
  void* saved_;
};

}  // namespace zub::test
