/*
 * Builds plug-in bundles on disk and gives each test a clean loader state to load them in. A test
 * writes its property list with info_plist, hands it to make_bundle along with one of the built
 * plug-ins, and afterwards searches the console rows. The name table and the record of failed
 * loads outlive a single test, so they are cleared both before and after it.
 */
#include "tests/loader/bundles/bundle_fixture.h"

#include <filesystem>

#include "loader/external.h"
#include "loader/nametab.h"

namespace zub::test {

namespace fs = std::filesystem;

const char* const kPlugExtMain = ZUB_PLUG_EXTMAIN;
const char* const kPlugMainOnly = ZUB_PLUG_MAINONLY;
const char* const kPlugNoEntry = ZUB_PLUG_NOENTRY;
const char* const kPlugUndefined = ZUB_PLUG_UNDEFINED;

// Pairs are read two at a time, and a key left without a value is dropped. Text goes in unescaped,
// so it must not contain XML markup characters.
std::string info_plist(const std::vector<std::string>& strings,
                       const std::vector<std::string>& properties) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n";
  for (size_t i = 0; i + 1 < strings.size(); i += 2)
    text += "<key>" + strings[i] + "</key><string>" + strings[i + 1] + "</string>\n";
  if (!properties.empty()) {
    text += "<key>TQ8ObjectProperties</key><dict>\n";
    for (size_t i = 0; i + 1 < properties.size(); i += 2)
      text += "<key>" + properties[i] + "</key><string>" + properties[i + 1] + "</string>\n";
    text += "</dict>\n";
  }
  return text + "</dict></plist>\n";
}

void BundleTest::SetUp() {
  LoaderTest::SetUp();
  // Saved before externals_init so that TearDown can put back the services as they were.
  saved_files_ = file_services();
  loader::externals_init();
  loader::nametab_reset();
  external_loadfailclear();
}

void BundleTest::TearDown() {
  external_loadfailclear();
  loader::nametab_reset();
  file_services() = saved_files_;
  LoaderTest::TearDown();
}

// A null plugin gives a bundle with no executable, and an empty plist one with no Info.plist.
// copy_file throws if the target exists, so each bundle needs its own name or folder.
std::string BundleTest::make_bundle(const std::string& name, const char* plugin,
                                    const std::string& plist, const std::string& executable,
                                    const std::string& folder) {
  fs::path bundle = fs::path(paths_.folder()) / folder / name;
  fs::create_directories(bundle / "Contents" / "Linux");
  std::string exe = executable;
  if (exe.empty()) exe = fs::path(name).stem().string();
  if (plugin) fs::copy_file(plugin, bundle / "Contents" / "Linux" / (exe + ".so"));
  if (!plist.empty()) {
    std::string rel = (fs::path(folder) / name / "Contents" / "Info.plist").string();
    paths_.write(rel, plist);
  }
  return bundle.string();
}

int BundleTest::rows_with(const std::string& text) const {
  int n = 0;
  // The comparison adds 1 for an equal row and 0 otherwise.
  for (const std::string& t : console_.texts()) n += t == text;
  return n;
}

bool BundleTest::row_containing(const std::string& part) const {
  for (const std::string& t : console_.texts())
    if (t.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace zub::test
