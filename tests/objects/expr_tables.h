// A stand-in for named integer tables: objects of a class "tabledata" bound to the tables' names,
// answering "gettabhandle" and "getsize", and the built-in objects' table hooks filled, while an
// instance lives, with the look-up that finds them. Changes announced through the hooks are
// recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct symbol;

namespace zub::test {

class Tables {
 public:
  Tables();
  ~Tables();
  Tables(const Tables&) = delete;
  Tables& operator=(const Tables&) = delete;

  // Binds a table of these elements to the name.
  void add(const char* name, std::vector<int32_t> values);
  // The elements of the named table now.
  std::vector<int32_t> data(const char* name) const;
  // The names whose tables were announced as changed, in order.
  std::vector<std::string> dirtied() const { return dirtied_; }

 private:
  struct Entry;
  static long get(symbol* name, int32_t*** data, long* size);
  static long dirty(symbol* name);
  std::vector<Entry*> entries_;
  std::vector<std::string> dirtied_;
  long (*saved_get_)(symbol*, int32_t***, long*);
  long (*saved_dirty_)(symbol*);
};

}  // namespace zub::test
