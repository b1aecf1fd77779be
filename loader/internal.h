// What the loader's modules share: the four-character types of its roads, the steps around every
// load (the recursion list, preload and postload), and the JSON road used by lowload_type.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/files/filetypes.h"
#include "kernel/runtime/types.h"

namespace zub::loader {

constexpr uint32_t TYPE_JSON = fourcc("JSON");
constexpr uint32_t TYPE_DUDA = fourcc("dUda");
constexpr uint32_t TYPE_ZUBB = fourcc("zubb");
constexpr uint32_t TYPE_SLVX = fourcc("SlvX");
constexpr uint32_t TYPE_TEXT = fourcc("TEXT");
constexpr uint32_t TYPE_AZBD = fourcc("azbd");
constexpr uint32_t TYPE_COLLECTIVE = fourcc("zb@c");
constexpr uint32_t TYPE_RESCOLLECTIVE = fourcc("zubc");
constexpr uint32_t TYPE_LESSON = fourcc("mLsn");
constexpr uint32_t TYPE_PACKAGE = fourcc("mPak");
constexpr uint32_t TYPE_PROJECT = fourcc("mPrj");
constexpr uint32_t TYPE_PROJECTZIP = fourcc("mZip");
constexpr uint32_t TYPE_EXTERNAL = fourcc("iLaX");

// The kind masks of type lists: documents, externals, collectives, devices, snippets.
constexpr long MASK_DOCUMENTS = 1;
constexpr long MASK_EXTERNALS = 2;
constexpr long MASK_OPENABLE = 77;   // documents, collectives, devices, snippets
constexpr long MASK_DROPPABLE = 79;  // the same and externals

// The recursion check: false (after the two errors) when the name is being loaded already;
// otherwise the name joins the list.
bool checkrecurse(const char* name);
void collapserecurse();
// The steps around a load: preload answers whether the load is nested in another.
bool preload(int16_t path);
void postload(void* obj, bool nested);

// The JSON road of lowload_type: whether the file (by its first 256 bytes) is a JSON patcher,
// keeping its text when it had to be read, and the load itself.
bool json_road(const char* name, int16_t path, std::string* text, bool* have_text);
void* json_load(const char* name, int16_t path, long argc, atom* argv, symbol* name_space,
                std::string* text);

// Sends a message without arguments when the object answers it.
void send_if_answered(void* obj, const char* selector);

}  // namespace zub::loader
