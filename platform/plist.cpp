/*
 * Extracts the string values of a property list with expat, whose callbacks share one Reader.
 * plist_read loads a file and passes its text to plist_parse, which runs the parser and hands the
 * collected maps over only when the whole document was accepted. on_start, on_text and on_end
 * steer by element depth: 1 is the top element, 2 its dictionary, 3 the keys and values, 4 the
 * content of a nested dictionary. A declared entity stops the parse at once.
 */
#include "platform/plist.h"

#include <expat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace zub::platform {

namespace {

struct Reader {
  XML_Parser parser = nullptr;
  // Raised first in on_start and lowered last in on_end, so both see the same number for one
  // element.
  int depth = 0;
  bool refused = false;  // entities were declared: the document is not read
  bool shape = true;     // "plist" holding "dict" at the top
  bool in_dict = false;
  bool dict_seen = false;
  // The element being read at the dictionary's level (depth 3) and its text.
  std::string element;
  std::string text;
  // True only inside a "key" or "string" element, so line breaks between elements and the text of
  // numbers never reach `text`.
  bool collecting = false;
  // The key waiting for its value.
  std::string key;
  bool have_key = false;
  PlistStrings strings;
  // A dictionary value of the top dictionary, read one level deep: its key and its strings.
  bool in_nested = false;
  std::string nested_key;
  std::string inner_key;
  bool have_inner_key = false;
  PlistDicts dicts;
};

// XML_FALSE makes the stop final: XML_Parse then returns an error instead of a state that could be
// resumed.
void refuse(Reader* r) {
  r->refused = true;
  XML_StopParser(r->parser, XML_FALSE);
}

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char**) {
  auto* r = static_cast<Reader*>(data);
  ++r->depth;
  if (r->depth == 1) {
    if (std::strcmp(name, "plist") != 0) r->shape = false;
  } else if (r->depth == 2) {
    // The first element inside "plist" must be the dictionary; anything after it is ignored.
    if (!r->dict_seen) {
      r->dict_seen = true;
      if (std::strcmp(name, "dict") == 0) r->in_dict = true;
      else r->shape = false;
    }
  } else if (r->depth == 3 && r->in_dict) {
    r->element = name;
    r->text.clear();
    r->collecting = std::strcmp(name, "key") == 0 || std::strcmp(name, "string") == 0;
    // A dictionary without a waiting key has no name to be stored under, so its content is passed
    // over.
    if (r->have_key && std::strcmp(name, "dict") == 0) {
      r->in_nested = true;
      r->nested_key = r->key;
      r->have_inner_key = false;
      r->dicts[r->nested_key];  // an empty dictionary is still there
    }
  } else if (r->depth == 4 && r->in_nested) {
    r->text.clear();
    r->collecting = std::strcmp(name, "key") == 0 || std::strcmp(name, "string") == 0;
  }
}

void XMLCALL on_end(void* data, const XML_Char* name) {
  auto* r = static_cast<Reader*>(data);
  if (r->depth == 4 && r->in_nested) {
    if (std::strcmp(name, "key") == 0) {
      r->inner_key = r->text;
      r->have_inner_key = true;
    } else if (r->have_inner_key) {
      // A repeated key overwrites the earlier string. A value of another kind still uses up its
      // key, so the next string is not paired with it.
      if (std::strcmp(name, "string") == 0) r->dicts[r->nested_key][r->inner_key] = r->text;
      r->have_inner_key = false;
    }
    r->collecting = false;
  } else if (r->depth == 3 && r->in_dict) {
    r->in_nested = false;
    if (std::strcmp(name, "key") == 0) {
      // Of two keys in a row the later one wins and the first is left without a value.
      r->key = r->text;
      r->have_key = true;
    } else if (r->have_key) {
      // The value of the waiting key: kept when it is a string, stepped over otherwise.
      if (std::strcmp(name, "string") == 0) r->strings[r->key] = r->text;
      r->have_key = false;
    }
    r->collecting = false;
  } else if (r->depth == 2) {
    r->in_dict = false;
  }
  --r->depth;
}

// Expat may deliver one text in several pieces, for instance around "&amp;", so pieces are
// appended until the element ends. `s` is not null-terminated. The depth test drops text of
// elements nested deeper.
void XMLCALL on_text(void* data, const XML_Char* s, int len) {
  auto* r = static_cast<Reader*>(data);
  if (r->collecting && (r->depth == 3 || (r->depth == 4 && r->in_nested)) && len > 0)
    r->text.append(s, size_t(len));
}

void XMLCALL on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                       const XML_Char*, const XML_Char*, const XML_Char*) {
  refuse(static_cast<Reader*>(data));
}

void XMLCALL on_unparsed(void* data, const XML_Char*, const XML_Char*, const XML_Char*,
                         const XML_Char*, const XML_Char*) {
  refuse(static_cast<Reader*>(data));
}

int XMLCALL on_external(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                        const XML_Char*) {
  // Returning an error fails the parse, where a success status would let it go on without the
  // external text.
  return XML_STATUS_ERROR;
}

}  // namespace

bool plist_parse(std::string_view text, PlistStrings* out) {
  return plist_parse(text, out, nullptr);
}

bool plist_parse(std::string_view text, PlistStrings* out, PlistDicts* dicts) {
  if (out) out->clear();
  if (dicts) dicts->clear();
  // Checked before the parser exists; the limit also keeps the size within the int that XML_Parse
  // takes.
  if (text.size() > PLIST_MOST_BYTES) return false;
  Reader r;
  r.parser = XML_ParserCreate("UTF-8");
  if (!r.parser) return false;
  XML_SetUserData(r.parser, &r);
  XML_SetElementHandler(r.parser, on_start, on_end);
  XML_SetCharacterDataHandler(r.parser, on_text);
  XML_SetEntityDeclHandler(r.parser, on_entity);
  XML_SetUnparsedEntityDeclHandler(r.parser, on_unparsed);
  XML_SetExternalEntityRefHandler(r.parser, on_external);
  XML_SetParamEntityParsing(r.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  // XML_TRUE marks this as the last piece, so an element left open is an error.
  XML_Status status = XML_Parse(r.parser, text.data(), int(text.size()), XML_TRUE);
  XML_ParserFree(r.parser);
  // An empty "plist" element has the right shape so far but holds no dictionary; dict_seen catches
  // it.
  if (status != XML_STATUS_OK || r.refused || !r.shape || !r.dict_seen) return false;
  if (out) *out = std::move(r.strings);
  if (dicts) *dicts = std::move(r.dicts);
  return true;
}

bool plist_read(const std::string& path, PlistStrings* out) {
  return plist_read(path, out, nullptr);
}

bool plist_read(const std::string& path, PlistStrings* out, PlistDicts* dicts) {
  if (out) out->clear();
  if (dicts) dicts->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  std::string text;
  // The opened descriptor is examined, not the path, so the checks concern the same file that is
  // read below.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= PLIST_MOST_BYTES;
  if (ok) {
    text.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < text.size()) {
      ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n <= 0) break;
      got += size_t(n);
    }
    // A file that became shorter after fstat leaves no tail of zero bytes in the text.
    text.resize(got);
  }
  ::close(fd);
  return ok && plist_parse(text, out, dicts);
}

// A missing key and a key with an empty string give the same answer.
std::string plist_string(const PlistStrings& strings, const char* key) {
  auto it = strings.find(key ? key : "");
  return it == strings.end() ? std::string() : it->second;
}

}  // namespace zub::platform
