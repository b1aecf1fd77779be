// Property lists: the "Info.plist" of a bundle, an XML document whose top element "plist" holds
// one "dict" of "key" elements, each followed by its value. Zub reads the string values of that
// top dictionary ("CFBundleIdentifier", "CFBundleVersion", "CFBundleExecutable" ...); values of
// other kinds (numbers, booleans, arrays) are stepped over. A dictionary value of the top
// dictionary ("TQ8ObjectProperties") may be read as well, one level deep: its string values.
//
// The reader is strict about what could make a small file expensive or reach outside it: a
// document that declares entities (in an internal subset, or parameter entities) is refused, and
// no external subset is ever read. A document type declaration without declarations is allowed.
// Zub writes its own lists without one.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace zub::platform {

// The most bytes a property list file may hold.
constexpr size_t PLIST_MOST_BYTES = 1 << 20;

using PlistStrings = std::map<std::string, std::string>;
// The dictionary values of the top dictionary, by key, each with its string values.
using PlistDicts = std::map<std::string, PlistStrings>;

// The string values of the top dictionary: true, or false when the text is not a well-formed
// property list (or declares entities); `out` then holds nothing.
bool plist_parse(std::string_view text, PlistStrings* out);
// The same, also giving the dictionary values (null: not wanted).
bool plist_parse(std::string_view text, PlistStrings* out, PlistDicts* dicts);
// The same for a file of at most PLIST_MOST_BYTES bytes.
bool plist_read(const std::string& path, PlistStrings* out);
bool plist_read(const std::string& path, PlistStrings* out, PlistDicts* dicts);

// The string of a key, or an empty text.
std::string plist_string(const PlistStrings& strings, const char* key);

}  // namespace zub::platform
