/*
 * Builds a patcher as a tree of `Value` nodes, then prints the finished tree in one pass.
 * patcher_json() fills in the fixed settings and calls box() and cord() for the entries. Both draw
 * from one `Random` passed by reference, so the order of the draws is part of the output: adding,
 * removing or moving one changes what follows it for a given seed. `Printer` then walks the tree,
 * with value() and dictionary() calling each other for nested objects and arrays.
 */
#include "tests/support/patcher_json.h"

#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace zub::test {

namespace {

// A JSON value small enough to describe a patcher, printed in the writer's layout.
struct Value {
  // Selects which of the fields below the printer reads; the others keep their defaults. A
  // default-made Value prints as null.
  enum Kind { Long, Float, String, Null, Object, Array } kind = Null;
  long l = 0;
  double f = 0;
  std::string s;
  // An object's keys and values (two lists: a pair cannot hold the incomplete Value).
  std::vector<std::string> keys;
  // Runs parallel to `keys`: the value of keys[i] is values[i], so both lists must grow together,
  // as add() makes them do.
  std::vector<Value> values;
  std::vector<Value> items;

  static Value lng(long v) {
    Value x;
    x.kind = Long;
    x.l = v;
    return x;
  }
  static Value flt(double v) {
    Value x;
    x.kind = Float;
    x.f = v;
    return x;
  }
  static Value str(std::string v) {
    Value x;
    x.kind = String;
    x.s = std::move(v);
    return x;
  }
  static Value obj() {
    Value x;
    x.kind = Object;
    return x;
  }
  static Value arr() {
    Value x;
    x.kind = Array;
    return x;
  }
  // Keeps the order of insertion and does not look for an existing key, so a key added twice is
  // printed twice. The returned reference allows chaining; on a temporary it is valid only until
  // the end of the full expression.
  Value& add(const char* key, Value v) {
    keys.emplace_back(key);
    values.push_back(std::move(v));
    return *this;
  }
  Value& push(Value v) {
    items.push_back(std::move(v));
    return *this;
  }
};

// Makes each element a Float even when it is whole, so 22.0 prints as "22.0" and not as "22".
Value floats(std::initializer_list<double> list) {
  Value a = Value::arr();
  for (double d : list) a.push(Value::flt(d));
  return a;
}

Value strings(std::initializer_list<const char*> list) {
  Value a = Value::arr();
  for (const char* s : list) a.push(Value::str(s));
  return a;
}

class Printer {
 public:
  std::string out;

  // Writes its own indentation and a closing newline, so the comma after a nested dictionary lands
  // on a line of its own. Under a key, the tabs come between the " : " and the brace.
  void dictionary(const Value& v, int depth) {
    indent(depth);
    out += "{\n";
    bool first = true;
    for (size_t i = 0; i < v.keys.size(); ++i) {
      if (!first) out += ",\n";
      first = false;
      indent(depth + 1);
      string(v.keys[i]);
      out += " : ";
      value(v.values[i], depth + 1);
    }
    out += "\n";
    indent(depth);
    out += "}\n";
  }

 private:
  // Levels deeper than 511 get 511 tabs.
  void indent(int depth) { out.append(size_t(depth < 511 ? depth : 511), '\t'); }

  // Works byte by byte: the bytes of a multi-byte UTF-8 character match none of the cases and are
  // copied unchanged.
  void string(const std::string& s) {
    out += '"';
    for (char c : s) {
      switch (c) {
        case 8:
          out += "\\b";
          break;
        case 9:
          out += "\\t";
          break;
        case 10:
          out += "\\n";
          break;
        case 13:
          out += "\\r";
          break;
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        default:
          out += c;
          break;
      }
    }
    out += '"';
  }

  // Narrows to float first, so the text shows single precision, then trims zeros from the six
  // decimals but keeps one digit after the point: 34.0 goes from "34.000000" to "34.0", and 12.5
  // from "12.500000" to "12.5".
  void number(double f) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", double(float(f)));
    std::string t(buf);
    size_t point = t.find('.');
    if (point != std::string::npos)
      while (t.size() > point + 2 && t.back() == '0') t.pop_back();
    out += t;
  }

  void value(const Value& v, int depth) {
    switch (v.kind) {
      case Value::Long:
        out += std::to_string(v.l);
        break;
      case Value::Float:
        number(v.f);
        break;
      case Value::String:
        string(v.s);
        break;
      case Value::Null:
        out += "null";
        break;
      case Value::Object:
        dictionary(v, depth);
        break;
      case Value::Array: {
        out += "[ ";
        bool first = true;
        for (const Value& item : v.items) {
          if (!first) out += ", ";
          first = false;
          // An object inside an array is indented one level deeper than the key that holds the
          // array.
          value(item, depth + 1);
        }
        out += " ]";
        break;
      }
    }
  }
};

// A small deterministic generator (xorshift).
class Random {
 public:
  // A state of zero would stay zero through the shifts and xors of next(), so a zero seed is
  // replaced by a fixed non-zero one.
  explicit Random(uint32_t seed) : s_(seed ? seed : 0x9E3779B9u) {}
  uint32_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_;
  }
  // Answers 0 to n - 1; `n` must be positive, since it is the divisor.
  int below(int n) { return int(next() % uint32_t(n)); }
  // A coordinate on a 0.5 grid.
  double coord(int range) { return below(range * 2) / 2.0; }

 private:
  uint32_t s_;
};

// Object texts of classes Zub defines.
const char* const kObjectTexts[] = {
    "int 100",
    "+ 1",
    "route bang stop start",
    "pack 0 0.",
    "unpack s i f",
    "send tempo",
    "t b b i",
    "value shared",
    "sel 0 1",
    "- 1.",
    "* 2",
    "print result",
    "messfilt",
    "grab 2",
    "gate 2",
    "receive tempo",
};
// Texts are picked with below(std::size(...)), so adding an entry to one of these tables changes
// which texts a given seed picks, but not the number of draws.
const char* const kMessageTexts[] = {
    "set $1", "bang", "1 2 3, 4 5 6", "; tempo 120; transport start", "$1 $2", "stop", ";", "$3",
};
const char* const kComments[] = {
    "Press \"start\" to begin", "R\xC3\xA9glage du tempo \xE2\x80\x94 \xC3\xB1 \xE2\x98\xBA",
    "two lines\nof comment",    "path C:\\temp\\patch",
    "tab\tseparated",           "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x8E\xB9 keys",
};

// One draw out of ten picks the kind: 0-4 an object box, 5-6 a message, 7 a comment, 8 a number
// and 9 a toggle. The position is drawn before the branches, which then make different numbers of
// draws, so a change in one kind also shifts the boxes after it.
Value box(int index, Random& r) {
  Value b = Value::obj();
  int kind = r.below(10);
  double x = r.coord(1200), y = r.coord(900);
  b.add("id", Value::str(patcher_json_box_id(index)));
  if (kind < 5) {
    b.add("zubclass", Value::str("newobj"));
    int outs = 1 + r.below(3);
    b.add("numinlets", Value::lng(1 + r.below(3)));
    b.add("numoutlets", Value::lng(outs));
    Value types = Value::arr();
    for (int i = 0; i < outs; ++i) types.push(Value::str(i == 0 ? "" : (i == 1 ? "int" : "bang")));
    b.add("outlettype", std::move(types));
    // Elements of a braced list are evaluated from left to right, so draws made inside one have a
    // fixed order; as plain function arguments they would not.
    b.add("patching_rect", floats({x, y, 30.0 + r.below(120), 22.0}));
    b.add("text", Value::str(kObjectTexts[r.below(int(std::size(kObjectTexts)))]));
  } else if (kind < 7) {
    b.add("zubclass", Value::str("message"));
    b.add("numinlets", Value::lng(2));
    b.add("numoutlets", Value::lng(1));
    b.add("outlettype", strings({""}));
    b.add("patching_rect", floats({x, y, 50.0 + r.below(80), 22.0}));
    b.add("text", Value::str(kMessageTexts[r.below(int(std::size(kMessageTexts)))]));
  } else if (kind < 8) {
    b.add("fontname", Value::str("Arial Bold"));
    b.add("fontsize", Value::flt(13.0));
    b.add("linecount", Value::lng(2));
    b.add("zubclass", Value::str("comment"));
    b.add("numinlets", Value::lng(1));
    b.add("numoutlets", Value::lng(0));
    b.add("patching_rect", floats({x, y, 150.0, 33.0}));
    b.add("text", Value::str(kComments[r.below(int(std::size(kComments)))]));
  } else if (kind < 9) {
    b.add("zubclass", Value::str("number"));
    b.add("numinlets", Value::lng(1));
    b.add("numoutlets", Value::lng(2));
    b.add("outlettype", strings({"", "bang"}));
    b.add("parameter_enable", Value::lng(0));
    b.add("patching_rect", floats({x, y, 50.0, 22.0}));
  } else {
    b.add("zubclass", Value::str("toggle"));
    b.add("numinlets", Value::lng(1));
    b.add("numoutlets", Value::lng(1));
    b.add("outlettype", strings({"int"}));
    b.add("parameter_enable", Value::lng(0));
    b.add("patching_rect", floats({x, y, 24.0, 24.0}));
    b.add("presentation", Value::lng(1));
    b.add("presentation_rect", floats({r.coord(600), r.coord(400), 24.0, 24.0}));
  }
  // add() answers an lvalue reference to the temporary, so the return copies the entry out before
  // the temporary is destroyed.
  return Value::obj().add("box", std::move(b));
}

// `boxes` must be at least 1, as both ends are drawn from ids 1 to `boxes`. The optional keys
// follow the index and not the generator: cords 3, 14, 25 are hidden, 1, 6, 11 have midpoints, and
// 2, 9, 16 have an order.
Value cord(int index, int boxes, Random& r) {
  Value c = Value::obj();
  Value source = Value::arr();
  source.push(Value::str(patcher_json_box_id(1 + r.below(boxes)))).push(Value::lng(r.below(3)));
  Value destination = Value::arr();
  destination.push(Value::str(patcher_json_box_id(1 + r.below(boxes))))
      .push(Value::lng(r.below(2)));
  c.add("source", std::move(source));
  c.add("destination", std::move(destination));
  if (index % 11 == 3) c.add("hidden", Value::lng(1));
  if (index % 5 == 1)
    c.add("midpoints", floats({r.coord(1200), r.coord(900), r.coord(1200), r.coord(900)}));
  if (index % 7 == 2) c.add("order", Value::lng(r.below(3)));
  return Value::obj().add("patchline", std::move(c));
}

}  // namespace

std::string patcher_json_box_id(int index) {
  return "obj-" + std::to_string(index);
}

std::string patcher_json(int boxes, int cords, uint32_t seed) {
  Random r(seed);
  Value p = Value::obj();
  p.add("fileversion", Value::lng(1));
  p.add("appversion", Value::obj()
                          .add("major", Value::lng(1))
                          .add("minor", Value::lng(0))
                          .add("revision", Value::lng(0))
                          .add("architecture", Value::str("x86"))
                          .add("modernui", Value::lng(1)));
  p.add("classnamespace", Value::str("box"));
  p.add("rect", floats({34.0, 87.0, 1200.0, 780.0}));
  p.add("bglocked", Value::lng(0));
  p.add("openinpresentation", Value::lng(0));
  p.add("default_fontsize", Value::flt(12.0));
  p.add("default_fontface", Value::lng(0));
  p.add("default_fontname", Value::str("Arial"));
  p.add("gridonopen", Value::lng(1));
  p.add("gridsize", floats({15.0, 15.0}));
  p.add("gridsnaponopen", Value::lng(1));
  p.add("objectsnaponopen", Value::lng(1));
  p.add("statusbarvisible", Value::lng(2));
  p.add("toolbarvisible", Value::lng(1));
  p.add("boxanimatetime", Value::lng(200));
  p.add("enablehscroll", Value::lng(1));
  p.add("enablevscroll", Value::lng(1));
  p.add("devicewidth", Value::flt(0.0));
  p.add("description", Value::str(""));
  p.add("digest", Value::str(""));
  p.add("tags", Value::str(""));
  p.add("style", Value::str(""));
  p.add("subpatcher_template", Value::str(""));
  Value box_list = Value::arr();
  // All boxes are drawn before the first cord, so for one seed a larger `boxes` keeps the earlier
  // boxes as they were but changes the cords.
  for (int i = 1; i <= boxes; ++i) box_list.push(box(i, r));
  p.add("boxes", std::move(box_list));
  Value cord_list = Value::arr();
  // Without boxes there is nothing to connect, and below(0) would divide by zero, so the list then
  // stays empty whatever `cords` says.
  for (int i = 0; i < cords && boxes > 0; ++i) cord_list.push(cord(i, boxes, r));
  p.add("lines", std::move(cord_list));
  p.add("dependency_cache", Value::arr());
  p.add("autosave", Value::lng(0));

  Printer printer;
  printer.dictionary(Value::obj().add("patcher", std::move(p)), 0);
  // A member of a local object is not moved implicitly on return; without the move the whole text
  // would be copied.
  return std::move(printer.out);
}

// Estimates the count from a sample of 1000 boxes and cords, then grows it until the text is long
// enough. The result may be longer than asked: for 0 bytes it still holds one box.
std::string patcher_json_of_size(size_t bytes, uint32_t seed) {
  const std::string sample = patcher_json(1000, 1000, seed);
  // With a sample of 400000 bytes, a request for 1000000 gives 2500 + 1 boxes.
  int n = int(double(bytes) / double(sample.size()) * 1000.0) + 1;
  std::string text = patcher_json(n, n, seed);
  while (text.size() < bytes) {
    // Grows by about a sixteenth, 1600 to 1701 for example; the + 1 keeps the loop advancing when
    // n is below 16.
    n += n / 16 + 1;
    text = patcher_json(n, n, seed);
  }
  return text;
}

}  // namespace zub::test
