/*
 * Builds zip archives byte by byte in memory and gives each content test its own folder tree.
 * Before a test runs, the package, translation and localization state is reset and wired up, and a
 * user-dirs.dirs file sends the documents folder into the temporary tree. Tests may then add
 * package folders, and use_roots registers the roots for a later scan. The other helpers read
 * results back through the content code, the disk or the recorded console. The shared content
 * state is reset again afterwards, so one test's packages don't carry over into the next.
 */
#include "tests/content/content_fixture.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "content/contentfs.h"
#include "content/localize.h"
#include "content/packages.h"
#include "content/translation.h"
#include "content/wire.h"
#include "kernel/containers/dictionary.h"
#include "kernel/files/appfolders.h"
#include "kernel/runtime/symbol.h"

namespace zub::test {

namespace {

// Bitwise CRC-32 as zip expects it, low bit first. An empty string gives 0, and "123456789" gives
// 0xCBF43926.
uint32_t fixture_crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // folded in without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void fixture_put16(std::string& out, uint32_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char((v >> 8) & 0xFF));
}
// Low half first, so 0x04034b50 comes out as the bytes 50 4B 03 04.
void fixture_put32(std::string& out, uint32_t v) {
  fixture_put16(out, v & 0xFFFF);
  fixture_put16(out, v >> 16);
}

}  // namespace

std::string make_zip(const std::vector<ZipItem>& items) {
  std::string out, central;
  for (const ZipItem& item : items) {
    // Taken before the local header is written, because the central record must point at that
    // header's first byte.
    const uint32_t offset = uint32_t(out.size());
    const uint32_t crc = fixture_crc32(item.bytes);
    const uint32_t size = uint32_t(item.bytes.size());
    fixture_put32(out, 0x04034b50);
    fixture_put16(out, 10);
    fixture_put16(out, 0);
    fixture_put16(out, 0);  // stored
    fixture_put16(out, 0);
    fixture_put16(out, 0x21);
    fixture_put32(out, crc);
    fixture_put32(out, size);
    fixture_put32(out, size);
    fixture_put16(out, uint32_t(item.name.size()));
    fixture_put16(out, 0);
    out += item.name;
    out += item.bytes;
    const bool folder = !item.name.empty() && item.name.back() == '/';
    const uint32_t mode = item.link ? 0120777u : folder ? 040755u : 0100644u;
    fixture_put32(central, 0x02014b50);
    fixture_put16(central, (3u << 8) | 20u);  // made on Unix
    fixture_put16(central, 10);
    fixture_put16(central, 0);
    fixture_put16(central, 0);
    fixture_put16(central, 0);
    fixture_put16(central, 0x21);
    fixture_put32(central, crc);
    fixture_put32(central, size);
    fixture_put32(central, size);
    fixture_put16(central, uint32_t(item.name.size()));
    fixture_put16(central, 0);
    fixture_put16(central, 0);
    fixture_put16(central, 0);
    fixture_put16(central, 0);
    // The high half carries the Unix mode, which goes with the made-by field above naming Unix. A
    // folder gives 0x41ED0010: mode 040755 plus the DOS directory bit.
    fixture_put32(central, (mode << 16) | (folder ? 0x10u : 0u));
    fixture_put32(central, offset);
    central += item.name;
  }
  const uint32_t central_offset = uint32_t(out.size());
  out += central;
  fixture_put32(out, 0x06054b50);
  fixture_put16(out, 0);
  fixture_put16(out, 0);
  fixture_put16(out, uint32_t(items.size()));
  fixture_put16(out, uint32_t(items.size()));
  fixture_put32(out, uint32_t(central.size()));
  fixture_put32(out, central_offset);
  fixture_put16(out, 0);
  return out;
}

// config_ is built from temp_.folder(), so temp_ has to stay declared before config_ in the class.
ContentTest::ContentTest()
    : config_("XDG_CONFIG_HOME", temp_.folder() + "/config") {}

void ContentTest::SetUp() {
  content::packages_reset();
  content::translation_reset();
  content::localize_reset();
  content::content_wire();
  temp_.mkdir("config");
  temp_.write("config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + temp_.path("docs") + "\"\n");
  temp_.mkdir("docs/Zub 7");
  temp_.mkdir("factory");
  factory_ = content::folder_id_of(temp_.path("factory"));
}

void ContentTest::TearDown() {
  content::packages_reset();
  content::translation_reset();
  content::localize_reset();
}

std::string ContentTest::add_package(const std::string& folder, const std::string& info_json,
                                     const std::string& root) {
  const std::string path = temp_.mkdir(root + "/" + folder);
  if (!info_json.empty()) temp_.write(root + "/" + folder + "/package-info.json", info_json);
  return path;
}

std::string ContentTest::user_root() const { return temp_.path("docs/Zub 7/Packages"); }

std::string ContentTest::prefs() const {
  int16_t id = 0;
  preferences_path(nullptr, 1, &id);
  return content::system_path_of(id);
}

void ContentTest::use_roots() {
  content::packages_setroots(factory_, 0, content::folder_id_of(user_root()));
}

dictionary* ContentTest::info(const char* name) { return content::packages_info(gensym(name)); }

long ContentTest::info_long(const char* name, const char* key) {
  long v = -999;
  dictionary* d = info(name);
  if (!d || dictionary_getlong(d, gensym(key), &v) != 0) return -999;
  return v;
}

std::vector<std::string> ContentTest::names() {
  std::vector<std::string> out;
  for (symbol* s : content::packages_names()) out.push_back(s->name);
  return out;
}

std::vector<std::string> ContentTest::listing(const std::string& folder) {
  std::vector<std::string> out;
  for (const content::DirEntry& e : content::list_folder(folder)) out.push_back(e.name);
  return out;
}

bool ContentTest::posted(const std::string& text) const {
  // Matches any part of any line recorded so far, so a test that loops has to clear the console
  // between cases.
  for (const std::string& t : console_.texts())
    if (t.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace zub::test
