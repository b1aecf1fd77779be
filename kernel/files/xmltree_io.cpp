/*
 * Reads XML text into the node tree through expat and writes the tree back as text. For reading,
 * parse feeds expat, whose callbacks append new nodes under the document's currentnode and move
 * that pointer down at a start and up at an end; a callback that fails calls stop, which ends the
 * parse with an error. For writing, write_node and write_element walk the tree recursively and
 * collect the text in an Out, which converts each piece when a converter is set; the finished text
 * then goes to memory or a file. The layout is either one item per line or the reference-page
 * rules, which keep inline elements within the text.
 */
#include "kernel/files/xmltree_io.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/runtime/charset.h"
#include "kernel/runtime/linklist.h"
#include "kernel/files/fileops.h"
#include "kernel/files/dialogs.h"
#include "kernel/files/filehooks.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"

namespace {

using zub::xml_syms;

constexpr uint32_t kTextType = zub::fourcc("TEXT");

// Parsing ----------------------------------------------------------------------------------

struct XmltreeIoParse {
  xmltree_document* doc;
  XML_Parser parser;
  const char* refused;  // why the parse was stopped, or null
};

// Where the next node goes: the document itself, an open element or an open CDATA section. It is
// returned by reference, so the callbacks move it by assignment.
xmltree_node*& current(XmltreeIoParse* p) { return p->doc->currentnode; }

// Keeps the first reason given. XML_FALSE makes the stop final, so XML_Parse returns an error.
// Expat may still make some callbacks afterwards, which is why those that add nodes or move the
// current node test stopped() first.
void stop(XmltreeIoParse* p, const char* why) {
  if (!p->refused) p->refused = why;
  XML_StopParser(p->parser, XML_FALSE);
}

bool stopped(XmltreeIoParse* p) { return p->refused != nullptr; }

// Takes over n: it ends up in the tree or is freed. After a failure the caller's pointer is dead,
// so stopped() must be tested before the node is used again. A null n counts as a failed
// allocation, which lets callers pass on the result of a make function.
void append(XmltreeIoParse* p, xmltree_node* n) {
  if (!n) {
    stop(p, "out of memory");
    return;
  }
  if (zub::xmltree_append_fresh(current(p), n) != ERR_NONE) {
    object_free(n);
    stop(p, "out of memory");
  }
}

void XMLCALL on_xmldecl(void* user, const XML_Char*, const XML_Char* encoding, int) {
  auto* p = static_cast<XmltreeIoParse*>(user);
  symbol* e = encoding ? gensym(encoding) : nullptr;
  // A missing or unknown encoding falls back to UTF-8 and clears xmldecl, so a later write leaves
  // the declaration out.
  if (e && zub::xmltree_known_encoding(e)) {
    p->doc->encoding = e;
    p->doc->xmldecl = 1;
  } else {
    p->doc->encoding = xml_syms().utf8;
    p->doc->xmldecl = 0;
  }
}

void XMLCALL on_start(void* user, const XML_Char* name, const XML_Char** atts) {
  auto* p = static_cast<XmltreeIoParse*>(user);
  if (stopped(p)) return;
  // depth counts open elements and CDATA sections. The 512th nested element finds 511 here and
  // goes in; the 513th finds 512 and ends the parse. This also bounds the recursion of write_node
  // and print_node over a parsed tree.
  if (p->doc->depth >= XMLTREE_MAX_DEPTH) {
    stop(p, "elements nested too deep");
    return;
  }
  xmltree_node* el = zub::xmltree_make_element(p->doc, gensym(name));
  append(p, el);
  // If append failed, el has been freed and must not become the current node.
  if (stopped(p)) return;
  current(p) = el;
  ++p->doc->depth;
  // Expat passes names and values in turn, ended by a null name, hence the step of two.
  for (const XML_Char** a = atts; a && a[0]; a += 2) {
    xmltree_attribute* at = zub::xmltree_make_attribute(p->doc, gensym(a[0]), a[1] ? a[1] : "");
    if (!at || zub::xmltree_add_fresh_attribute(el, at) != ERR_NONE) {
      // The attribute does not belong to the element yet, so it is freed here. The element is
      // already in the tree and is freed with it.
      if (at) object_free(at);
      stop(p, "out of memory");
      return;
    }
  }
}

void XMLCALL on_end(void* user, const XML_Char*) {
  auto* p = static_cast<XmltreeIoParse*>(user);
  if (stopped(p)) return;
  --p->doc->depth;
  // The closed node stays in its parent's child list; just the insertion point moves up. A node
  // without a parent remains current, so the pointer does not become null during a parse.
  if (current(p)->parentnode) current(p) = current(p)->parentnode;
}

// Expat may deliver one run of text in several calls, so the bytes are joined to a text node that
// is the last child. "ab" and "c" in two calls give one node "abc", while an element or comment
// between them starts a new node. s is not terminated, so its length goes along.
void XMLCALL on_chars(void* user, const XML_Char* s, int len) {
  auto* p = static_cast<XmltreeIoParse*>(user);
  if (stopped(p) || len <= 0) return;
  xmltree_node* cur = current(p);
  xmltree_node* target = nullptr;
  // Inside a CDATA section the current node is the CDATA node itself, which gathers the data
  // directly instead of getting a text child.
  if (cur->nodetype == xml_syms().cdata)
    target = cur;
  else if (cur->lastchild && cur->lastchild->nodetype == xml_syms().text)
    target = cur->lastchild;
  if (target) {
    if (xmltree_charnode_appendbytes(reinterpret_cast<xmltree_charnode*>(target), s, len) !=
        ERR_NONE)
      stop(p, "out of memory");
    return;
  }
  xmltree_charnode* t = zub::xmltree_make_charnode(p->doc, xml_syms().text, s, len);
  append(p, t ? &t->node : nullptr);
}

void XMLCALL on_comment(void* user, const XML_Char* data) {
  auto* p = static_cast<XmltreeIoParse*>(user);
  if (stopped(p)) return;
  xmltree_charnode* c =
      zub::xmltree_make_charnode(p->doc, xml_syms().comment, data, long(std::strlen(data)));
  append(p, c ? &c->node : nullptr);
}

void XMLCALL on_cdata_start(void* user) {
  auto* p = static_cast<XmltreeIoParse*>(user);
  if (stopped(p)) return;
  // Starts empty and is filled by on_chars while it is current. on_cdata_end undoes both the move
  // and the depth count, so the two callbacks must stay in step.
  xmltree_charnode* c = zub::xmltree_make_charnode(p->doc, xml_syms().cdata, "", 0);
  append(p, c ? &c->node : nullptr);
  if (stopped(p)) return;
  current(p) = &c->node;
  ++p->doc->depth;
}

void XMLCALL on_cdata_end(void* user) {
  auto* p = static_cast<XmltreeIoParse*>(user);
  if (stopped(p)) return;
  --p->doc->depth;
  if (current(p)->parentnode) current(p) = current(p)->parentnode;
}

void XMLCALL on_pi(void* user, const XML_Char* target, const XML_Char* data) {
  auto* p = static_cast<XmltreeIoParse*>(user);
  // The document has room for one instruction, so a later one replaces an earlier one. Its place
  // among the nodes is not kept: write_document puts it ahead of them.
  p->doc->pi = 1;
  p->doc->pitarget = gensym(target ? target : "");
  p->doc->pidata = gensym(data ? data : "");
}

void XMLCALL on_doctype_start(void*, const XML_Char*, const XML_Char*, const XML_Char*, int) {}
void XMLCALL on_doctype_end(void*) {}
void XMLCALL on_default(void*, const XML_Char*, int) {}

// An entity declaration could expand without bound (in attribute values expat always expands
// them): such documents are refused.
void XMLCALL on_entity(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                       const XML_Char*, const XML_Char*, const XML_Char*) {
  stop(static_cast<XmltreeIoParse*>(user), "entity declarations are not read");
}

void report_error(XML_Parser parser, const char* text, long length, const char* filename) {
  // Expat answers -1 when it has no position, so the value is clamped before it is used to index
  // text. It counts bytes of the text handed to parse, which is the converted text when the caller
  // had to decode the file.
  long index = long(XML_GetCurrentByteIndex(parser));
  index = std::clamp<long>(index, 0, length);
  const char* message = XML_ErrorString(XML_GetErrorCode(parser));
  if (filename)
    error("xmltree_document: error reading file %s at byte offset %ld / %s", filename, index,
          message ? message : "");
  else
    error("xmltree_document: error reading buffer at byte offset %ld / %s", index,
          message ? message : "");
  long line = 1;
  for (long i = 0; i < index; ++i)
    if (text[i] == '\n') ++line;
  // The excerpt runs from the error to the end of its line, at most 255 bytes, and is printed by
  // length because no terminator follows it there.
  long end = index;
  while (end < length && end - index < 255 && text[end] && text[end] != '\n' && text[end] != '\r')
    ++end;
  error("line (%ld): %.*s", line, int(end - index), text + index);
}

// Adds nodes after the children the document already has, and nodes added before an error stay in
// the tree. Emptying the document first is up to the caller, as xmltree_document_read does.
long parse(xmltree_document* doc, const char* text, long length, const char* filename) {
  doc->currentnode = &doc->node;
  doc->depth = 0;
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (!parser) {
    error("xmltree_document: could not allocate memory for parser");
    return ERR_OUT_OF_MEMORY;
  }
  // Expat keeps the address of this local, so the parser must be freed before the function
  // returns.
  XmltreeIoParse p{doc, parser, nullptr};
  XML_SetUserData(parser, &p);
  XML_SetXmlDeclHandler(parser, on_xmldecl);
  XML_SetElementHandler(parser, on_start, on_end);
  // The empty handler has an effect: setting it with XML_SetDefaultHandler also stops expat from
  // expanding internal entities in text.
  XML_SetDefaultHandler(parser, on_default);
  XML_SetCharacterDataHandler(parser, on_chars);
  XML_SetCommentHandler(parser, on_comment);
  XML_SetDoctypeDeclHandler(parser, on_doctype_start, on_doctype_end);
  XML_SetCdataSectionHandler(parser, on_cdata_start, on_cdata_end);
  XML_SetProcessingInstructionHandler(parser, on_pi);
  XML_SetEntityDeclHandler(parser, on_entity);
  bool ok = true;
  long at = 0;
  // XML_Parse takes an int length, so very long text goes in several pieces. The body runs once
  // even for length 0, because expat needs its final call; it then reports that the document has
  // no element.
  do {
    const long chunk = std::min<long>(length - at, INT_MAX / 2);
    const bool last = at + chunk >= length;
    if (XML_Parse(parser, text + at, int(chunk), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
      ok = false;
      break;
    }
    at += chunk;
  } while (at < length);
  if (!ok) {
    // A refusal gives two messages: the reason kept by stop, then expat's own error with its
    // position. report_error asks the parser, so it must run before XML_ParserFree.
    if (p.refused) error("xmltree_document: %s", p.refused);
    report_error(parser, text, length, filename);
  }
  XML_ParserFree(parser);
  doc->currentnode = nullptr;
  doc->depth = 0;
  return ok ? ERR_NONE : ERR_GENERIC;
}

// Whether expat should get the bytes as they are: it reads UTF-8, UTF-16 (by byte-order mark or
// the first characters) and any declared encoding itself. Only undeclared text that is not UTF-8
// is converted first, once.
bool read_as_is(const char* bytes, long length) {
  if (length < 2) return true;
  const auto* u = reinterpret_cast<const unsigned char*>(bytes);
  // Byte-order marks of UTF-8 and UTF-16, or a zero in the first two bytes, which means UTF-16
  // without a mark: its first less-than sign is 3C 00 or 00 3C.
  if ((u[0] == 0xEF && length > 2 && u[1] == 0xBB && u[2] == 0xBF) ||
      (u[0] == 0xFE && u[1] == 0xFF) || (u[0] == 0xFF && u[1] == 0xFE) || u[0] == 0 || u[1] == 0)
    return true;
  if (length > 5 && std::memcmp(bytes, "<?xml", 5) == 0) {
    // The search stops at the end of the declaration, so the word "encoding" later in the document
    // does not count.
    const char* end = static_cast<const char*>(std::memchr(bytes, '>', size_t(length)));
    const std::string decl(bytes, end ? size_t(end - bytes) : size_t(length));
    if (decl.find("encoding") != std::string::npos) return true;
  }
  return charset_isvalidutf8(bytes, length, nullptr) != 0;
}

// Writing ----------------------------------------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Gathers the whole output in memory. With a null conv the bytes go in as they are; otherwise each
// piece is converted by itself, so a piece must hold whole characters. Out does not free conv;
// whoever made it does.
struct Out {
  std::string text;
  t_charset_converter* conv = nullptr;

  void put(const char* s, size_t n) {
    if (n == 0) return;
    if (!conv) {
      text.append(s, n);
      return;
    }
    char* converted = nullptr;
    long len = 0;
    if (charset_converter_convert(conv, s, long(n), &converted, &len) == ERR_NONE) {
      text.append(converted, size_t(len));
      sysmem_freeptr(converted);
    }  // a piece that cannot be converted is dropped
  }
  void put(const char* s) { put(s, std::strlen(s)); }
  void put(const std::string& s) { put(s.data(), s.size()); }
  void tabs(long d) {
    if (d <= 0) return;
    if (!conv) {
      text.append(size_t(d), '\t');
      return;
    }
    // Indentation has to pass through the converter too: in UTF-16 a tab takes two bytes.
    const std::string t(size_t(d), '\t');
    put(t);
  }
};

// Works in one pass, so the ampersand of an entity just added is not replaced again. Apostrophes
// stay as they are, which suits attribute values because they are written in double quotes.
void escape_into(std::string& out, const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    switch (s[i]) {
      case '"':
        out += "&quot;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += s[i];
    }
  }
}

// x must be a text, comment or CDATA node: the cast reads a field that other node records do not
// have.
const char* data_of(xmltree_node* x) {
  const char* d = reinterpret_cast<xmltree_charnode*>(x)->data;
  return d ? d : "";
}

bool is_text(const xmltree_node* x) { return x->nodetype == xml_syms().text; }
bool is_element(const xmltree_node* x) { return x->nodetype == xml_syms().element; }

bool name_in(symbol* name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (std::strcmp(name->name, n) == 0) return true;
  return false;
}

// Whether x is set within a line instead of on lines of its own. The flags in mode decide: "b"
// needs the style flag, "link" the reference flag, and text counts as inline with the style flag
// alone. Comments and CDATA sections are not inline in either case.
bool xmltree_io_is_inline(xmltree_node* x, long mode) {
  if (!x || !x->nodename) return false;
  if (is_text(x)) return (mode & XMLTREE_WRITE_INLINE_STYLE) != 0;
  if (!is_element(x)) return false;
  if ((mode & XMLTREE_WRITE_INLINE_STYLE) && name_in(x->nodename, {"b", "i", "u"})) return true;
  return (mode & XMLTREE_WRITE_INLINE_REF) &&
         name_in(x->nodename, {"o", "m", "at", "ar", "link"});
}

// No character other than white space, or exactly one.
bool whitespace_only(xmltree_node* x) {
  int others = 0;
  for (const char* s = data_of(x); *s; ++s)
    if (!is_blank(*s) && ++others > 1) return false;
  return true;
}

// The lines of a text node with leading white space skipped, each with trailing white space
// removed and entities replaced. Between lines: `joiner` (a line feed and the indent, or a
// blank).
void write_text_lines(Out& o, xmltree_node* x, long depth, bool refpage) {
  // Example: a line "  a  ", an empty line and a line " b". The first round writes "a"; the skip
  // at the end of the loop passes the empty line and the indent together and reaches "b". In plain
  // mode at depth 1 this gives two lines, each with one tab; under the reference-page rules it
  // gives "a b" without a line feed. Text of white space alone writes nothing.
  const char* s = data_of(x);
  while (is_blank(*s)) ++s;
  bool first = true;
  std::string line;
  while (*s) {
    const char* e = s;
    while (*e && *e != '\n' && *e != '\r') ++e;
    const char* t = e;
    while (t > s && (t[-1] == ' ' || t[-1] == '\t')) --t;
    line.clear();
    escape_into(line, s, size_t(t - s));
    if (refpage) {
      if (!first) o.put(" ", 1);
      o.put(line);
    } else {
      o.tabs(depth);
      o.put(line);
      o.put("\n", 1);
    }
    first = false;
    s = e;
    while (is_blank(*s)) ++s;
  }
}

void write_attributes(Out& o, xmltree_node* x) {
  linklist* l = x->attributes;
  const int32_t n = l ? linklist_getsize(l) : 0;
  std::string value, piece;
  for (int32_t i = 0; i < n; ++i) {
    auto* a = static_cast<xmltree_node*>(linklist_getindex(l, i));
    if (!a) continue;
    // xmltree_value_text appends, so the reused string must be emptied for each attribute.
    value.clear();
    zub::xmltree_value_text(a, value);
    piece.clear();
    piece += ' ';
    piece += a->nodename->name;
    piece += "=\"";
    escape_into(piece, value.data(), value.size());
    piece += '"';
    o.put(piece);
  }
}

void write_node(Out& o, xmltree_node* x, long depth, long mode);

// The children of an element under the reference-page rules; answers whether the last child
// written is inline.
bool write_refpage_children(Out& o, xmltree_node* x, long depth, long mode) {
  const bool inline_parent = xmltree_io_is_inline(x, mode);
  // The last child written, not the last one seen: skipped white space leaves it unchanged, so
  // spacing is decided between neighbours in the output.
  xmltree_node* prev = nullptr;
  for (xmltree_node* c = x->firstchild; c; c = c->nextsibling) {
    if (is_text(c)) {
      const bool ws = whitespace_only(c);
      // Layout white space is dropped at the start of an element that is not inline and after a
      // child that is not inline, where the line breaks and tabs written here take its place.
      if (ws && ((!prev && !inline_parent) || (prev && !xmltree_io_is_inline(prev, mode)))) continue;
      if (!prev) {
        if (!inline_parent) o.tabs(depth + 1);
      } else if (!xmltree_io_is_inline(prev, mode)) {
        o.tabs(depth + 1);
      } else {
        const char* s = data_of(c);
        while (is_blank(*s)) ++s;
        // A blank parts the text from the inline child before it, unless the text starts with
        // punctuation: ", then" follows directly, while "(see" still gets the blank.
        if (!(*s && std::ispunct(static_cast<unsigned char>(*s)) && *s != '(')) o.put(" ", 1);
      }
      write_text_lines(o, c, depth + 1, true);
    } else if (xmltree_io_is_inline(c, mode)) {
      if (!prev) {
        if (!inline_parent) o.tabs(depth + 1);
      } else if (is_text(prev)) {
        const char* s = data_of(prev);
        const char* e = s + std::strlen(s);
        while (e > s && is_blank(e[-1])) --e;
        // An inline element joins text that ends in an apostrophe or an opening parenthesis: after
        // "see (" no blank is written, after "see" there is one.
        const bool keep_tight = !whitespace_only(prev) && e > s && (e[-1] == '\'' || e[-1] == '(');
        if (!keep_tight) o.put(" ", 1);
      } else if (!xmltree_io_is_inline(prev, mode)) {
        o.tabs(depth + 1);
      }
      write_node(o, c, depth + 1, mode);
    } else {
      // Inline elements and reference-page text end without a line feed, so a block child has to
      // end their line first. Block children have already ended their own.
      if (prev && ((is_element(prev) && xmltree_io_is_inline(prev, mode)) ||
                   (is_text(prev) && !whitespace_only(prev))))
        o.put("\n", 1);
      write_node(o, c, depth + 1, mode);
    }
    prev = c;
  }
  return prev && xmltree_io_is_inline(prev, mode);
}

void write_element(Out& o, xmltree_node* x, long depth, long mode) {
  // In plain mode no element is inline. An element at depth 0 with one empty child then takes
  // three lines: the start tag, the child behind one tab, and the end tag. Inline elements write
  // neither tabs nor line feeds of their own around their tags, which leaves spacing to
  // write_refpage_children.
  const bool inl = mode != XMLTREE_WRITE_PLAIN && xmltree_io_is_inline(x, mode);
  if (!inl) o.tabs(depth);
  std::string tag = "<";
  tag += x->nodename ? x->nodename->name : "";
  o.put(tag);
  write_attributes(o, x);
  if (!x->firstchild) {
    o.put(inl ? " />" : " />\n");
    return;
  }
  o.put(inl ? ">" : ">\n");
  bool last_inline = false;
  if (mode == XMLTREE_WRITE_PLAIN) {
    for (xmltree_node* c = x->firstchild; c; c = c->nextsibling) write_node(o, c, depth + 1, mode);
  } else {
    last_inline = write_refpage_children(o, x, depth, mode);
  }
  std::string end = "</";
  end += x->nodename ? x->nodename->name : "";
  end += ">";
  if (inl) {
    o.put(end);
    return;
  }
  // An inline last child leaves its line open, so the indented end tag needs a new one.
  if (last_inline) o.put("\n", 1);
  o.tabs(depth);
  end += "\n";
  o.put(end);
}

void write_node(Out& o, xmltree_node* x, long depth, long mode) {
  if (!x) return;
  const zub::XmlSyms& s = xml_syms();
  if (x->nodetype == s.text) {
    // White-space nodes that a parse made between elements write nothing here; fresh indentation
    // takes their place.
    write_text_lines(o, x, depth, mode != XMLTREE_WRITE_PLAIN);
  } else if (x->nodetype == s.cdata) {
    // The data of CDATA sections and comments goes out without entity replacement, since XML does
    // not read references inside them.
    o.tabs(depth);
    o.put("<![CDATA[");
    o.put(data_of(x));
    o.put("]]>\n");
  } else if (x->nodetype == s.comment) {
    o.tabs(depth);
    o.put("<!--");
    o.put(data_of(x));
    o.put("-->\n");
  } else {
    write_element(o, x, depth, mode);
  }
}

t_charset_converter* encoder_for(xmltree_document* doc) {
  // Null means that the tree's UTF-8 bytes are written unchanged. Otherwise the caller owns the
  // converter and frees it with object_free.
  if (!doc || !doc->encoding || doc->encoding == xml_syms().utf8) return nullptr;
  return static_cast<t_charset_converter*>(charset_converter_new(xml_syms().utf8, doc->encoding));
}

void write_document(Out& o, xmltree_document* x, long mode) {
  char line[1024];
  // XML allows the declaration at the very start alone, so it comes before the instruction and the
  // nodes.
  if (x->xmldecl) {
    std::snprintf(line, sizeof line,
                  "<?xml version=\"1.0\" encoding=\"%s\" standalone=\"yes\"?>\n\n",
                  x->encoding ? x->encoding->name : "utf-8");
    o.put(line);
  }
  if (x->pi) {
    std::string pi = "<?";
    pi += x->pitarget ? x->pitarget->name : "";
    pi += ' ';
    pi += x->pidata ? x->pidata->name : "";
    pi += "?>\n\n";
    o.put(pi);
  }
  for (xmltree_node* c = x->node.firstchild; c; c = c->nextsibling) write_node(o, c, 0, mode);
}

bool write_all(sysfile_handle* fh, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    // The count is an int32_t, so one call gets at most 2^30 bytes. After the call n is taken as
    // the number written and the loop goes on from there; a count of 0 is a failure, as the loop
    // would otherwise never end.
    int32_t n = int32_t(std::min<size_t>(text.size() - at, 1 << 30));
    if (sysfile_write(fh, &n, text.data() + at) != 0 || n <= 0) return false;
    at += size_t(n);
  }
  return true;
}

// Printing ---------------------------------------------------------------------------------

void print_node(xmltree_node* x, long depth) {
  // Indents four blanks per level. Character data is not printed, so a text node shows by its node
  // name alone, and attribute values appear without entity replacement.
  std::string line(size_t(depth) * 4, ' ');
  line += '<';
  line += x->nodename ? x->nodename->name : "";
  if (linklist* l = x->attributes) {
    const int32_t n = linklist_getsize(l);
    for (int32_t i = 0; i < n; ++i) {
      auto* a = static_cast<xmltree_node*>(linklist_getindex(l, i));
      if (!a) continue;
      line += ' ';
      line += a->nodename->name;
      line += "=\"";
      zub::xmltree_value_text(a, line);
      line += '"';
    }
  }
  line += x->firstchild ? ">" : " />";
  if (line.size() > 1023) line.resize(1023);
  post("%s", line.c_str());
  if (!x->firstchild) return;
  for (xmltree_node* c = x->firstchild; c; c = c->nextsibling) print_node(c, depth + 1);
  std::string close(size_t(depth) * 4, ' ');
  post("%s</%s>", close.c_str(), x->nodename ? x->nodename->name : "");
}

}  // namespace

// Hands the bytes to expat without the encoding check and conversion of xmltree_document_read, so
// text that declares no encoding must be UTF-8 or UTF-16. length leaves out any terminator.
long xmltree_document_read_frombuffer(xmltree_document* x, const char* text, long length) {
  if (!x || !text || length < 0) return ERR_GENERIC;
  return parse(x, text, length, nullptr);
}

long xmltree_document_read(xmltree_document* x, symbol*, long argc, atom* argv) {
  if (!x) return ERR_GENERIC;
  char name[MAX_PATH_CHARS] = {};
  int16_t path = 0;
  uint32_t type = 0;
  // A given name is searched for; without one the user picks a file. A failed search or dialog
  // returns before the document has changed.
  if (argc > 0 && argv && argv[0].type == ATYPE_SYMBOL && argv[0].value.w_sym) {
    std::snprintf(name, sizeof name, "%s", argv[0].value.w_sym->name);
    if (zub::hook_locatefile(name, &path, &type, nullptr, 0) != 0) return ERR_GENERIC;
  } else if (open_dialog(name, &path, &type, nullptr, 0) != 0) {
    return ERR_GENERIC;
  }
  sysfile_handle* fh = nullptr;
  if (path_opensysfile(name, path, &fh, 1) != 0 || !fh) return ERR_GENERIC;
  x->filename = gensym(name);
  x->path = path;
  // The full path serves error messages; the bare name stands in when no path can be built.
  char full[MAX_PATH_CHARS] = {};
  if (path_topathname(path, name, full) != 0) std::snprintf(full, sizeof full, "%s", name);
  // Comes after the file is open, so a file that cannot be opened leaves the old tree in place. A
  // failure from here on leaves the document empty or partly filled.
  xmltree_node_removeallchildren(&x->node);
  char** h = sysmem_newhandle(0);
  long result = ERR_GENERIC;
  if (!h || sysfile_readtextfile(fh, h, 0, TEXT_NULL_TERMINATE) != 0) {
    error("xmltree_document: could not allocate buffer for reading file");
  } else {
    // The handle's size includes the terminator asked for above: 6 bytes in the handle mean 5
    // bytes of text.
    long length = long(sysmem_handlesize(h)) - 1;
    if (length < 0) length = 0;
    const char* text = *h ? *h : "";
    if (read_as_is(text, length)) {
      result = parse(x, text, length, full);
    } else {
      char* decoded = nullptr;
      long dlen = 0;
      if (zub::charset_decodetext(text, length, &decoded, &dlen) == ERR_NONE) {
        result = parse(x, decoded, dlen, full);
        sysmem_freeptr(decoded);
      } else {
        // Text that cannot be decoded still goes to expat, so that the error message can give a
        // position.
        result = parse(x, text, length, full);
      }
    }
  }
  if (h) sysmem_freehandle(h);
  sysfile_close(fh);
  return result;
}

// No converter is set, so the text is UTF-8. The length handed back leaves out the terminator, and
// the caller frees the buffer with sysmem_freeptr.
char* xmltree_document_totext(xmltree_document* x, long mode, long* length) {
  if (!x) return nullptr;
  Out o;
  write_document(o, x, mode);
  char* p = static_cast<char*>(sysmem_newptr(o.text.size() + 1));
  if (!p) return nullptr;
  std::memcpy(p, o.text.data(), o.text.size());
  p[o.text.size()] = 0;
  if (length) *length = long(o.text.size());
  return p;
}

long xmltree_document_writefile(xmltree_document* x, const char* name, int16_t path,
                                long options) {
  if (!x || !name) return ERR_GENERIC;
  sysfile_handle* fh = nullptr;
  if (path_createsysfile(name, path, kTextType, &fh) != 0 || !fh) {
    error("xmltree_document_write: could not open file %s", name);
    return ERR_GENERIC;
  }
  // The document takes the new name and path once the file is open, even when the writing then
  // fails.
  x->filename = gensym(name);
  x->path = path;
  Out o;
  o.conv = encoder_for(x);
  // xmltree_node_write looks for a converter on the document, so this pointer must be cleared
  // before the converter is freed.
  x->converter = o.conv;
  // The bit of value 2 picks the reference-page layout: options 2 and 3 select it, 0 and 1 give
  // the plain one.
  write_document(o, x, (options & 2) ? XMLTREE_WRITE_REFPAGE : XMLTREE_WRITE_PLAIN);
  x->converter = nullptr;
  if (o.conv) object_free(o.conv);
  long result = write_all(fh, o.text) ? ERR_NONE : ERR_GENERIC;
  int32_t pos = 0;
  // Ends the file where the new text ends, so that no tail of a longer earlier file remains.
  if (sysfile_getpos(fh, &pos) == 0) sysfile_seteof(fh, pos);
  sysfile_close(fh);
  if (result != ERR_NONE) error("xmltree_document_write: could not write file %s", name);
  return result;
}

long xmltree_document_write(xmltree_document* x, symbol*, long argc, atom* argv) {
  if (!x) return ERR_GENERIC;
  // Without a name argument this is the name the save dialog starts with.
  char name[MAX_PATH_CHARS] = "untitled.xml";
  int16_t path = 0;
  uint32_t type = kTextType;
  long options = 0;
  if (argc > 1 && argv && argv[1].type == ATYPE_LONG) options = argv[1].value.w_long;
  if (argc > 0 && argv && argv[0].type == ATYPE_SYMBOL && argv[0].value.w_sym) {
    std::snprintf(name, 512, "%s", argv[0].value.w_sym->name);
    path = path_getdefault();
  } else if (saveasdialog_extended(name, &path, &type, &kTextType, 1) != 0) {
    // Leaving the dialog without a file is not an error here, unlike in xmltree_document_read.
    return ERR_NONE;
  }
  return xmltree_document_writefile(x, name, path, options);
}

void xmltree_node_write(xmltree_node* x, sysfile_handle* fh, long depth) {
  if (!x || !fh) return;
  // A node without an owner document gives a null doc, hence no converter and UTF-8 output. The
  // cast relies on the node record being the first member of the document.
  auto* doc = reinterpret_cast<xmltree_document*>(
      x->nodetype == xml_syms().document ? x : x->ownerdocument);
  Out o;
  o.conv = doc ? static_cast<t_charset_converter*>(doc->converter) : nullptr;
  t_charset_converter* own = nullptr;
  // Uses the converter of a document write in progress if there is one. own is set when one is
  // made here, so that a borrowed converter is not freed.
  if (!o.conv) o.conv = own = encoder_for(doc);
  if (x->nodetype == xml_syms().document)
    write_document(o, doc, XMLTREE_WRITE_PLAIN);
  else
    write_node(o, x, depth, XMLTREE_WRITE_PLAIN);
  if (own) object_free(own);
  write_all(fh, o.text);
}

void xmltree_document_print(xmltree_document* x) {
  if (!x) return;
  for (xmltree_node* c = x->node.firstchild; c; c = c->nextsibling) print_node(c, 0);
}

// length is read and written: a null or negative one means that text is terminated, and on success
// it becomes the new size. The three bytes a&b give a buffer of 7 bytes plus the terminator. When
// nothing needs replacing the result is null and length is untouched, so the caller goes on with
// its own text.
char* xmltree_convert_entities(const char* text, long* length) {
  if (!text) return nullptr;
  const size_t n = length && *length >= 0 ? size_t(*length) : std::strlen(text);
  bool any = false;
  for (size_t i = 0; i < n && !any; ++i)
    any = text[i] == '"' || text[i] == '&' || text[i] == '<' || text[i] == '>';
  if (!any) return nullptr;
  std::string out;
  out.reserve(n + 16);
  escape_into(out, text, n);
  char* p = static_cast<char*>(sysmem_newptr(out.size() + 1));
  if (!p) return nullptr;
  std::memcpy(p, out.data(), out.size() + 1);
  if (length) *length = long(out.size());
  return p;
}

void* xml_textslurp(xmltree_node* node, xml_textslurp_context* c) {
  // The return value is null on every path; the result is in the context. Each call adds the text
  // of one node, so calls sharing a context gather the text of several.
  if (!node || !c || !c->buffer || c->capacity <= 0) return nullptr;
  if (node->nodetype != xml_syms().text) return nullptr;
  const char* s = reinterpret_cast<xmltree_charnode*>(node)->data;
  // A node whose data contains TEXT_HERE is passed over whole.
  if (!s || std::strstr(s, "TEXT_HERE")) return nullptr;
  while (is_blank(*s)) ++s;
  if (!*s) return nullptr;
  // One byte of the buffer is kept for the terminator. A blank parts this text from what earlier
  // calls left.
  long used = std::clamp<long>(c->used, 0, c->capacity - 1);
  if (used > 0 && used < c->capacity - 1) c->buffer[used++] = ' ';
  bool in_blank = false;
  // Runs of white space shrink to one blank and double quotes become single ones: a, two blanks
  // and "b" are stored as a 'b', which sets used to 5 in an empty buffer. Text that does not fit
  // is cut off.
  for (; *s && used < c->capacity - 1; ++s) {
    if (is_blank(*s)) {
      if (!in_blank) c->buffer[used++] = ' ';
      in_blank = true;
      continue;
    }
    in_blank = false;
    c->buffer[used++] = *s == '"' ? '\'' : *s;
  }
  c->buffer[used] = 0;
  c->used = used;
  return nullptr;
}
