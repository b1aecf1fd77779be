#include "platform/namematch.h"

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <wctype.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <list>
#include <mutex>
#include <unordered_map>

#include "platform/folderref.h"
#include "platform/utf8.h"

namespace zub::platform {

namespace {

std::atomic<NameComposer> g_composer{nullptr};

// Lower case by the Unicode tables of the C library's UTF-8 locale (never the process's own
// locale, which may be anything).
locale_t utf8_locale() {
  static locale_t loc = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      if (locale_t l = newlocale(LC_CTYPE_MASK, name, locale_t(0))) return l;
    }
    return locale_t(0);
  }();
  return loc;
}

char32_t lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  locale_t loc = utf8_locale();
  return loc ? char32_t(towlower_l(wint_t(c), loc)) : c;
}

// One folder's entries by folded name, valid while the folder's modification time stays (adding,
// removing or renaming an entry changes it).
struct Table {
  Identity folder;
  int64_t changed_ns = 0;
  // The folder changed so shortly before the table was read that a further change could carry
  // the same time stamp: the table is read again at the next miss.
  bool racy = false;
  std::unordered_map<std::string, std::string> names;
};

// File systems stamp changes with a coarse clock; changes closer than this to a reading of the
// folder are not told apart by their time stamps.
constexpr int64_t kStampGrain = 50'000'000;

int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

constexpr size_t kKeptTables = 64;

struct Tables {
  std::mutex lock;
  std::list<Table> recent;  // most recently used first
  long reads = 0;
};

Tables& tables() {
  static Tables* t = new Tables;  // used by file operations during static destruction
  return *t;
}

int read_table(const char* folder, Table* table) {
  DIR* d = opendir(folder);
  if (!d) return errno;
  while (dirent* e = readdir(d)) {
    if (!is_plain_name(e->d_name)) continue;
    auto [it, added] = table->names.try_emplace(fold_name(e->d_name), e->d_name);
    if (!added && std::strcmp(e->d_name, it->second.c_str()) < 0) it->second = e->d_name;
  }
  closedir(d);
  return 0;
}

}  // namespace

void set_name_composer(NameComposer compose) { g_composer.store(compose); }

std::string fold_name(std::string_view name) {
  std::u32string composed;
  bool ascii = true;
  for (char ch : name) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  std::string out;
  out.reserve(name.size());
  const NameComposer compose = g_composer.load();
  if (ascii || !compose || !compose(name, &composed)) {
    for (char ch : name) out.push_back((ch >= 'A' && ch <= 'Z') ? char(ch + 32) : ch);
    return out;
  }
  for (char32_t c : composed) utf8_put(out, lower(c));
  return out;
}

int match_name(const char* folder, const char* name, std::string* actual) {
  if (!folder || !name || !is_plain_name(name)) return ENOENT;
  ItemInfo info;
  if (int err = stat_at(AT_FDCWD, folder, true, &info)) return err;
  if (!info.is_dir()) return ENOTDIR;
  const std::string key = fold_name(name);

  Tables& all = tables();
  std::lock_guard<std::mutex> hold(all.lock);
  auto it = all.recent.begin();
  while (it != all.recent.end() && !(it->folder == info.id)) ++it;
  if (it != all.recent.end() && (it->changed_ns != info.modified_ns || it->racy)) {
    all.recent.erase(it);
    it = all.recent.end();
  }
  if (it == all.recent.end()) {
    Table fresh;
    fresh.folder = info.id;
    fresh.changed_ns = info.modified_ns;
    fresh.racy = info.modified_ns >= now_ns() - kStampGrain;
    all.reads += 1;
    if (int err = read_table(folder, &fresh)) return err;
    all.recent.push_front(std::move(fresh));
    if (all.recent.size() > kKeptTables) all.recent.pop_back();
  } else if (it != all.recent.begin()) {
    all.recent.splice(all.recent.begin(), all.recent, it);
  }
  const Table& table = all.recent.front();
  auto found = table.names.find(key);
  if (found == table.names.end()) return ENOENT;
  if (actual) *actual = found->second;
  return 0;
}

void forget_name_tables() {
  Tables& all = tables();
  std::lock_guard<std::mutex> hold(all.lock);
  all.recent.clear();
  all.reads = 0;
}

long name_table_reads() {
  Tables& all = tables();
  std::lock_guard<std::mutex> hold(all.lock);
  return all.reads;
}

}  // namespace zub::platform
