/*
 * Builds and edits an XML tree held in memory, and registers the classes and messages through
 * which the rest of the system reaches it. Children are recorded twice, in a linklist and in
 * sibling and end pointers, so a change to the tree must update both. Attributes hang in a second
 * list on their element. A node's value is a text or an array of atoms and is converted when it is
 * read, while text, comment and cdata nodes keep their characters in a growing buffer of their
 * own. The class pointers and symbols filled by xmltree_init must exist before a node is made;
 * xmltree_document_new sees to that itself.
 */
#include "kernel/files/xmltree.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/runtime/linklist.h"
#include "kernel/files/xmltree_io.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/critical.h"
#include "kernel/system/sysmem.h"

namespace {

using zub::xml_syms;

// The class pointers are null until xmltree_init has run. The document class is stored last, so a
// non-null g_document_class also means that initialization is done.
zubclass* g_document_class = nullptr;
zubclass* g_element_class = nullptr;
zubclass* g_attribute_class = nullptr;
zubclass* g_text_class = nullptr;
zubclass* g_comment_class = nullptr;
zubclass* g_cdata_class = nullptr;

// Type symbols come from gensym, so node types and names are compared by address throughout and no
// strings are compared.
zub::XmlSyms g_xmltree_syms{};

// Holds the global critical region for a scope: tree changes of child lists run inside it.
struct Region {
  // The exit sits in the destructor so that the early error returns of the tree functions also
  // leave the region.
  Region() { critical_enter(0); }
  ~Region() { critical_exit(0); }
};

bool is_document(const xmltree_node* x) { return x->nodetype == g_xmltree_syms.document; }

// Node lists take no locks: a tree is used by one thread at a time.
linklist* new_list() {
  linklist* l = linklist_new();
  if (l) linklist_readonly(l, 1);
  return l;
}

// Shared by the makers of all six classes, which cast the result to their own record; this works
// because each record begins with an xmltree_node. Only name, type and owner are set here. The
// other fields must come zeroed from object_alloc, since ensure_children and reserve_data take a
// null pointer to mean "not made yet". A null document is allowed and leaves the node without an
// owner.
void* alloc_node(zubclass* c, xmltree_document* doc, symbol* name, symbol* type) {
  auto* x = static_cast<xmltree_node*>(object_alloc(c));
  if (!x) return nullptr;
  x->nodename = name;
  x->nodetype = type;
  x->ownerdocument = doc ? &doc->node : nullptr;
  return x;
}

// The data bytes, with room grown geometrically: inside the record while they fit.
bool reserve_data(xmltree_charnode* x, long needed) {
  // The extra byte is for the closing zero, which `needed` does not count.
  if (needed + 1 <= x->capacity) return true;
  // Length and capacity are int32_t, so a larger request is refused before any narrowing.
  if (needed >= INT32_MAX) return false;
  if (!x->data && needed + 1 <= XMLTREE_INLINE_BYTES) {
    x->data = x->inlinedata;
    x->data[0] = 0;
    x->capacity = XMLTREE_INLINE_BYTES;
    return true;
  }
  // Capacity at least doubles, so many small appends cost few copies. With capacity 1000 and 1200
  // bytes needed, the larger of 1201 and 2000 gives 2000. The next line sets a floor of twice the
  // inline size, so that leaving the record gains real room.
  long cap = std::max<long>(needed + 1, std::min<long>(long(x->capacity) * 2, INT32_MAX));
  cap = std::max<long>(cap, 2 * XMLTREE_INLINE_BYTES);
  char* p;
  // Inline bytes are part of the object's record and cannot be resized, so they are copied to a
  // new block, closing zero included.
  if (x->data == x->inlinedata) {
    p = static_cast<char*>(sysmem_newptr(size_t(cap)));
    if (p) std::memcpy(p, x->inlinedata, size_t(x->length) + 1);
  } else {
    // Data is null here when the very first request is already too large for the record. The block
    // is then new and gets an empty string, so that callers find a closing zero to move.
    p = static_cast<char*>(sysmem_resizeptr(x->data, size_t(cap)));
    if (p && !x->data) p[0] = 0;
  }
  if (!p) return false;
  x->data = p;
  x->capacity = int32_t(cap);
  return true;
}

// The value text's own block, unless it lies inside an attribute's record.
bool owns_valuetext(const xmltree_node* x) {
  // An attribute's short text lies in its own record, and passing that address to sysmem_freeptr
  // would damage the heap. The test depends on nodetype, so the type must stay intact until the
  // value has been cleared.
  return x->valuetext && !(x->nodetype == g_xmltree_syms.attribute &&
                           x->valuetext ==
                               reinterpret_cast<const xmltree_attribute*>(x)->inlinevalue);
}

// Takes both ends from the list, which is the authority. An empty or absent list sets them to
// null.
void refresh_ends(xmltree_node* p) {
  linklist* l = p->childnodes;
  const int32_t n = l ? linklist_getsize(l) : 0;
  p->firstchild = n > 0 ? static_cast<xmltree_node*>(linklist_getindex(l, 0)) : nullptr;
  p->lastchild = n > 0 ? static_cast<xmltree_node*>(linklist_getindex(l, n - 1)) : nullptr;
}

// Re-links every child's sibling pointers in list order.
void relink_siblings(xmltree_node* p) {
  // The old sibling pointers are ignored, because after a sort they describe the former order.
  // Each child first gets a null next pointer, which the following child then overwrites, so the
  // last one ends the chain.
  xmltree_node* prev = nullptr;
  const int32_t n = p->childnodes ? linklist_getsize(p->childnodes) : 0;
  for (int32_t i = 0; i < n; ++i) {
    auto* c = static_cast<xmltree_node*>(linklist_getindex(p->childnodes, i));
    if (!c) continue;
    c->previoussibling = prev;
    c->nextsibling = nullptr;
    if (prev) prev->nextsibling = c;
    prev = c;
  }
  refresh_ends(p);
}

// Whether the node may become a child of the parent: it has no parent, is no document, and is
// neither the parent nor one of its ancestors.
bool can_adopt(xmltree_node* parent, xmltree_node* child) {
  // A node with a parent has to leave it first; nothing here moves a node from one place to
  // another.
  if (!parent || !child || child->parentnode || is_document(child)) return false;
  // The walk starts at the parent itself, so making a node its own child is refused by the same
  // loop. Without this check a cycle could form, and walks along the parent links would not end.
  for (xmltree_node* p = parent; p; p = p->parentnode)
    if (p == child) return false;
  return true;
}

// The list is made on the first child, so leaf nodes carry none. Answers false only when the list
// cannot be made.
bool ensure_children(xmltree_node* p) {
  if (!p->childnodes) p->childnodes = new_list();
  return p->childnodes != nullptr;
}

// Links the child that now sits at `index` with its neighbours.
void link_at(xmltree_node* p, xmltree_node* child, int32_t index) {
  // Must run after the list has its final order, since the neighbours are looked up by position.
  // For the last child it counts on linklist_getindex giving null one past the end.
  auto* prev = index > 0 ? static_cast<xmltree_node*>(linklist_getindex(p->childnodes, index - 1))
                         : nullptr;
  auto* next = static_cast<xmltree_node*>(linklist_getindex(p->childnodes, index + 1));
  child->previoussibling = prev;
  child->nextsibling = next;
  if (prev) prev->nextsibling = child;
  if (next) next->previoussibling = child;
  child->parentnode = p;
  refresh_ends(p);
}

// Atoms -----------------------------------------------------------------------------------

void set_atoms(xmltree_node* x, long ac, const atom* av) {
  // The old value goes first, so a count of zero or a null array simply leaves the node without a
  // value. It also means `av` must not point into the node's own atom array, which has just been
  // freed.
  xmltree_node_clearnodevalue(x);
  if (ac <= 0 || !av) return;
  auto* copy = static_cast<atom*>(sysmem_newptr(sizeof(atom) * size_t(ac)));
  if (!copy) return;
  std::memcpy(copy, av, sizeof(atom) * size_t(ac));
  x->value = copy;
  x->valuecount = int32_t(ac);
  x->valuekind = XMLTREE_VALUE_ATOMS;
}

// The text read as message words, at most XMLTREE_MAX_ATOMS.
std::vector<atom> text_atoms(const char* text) {
  // Stops at the atom limit or when readatom finds no more words, with `pos` carrying the place in
  // the text from one call to the next. The text "12 abc" gives two atoms. Null or empty text
  // gives an empty vector.
  std::vector<atom> out;
  if (!text) return out;
  const long len = long(std::strlen(text));
  char token[ATOMTEXT_TOKEN_SIZE];
  char* t = const_cast<char*>(text);
  int32_t pos = 0;
  atom a;
  while (long(out.size()) < XMLTREE_MAX_ATOMS &&
         readatom(token, &t, &pos, int32_t(std::min<long>(len, INT32_MAX)), &a))
    out.push_back(a);
  return out;
}

// The value's atoms, in a vector.
std::vector<atom> value_atoms(xmltree_node* x) {
  // A text value is parsed again on each call; the node keeps its text and the atoms are not
  // stored.
  if (x->valuekind == XMLTREE_VALUE_TEXT) return text_atoms(x->valuetext);
  if (x->valuekind == XMLTREE_VALUE_ATOMS && x->value)
    return std::vector<atom>(x->value, x->value + x->valuecount);
  return {};
}

// Writes one atom followed by a space, which separates it from the next; xmltree_value_text
// removes the last one. The atoms 1, comma, 2.5 build "1 ", then "1, ", then "1, 2.5 ".
void append_atom_text(std::string& out, const atom& a) {
  char buf[64];
  switch (a.type) {
    case ATYPE_LONG:
      std::snprintf(buf, sizeof buf, "%" PRId32, a.value.w_long);
      out += buf;
      break;
    case ATYPE_FLOAT: {
      // Prints 2.5 as "2.500000" and then cuts it to "2.5". Results without a point, such as
      // infinity, skip the cutting.
      std::snprintf(buf, sizeof buf, "%f", double(a.value.w_float));
      // Trailing zeros go; the point stays ("2.").
      if (std::strchr(buf, '.')) {
        size_t n = std::strlen(buf);
        while (n > 0 && buf[n - 1] == '0') buf[--n] = 0;
      }
      out += buf;
      break;
    }
    case ATYPE_SYMBOL:
      if (a.value.w_sym) out += a.value.w_sym->name;
      break;
    case ATYPE_OBJECT:
      // An object is written as its class name, but only after the validity check, since the name
      // is read through the pointer.
      if (zub::object_valid(a.value.w_obj))
        out += object_classname(a.value.w_obj)->name;
      else
        out += "pointer";
      break;
    case ATYPE_DOLLAR:
      std::snprintf(buf, sizeof buf, "$%" PRId32, a.value.w_long);
      out += buf;
      break;
    case ATYPE_DOLLSYM:
      out += '$';
      if (a.value.w_sym) out += a.value.w_sym->name;
      break;
    case ATYPE_COMMA:
      // The comma takes the place of the space left by the atom before it and brings its own, so
      // this case returns without adding another.
      if (!out.empty()) out.pop_back();
      out += ", ";
      return;
    default:
      return;
  }
  out += ' ';
}

// Hands a text out as xmltree_node_getnodevalasstring does.
zub_err hand_text(const char* text, size_t n, long* size, char** out) {
  // A caller's buffer is used only when both its size and its address are given. The text is then
  // cut to fit and the size becomes the bytes used, closing zero included: "hello" into 4 bytes
  // gives "hel" and size 4.
  if (*size > 0 && *out) {
    const size_t m = std::min<size_t>(n, size_t(*size - 1));
    std::memcpy(*out, text, m);
    (*out)[m] = 0;
    *size = long(m + 1);
    return ERR_NONE;
  }
  // Otherwise the caller receives a new block, which it has to free, with its size counting the
  // closing zero: 6 for "hello".
  char* p = static_cast<char*>(sysmem_newptr(n + 1));
  if (!p) return ERR_OUT_OF_MEMORY;
  std::memcpy(p, text, n);
  p[n] = 0;
  *out = p;
  *size = long(n + 1);
  return ERR_NONE;
}

// Null arguments and an element without attributes count as "not found", so callers need no checks
// of their own before asking.
xmltree_attribute* find_attribute(xmltree_node* x, symbol* name) {
  if (!x || !x->attributes || !name) return nullptr;
  void* found = nullptr;
  if (linklist_findfirst(x->attributes, &found, &xmltree_attr_symcompare, name) < 0) return nullptr;
  return static_cast<xmltree_attribute*>(found);
}

// Classes ----------------------------------------------------------------------------------

void node_free(xmltree_node* x) {
  // Pointers are cleared after the lists are freed, so no field is left naming a freed list. The
  // value is cleared last, while nodetype is still valid for owns_valuetext.
  if (x->childnodes) object_free(x->childnodes);
  if (x->attributes) object_free(x->attributes);
  x->childnodes = x->attributes = nullptr;
  x->firstchild = x->lastchild = nullptr;
  xmltree_node_clearnodevalue(x);
}

void charnode_free(xmltree_charnode* x) {
  node_free(&x->node);
  // Short data lies inside the record and goes with it; only a separate block is freed.
  if (x->data && x->data != x->inlinedata) sysmem_freeptr(x->data);
  x->data = nullptr;
  x->length = x->capacity = 0;
}

void document_free(xmltree_document* x) {
  node_free(&x->node);
  // The converter belongs to the document, so it is freed along with it.
  if (x->converter) object_free(x->converter);
  x->converter = nullptr;
}

void* node_document_new(symbol*, long, atom*) { return xmltree_document_new(); }
// The name comes from the first argument when that is a symbol, otherwise it is the empty symbol.
// A node made this way has no owner document until it is put into a tree.
void* node_element_new(symbol*, long ac, atom* av) {
  symbol* name = ac > 0 && av && av[0].type == ATYPE_SYMBOL ? av[0].value.w_sym : g_xmltree_syms.empty;
  return alloc_node(g_element_class, nullptr, name, g_xmltree_syms.element);
}
void* node_attribute_new(symbol*, long ac, atom* av) {
  symbol* name = ac > 0 && av && av[0].type == ATYPE_SYMBOL ? av[0].value.w_sym : g_xmltree_syms.empty;
  return alloc_node(g_attribute_class, nullptr, name, g_xmltree_syms.attribute);
}
void* node_text_new(symbol*, long, atom*) {
  return alloc_node(g_text_class, nullptr, g_xmltree_syms.text, g_xmltree_syms.text);
}
void* node_comment_new(symbol*, long, atom*) {
  return alloc_node(g_comment_class, nullptr, g_xmltree_syms.comment, g_xmltree_syms.comment);
}
void* node_cdata_new(symbol*, long, atom*) {
  return alloc_node(g_cdata_class, nullptr, g_xmltree_syms.cdata, g_xmltree_syms.cdata);
}

xmltree_charnode* make_charnode(xmltree_document* doc, symbol* type, const char* text) {
  // A type other than text or comment gets the cdata class. The type symbol also serves as the
  // node's name, so these nodes have a nodename of "text", "comment" or "cdata".
  zubclass* c = type == g_xmltree_syms.text ? g_text_class
                : type == g_xmltree_syms.comment ? g_comment_class
                                         : g_cdata_class;
  auto* x = static_cast<xmltree_charnode*>(alloc_node(c, doc, type, type));
  // With a null text no buffer is made and data stays null, whereas an empty text gives a buffer
  // holding just the closing zero. xmltree_charnode_substringdata tells the two apart.
  if (x && text) {
    xmltree_charnode_deletedata(x, 0, x->length);
    xmltree_charnode_insertdata(x, 0, text);
  }
  return x;
}

long length_get(xmltree_charnode* x, void*, long* ac, atom** av) {
  if (!ac || !av) return ERR_GENERIC;
  // The caller's atom is filled when there is one; otherwise a block for one atom is allocated and
  // handed over.
  if (*ac < 1 || !*av) {
    *av = static_cast<atom*>(sysmem_newptr(sizeof(atom)));
    if (!*av) return ERR_OUT_OF_MEMORY;
  }
  *ac = 1;
  atom_setlong(*av, x->length);
  return ERR_NONE;
}

// The pointer fields are exposed with both no-set flags, because writing one directly would bring
// it out of step with the child list.
void add_object_attr(zubclass* c, const char* name, size_t offset) {
  if (void* a = attr_offset_new(name, gensym("object"), ATTRFLAG_USER_NOSET | ATTRFLAG_NOSET,
                                nullptr, nullptr, long(offset)))
    class_addattr(c, a);
}

// Messages carry the comparison function as an integer, which is cast back here. The caller must
// pass a function of exactly this signature.
long node_sort(xmltree_node* x, intptr_t cmp) {
  return xmltree_node_sortchildlist(x, reinterpret_cast<int32_t (*)(void*, void*)>(cmp));
}

void node_addinterface(zubclass* c) {
  // The offset is 0 because the getter and setter do all the work; a value has two possible forms
  // and so no single field to point at.
  class_addattr(c, attr_offset_new("nodevalue", gensym("atom"), 0,
                                   zub::to_method(&xmltree_node_getnodevalue),
                                   zub::to_method(&xmltree_node_nodevalue), 0));
  if (void* a = attr_offset_new("nodename", gensym("symbol"), ATTRFLAG_USER_NOSET, nullptr, nullptr,
                                long(offsetof(xmltree_node, nodename))))
    class_addattr(c, a);
  // Both flags guard the type, since owns_valuetext and xmltree_node_setnodevalasstring decide by
  // it whether a record has an inline value.
  if (void* a = attr_offset_new("nodetype", gensym("symbol"), ATTRFLAG_USER_NOSET | ATTRFLAG_NOSET,
                                nullptr, nullptr, long(offsetof(xmltree_node, nodetype))))
    class_addattr(c, a);
  add_object_attr(c, "parentnode", offsetof(xmltree_node, parentnode));
  add_object_attr(c, "childnodes", offsetof(xmltree_node, childnodes));
  add_object_attr(c, "firstchild", offsetof(xmltree_node, firstchild));
  add_object_attr(c, "lastchild", offsetof(xmltree_node, lastchild));
  add_object_attr(c, "previoussibling", offsetof(xmltree_node, previoussibling));
  add_object_attr(c, "nextsibling", offsetof(xmltree_node, nextsibling));
  add_object_attr(c, "attributes", offsetof(xmltree_node, attributes));
  add_object_attr(c, "ownerdocument", offsetof(xmltree_node, ownerdocument));
  zub::add_direct<&xmltree_node_insertbefore>(c, "insertbefore");
  zub::add_direct<&xmltree_node_replacechild>(c, "replacechild");
  zub::add_direct<&xmltree_node_removechild>(c, "removechild");
  zub::add_direct<&xmltree_node_appendchild>(c, "appendchild");
  zub::add_direct<&xmltree_node_haschildnodes>(c, "haschildnodes");
  zub::add_direct<&xmltree_node_clonenode>(c, "clonenode");
  zub::add_direct<&xmltree_node_removeallchildren>(c, "removeallchildren");
  zub::add_direct<&xmltree_node_setnodevalasstring>(c, "setnodevalueasstring");
  zub::add_direct<&xmltree_node_getnodevalasstring>(c, "getnodevalueasstring");
  zub::add_direct<&xmltree_node_nodevalue>(c, "setnodevalueasatoms");
  zub::add_direct<&xmltree_node_getnodevalue>(c, "getnodevalueasatoms");
  zub::add_direct<&node_sort>(c, "sortchildnodes");
  zub::add_direct<&xmltree_node_getelementsbytagname>(c, "getelementsbytagname");
}

// Added on top of the common node messages, for the three classes that hold character data. The
// length has a getter but no setter: it changes only through the editing functions, which keep the
// buffer in step.
void charnode_addinterface(zubclass* c) {
  if (void* a = attr_offset_new("length", gensym("long"), ATTRFLAG_USER_NOSET | ATTRFLAG_NOSET,
                                zub::to_method(&length_get), nullptr,
                                long(offsetof(xmltree_charnode, length))))
    class_addattr(c, a);
  zub::add_direct<&xmltree_charnode_substringdata>(c, "substringdata");
  zub::add_direct<&xmltree_charnode_appenddata>(c, "appenddata");
  zub::add_direct<&xmltree_charnode_insertdata>(c, "insertdata");
  zub::add_direct<&xmltree_charnode_deletedata>(c, "deletedata");
  zub::add_direct<&xmltree_charnode_replacedata>(c, "replacedata");
}

// Every class gets the common node interface here, and the caller then adds what is special to it.
// A null result means class_new failed.
zubclass* make_class(const char* name, method mnew, method mfree, size_t size) {
  zubclass* c = class_new(name, mnew, mfree, long(size), nullptr, ATYPE_GIMME, 0);
  if (c) node_addinterface(c);
  return c;
}

}  // namespace

namespace zub {

const XmlSyms& xml_syms() { return g_xmltree_syms; }

zubclass* xmltree_element_class() { return g_element_class; }

// The symbol is compared by address, so spelling and case must match one of the four names
// exactly. Null counts as unknown.
bool xmltree_known_encoding(symbol* e) {
  return e && (e == g_xmltree_syms.utf8 || e == gensym("utf-16") || e == gensym("iso-8859-1") ||
               e == gensym("us-ascii"));
}

xmltree_node* xmltree_make_element(xmltree_document* doc, symbol* name) {
  return static_cast<xmltree_node*>(alloc_node(g_element_class, doc, name, g_xmltree_syms.element));
}

// Unlike xmltree_document_createattribute, this marks the attribute as specified and can give it a
// text at once. A null value leaves it without one, which differs from an empty text.
xmltree_attribute* xmltree_make_attribute(xmltree_document* doc, symbol* name, const char* value) {
  auto* a = static_cast<xmltree_attribute*>(
      alloc_node(g_attribute_class, doc, name, g_xmltree_syms.attribute));
  if (!a) return nullptr;
  a->specified = 1;
  if (value) xmltree_node_setnodevalasstring(&a->node, value);
  return a;
}

// Takes counted bytes, so the source needs no closing zero. A negative length skips the copy and
// gives a node without data. If the bytes cannot be stored the node is freed again, so the caller
// gets a complete node or null.
xmltree_charnode* xmltree_make_charnode(xmltree_document* doc, symbol* type, const char* bytes,
                                        long length) {
  xmltree_charnode* x = make_charnode(doc, type, nullptr);
  if (x && length >= 0 && xmltree_charnode_appendbytes(x, bytes, length) != ERR_NONE) {
    object_free(x);
    return nullptr;
  }
  return x;
}

// The quick form of xmltree_node_appendchild for nodes just made: it enters no region, makes no
// search for ancestors and leaves ownerdocument alone. The caller must therefore pass a child that
// has no parent, is not above the parent, and was made with the right document.
zub_err xmltree_append_fresh(xmltree_node* parent, xmltree_node* child) {
  if (!ensure_children(parent) || linklist_append(parent->childnodes, child) < 0)
    return ERR_GENERIC;
  xmltree_node* last = parent->lastchild;
  child->previoussibling = last;
  child->nextsibling = nullptr;
  if (last) last->nextsibling = child;
  child->parentnode = parent;
  // The ends are updated directly, without the list lookups of refresh_ends, so this depends on
  // lastchild having been correct before the call.
  if (!parent->firstchild) parent->firstchild = child;
  parent->lastchild = child;
  return ERR_NONE;
}

zub_err xmltree_add_fresh_attribute(xmltree_node* element, xmltree_attribute* attr) {
  // The parser's attributes have distinct names: no search for one to replace.
  if (!element->attributes) element->attributes = new_list();
  // The parent is set only once the list holds the attribute, so after a failure the attribute
  // still counts as free.
  if (!element->attributes || linklist_append(element->attributes, attr) < 0) return ERR_GENERIC;
  attr->node.parentnode = element;
  return ERR_NONE;
}

// Adds to `out` and leaves what is already there. A text value is copied as it stands, without
// being parsed and written again; only atoms go through append_atom_text.
void xmltree_value_text(xmltree_node* x, std::string& out) {
  if (!x) return;
  if (x->valuekind == XMLTREE_VALUE_TEXT) {
    if (x->valuetext) out += x->valuetext;
    return;
  }
  if (x->valuekind != XMLTREE_VALUE_ATOMS || !x->value) return;
  const size_t start = out.size();
  for (int32_t i = 0; i < x->valuecount; ++i) append_atom_text(out, x->value[i]);
  // Comparing with `start` makes sure that only a space written by this call is removed, not one
  // that ended the caller's own text.
  if (out.size() > start && out.back() == ' ') out.pop_back();
}

}  // namespace zub

void xmltree_init() {
  // Makes repeated calls harmless, so xmltree_document_new can call this on demand.
  if (g_document_class) return;
  g_xmltree_syms.empty = gensym("");
  g_xmltree_syms.document = gensym("document");
  g_xmltree_syms.element = gensym("element");
  g_xmltree_syms.attribute = gensym("attribute");
  g_xmltree_syms.text = gensym("text");
  g_xmltree_syms.comment = gensym("comment");
  g_xmltree_syms.cdata = gensym("cdata");
  g_xmltree_syms.utf8 = gensym("utf-8");
  for (const char* s : {"nobox", "atomarray", "nodevalue", "specified"}) gensym(s);
  symbol* nobox = gensym("nobox");

  zubclass* c = make_class("xmltree_element", zub::to_method(&node_element_new),
                           zub::to_method(&node_free), sizeof(xmltree_node));
  if (!c) return;
  zub::add_direct<&xmltree_element_getattribute>(c, "getattribute");
  zub::add_direct<&xmltree_element_setattribute>(c, "setattribute");
  zub::add_direct<&xmltree_element_removeattribute>(c, "removeattribute");
  zub::add_direct<&xmltree_element_getattributenode>(c, "getattributenode");
  zub::add_direct<&xmltree_element_setattributenode>(c, "setattributenode");
  zub::add_direct<&xmltree_element_removeattributenode>(c, "removeattributenode");
  // Reads the same field as "nodename", so the two attributes always agree.
  if (void* a = attr_offset_new("tagname", gensym("symbol"), ATTRFLAG_USER_NOSET | ATTRFLAG_NOSET,
                                nullptr, nullptr, long(offsetof(xmltree_node, nodename))))
    class_addattr(c, a);
  class_register(nobox, c);
  g_element_class = c;

  c = make_class("xmltree_attribute", zub::to_method(&node_attribute_new), zub::to_method(&node_free),
                 sizeof(xmltree_attribute));
  if (void* a = attr_offset_new("specified", gensym("long"), 0, nullptr, nullptr,
                                long(offsetof(xmltree_attribute, specified))))
    class_addattr(c, a);
  class_register(nobox, c);
  g_attribute_class = c;

  struct CharClass {
    const char* name;
    method mnew;
    zubclass** slot;
    bool text;
  };
  // One row for each character class. They share record, free function and interface, and differ
  // in constructor and in whether "splittext" is added, which comments do not get.
  const CharClass chars[] = {
      {"xmltree_text", zub::to_method(&node_text_new), &g_text_class, true},
      {"xmltree_comment", zub::to_method(&node_comment_new), &g_comment_class, false},
      {"xmltree_cdata", zub::to_method(&node_cdata_new), &g_cdata_class, true},
  };
  for (const CharClass& cc : chars) {
    c = make_class(cc.name, cc.mnew, zub::to_method(&charnode_free), sizeof(xmltree_charnode));
    charnode_addinterface(c);
    if (cc.text) zub::add_direct<&xmltree_text_splittext>(c, "splittext");
    class_register(nobox, c);
    *cc.slot = c;
  }

  c = make_class("xmltree_document", zub::to_method(&node_document_new),
                 zub::to_method(&document_free), sizeof(xmltree_document));
  zub::add_direct<&xmltree_document_createelement>(c, "createelement");
  zub::add_direct<&xmltree_document_createtextnode>(c, "createtextnode");
  zub::add_direct<&xmltree_document_createcomment>(c, "createcomment");
  zub::add_direct<&xmltree_document_createcdatasection>(c, "createcdatasection");
  zub::add_direct<&xmltree_document_createattribute>(c, "createattribute");
  zub::add_direct<&xmltree_document_createheader>(c, "createheader");
  zub::add_direct<&xmltree_document_createprocessinginstruction>(c, "createprocessinginstruction");
  // Reading and writing take a free argument list (ATYPE_GIMME), unlike the direct methods around
  // them, whose arguments are passed as typed.
  class_addmethod(c, zub::to_method(&xmltree_document_read), "read", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&xmltree_document_write), "write", ATYPE_GIMME, 0);
  zub::add_direct<&xmltree_document_read_frombuffer>(c, "readbuffer");
  zub::add_direct<&xmltree_document_print>(c, "print");
  if (void* a = attr_offset_new("filename", gensym("symbol"), 0, nullptr,
                                zub::to_method(&xmltree_document_filename),
                                long(offsetof(xmltree_document, filename))))
    class_addattr(c, a);
  class_register(nobox, c);
  g_document_class = c;
}

xmltree_document* xmltree_document_new(void) {
  // A document can thus be the first thing a program makes. The other constructors use their class
  // pointers as they are and need the initialization to have run.
  if (!g_document_class) xmltree_init();
  auto* x = static_cast<xmltree_document*>(
      alloc_node(g_document_class, nullptr, g_xmltree_syms.empty, g_xmltree_syms.document));
  if (!x) return nullptr;
  // A new document starts with utf-8 and an empty file name, so neither symbol is null for later
  // readers.
  x->encoding = g_xmltree_syms.utf8;
  x->filename = g_xmltree_syms.empty;
  return x;
}

// Tree changes -------------------------------------------------------------------------------

zub_err xmltree_node_appendchild(xmltree_node* parent, xmltree_node* child) {
  if (!parent || !child) return ERR_GENERIC;
  Region region;
  // Nothing in the child or its would-be siblings has changed up to the list append below, so a
  // refusal leaves both nodes linked as they were.
  if (!can_adopt(parent, child) || !ensure_children(parent)) return ERR_GENERIC;
  if (linklist_append(parent->childnodes, child) < 0) return ERR_GENERIC;
  // lastchild still names the former last child here, since refresh_ends runs only at the end.
  xmltree_node* last = parent->lastchild;
  child->previoussibling = last;
  child->nextsibling = nullptr;
  if (last) last->nextsibling = child;
  child->parentnode = parent;
  // A document has no owner of its own, so a direct child of the document gets the document itself
  // as owner; deeper children take over their parent's owner.
  child->ownerdocument = parent->ownerdocument ? parent->ownerdocument : parent;
  refresh_ends(parent);
  return ERR_NONE;
}

zub_err xmltree_node_insertbefore(xmltree_node* parent, xmltree_node* newchild,
                                  xmltree_node* refchild) {
  if (!parent || !newchild) return ERR_GENERIC;
  Region region;
  if (!can_adopt(parent, newchild) || !ensure_children(parent)) return ERR_GENERIC;
  // A null reference child, or one that is not in the list, puts the new node at the front. With
  // children A and B, inserting N before B finds index 1 and gives A, N, B.
  int32_t index = refchild ? linklist_objptr2index(parent->childnodes, refchild) : 0;
  if (index < 0) index = 0;
  if (linklist_insertindex(parent->childnodes, newchild, index) < 0) return ERR_GENERIC;
  newchild->ownerdocument = parent->ownerdocument;
  link_at(parent, newchild, index);
  return ERR_NONE;
}

zub_err xmltree_node_replacechild(xmltree_node* parent, xmltree_node* newchild,
                                  xmltree_node* oldchild) {
  if (!parent || !oldchild) return ERR_GENERIC;
  Region region;
  if (!parent->childnodes) return ERR_GENERIC;
  const int32_t index = linklist_objptr2index(parent->childnodes, oldchild);
  // An old child that is not in the list is no error here, and nothing is changed.
  if (index < 0) return ERR_NONE;
  if (!can_adopt(parent, newchild)) return ERR_GENERIC;
  // The new node goes in before the old one comes out, so a failed insertion keeps the old child.
  // For A, B, C with B replaced by N the list becomes A, N, B, C and then A, N, C, and N still
  // sits at the index that link_at is given.
  if (linklist_insertindex(parent->childnodes, newchild, index) < 0) return ERR_GENERIC;
  linklist_deleteobject(parent->childnodes, oldchild);
  newchild->ownerdocument = parent->ownerdocument;
  link_at(parent, newchild, index);
  return ERR_NONE;
}

zub_err xmltree_node_removechild(xmltree_node* parent, xmltree_node* child) {
  if (!parent || !child) return ERR_GENERIC;
  Region region;
  // Membership is checked in the parent's own list, so a node from elsewhere is refused before its
  // siblings are touched.
  if (!parent->childnodes || linklist_objptr2index(parent->childnodes, child) < 0)
    return ERR_GENERIC;
  // The neighbours are read and joined before the list deletes the child, so the child's record is
  // not needed afterwards.
  xmltree_node* prev = child->previoussibling;
  xmltree_node* next = child->nextsibling;
  if (prev) prev->nextsibling = next;
  if (next) next->previoussibling = prev;
  linklist_deleteobject(parent->childnodes, child);
  refresh_ends(parent);
  return ERR_NONE;
}

zub_err xmltree_node_removeallchildren(xmltree_node* x) {
  if (!x) return ERR_GENERIC;
  Region region;
  // The whole list goes rather than being emptied, and ensure_children makes a new one if a child
  // is added later.
  if (x->childnodes) object_free(x->childnodes);
  x->childnodes = nullptr;
  x->firstchild = x->lastchild = nullptr;
  return ERR_NONE;
}

long xmltree_node_haschildnodes(xmltree_node* x) {
  return x && x->childnodes && linklist_getsize(x->childnodes) > 0 ? 1 : 0;
}

zub_err xmltree_node_sortchildlist(xmltree_node* x, int32_t (*cmpfn)(void*, void*)) {
  if (!x || !x->childnodes || !cmpfn) return ERR_GENERIC;
  Region region;
  // Sorting reorders only the list; the sibling and end pointers are then rebuilt from it in the
  // same region, so other tree changes do not meet a half-sorted state.
  linklist_sort(x->childnodes, cmpfn);
  relink_siblings(x);
  return ERR_NONE;
}

xmltree_node* xmltree_node_clonenode(xmltree_node*, long) { return nullptr; }

// Collects the matches in document order, starting with the node itself. The result is null, not
// an empty list, when nothing matches. Names are compared as symbols, so there is no wildcard.
linklist* xmltree_node_getelementsbytagname(xmltree_node* x, symbol* name) {
  if (!x || !name) return nullptr;
  linklist* out = nullptr;
  auto visit = [&](xmltree_node* n) {
    if (n->nodename != name) return;
    if (!out) out = linklist_new();
    if (out) linklist_append(out, n);
  };
  visit(x);
  // Depth first without recursion, through the child and sibling links.
  xmltree_node* n = x->firstchild;
  while (n) {
    visit(n);
    // Goes down first; a node without children leads on to its next sibling, or to that of the
    // nearest ancestor that has one. If x holds A and B, and A holds A1, the order is x, A, A1, B.
    if (n->firstchild) {
      n = n->firstchild;
      continue;
    }
    while (n && n != x && !n->nextsibling) n = n->parentnode;
    // The climb stops on reaching x, so siblings of the starting node are not visited.
    if (!n || n == x) break;
    n = n->nextsibling;
  }
  // The nodes found still belong to the tree, which is why the result list gets the keep flag.
  if (out) linklist_flags(out, LINKLIST_KEEP);
  return out;
}

// Values -----------------------------------------------------------------------------------

void xmltree_node_clearnodevalue(xmltree_node* x) {
  if (!x) return;
  if (x->value) sysmem_freeptr(x->value);
  // Must come before valuetext is set to null, as owns_valuetext examines that pointer to tell a
  // separate block from the inline text.
  if (owns_valuetext(x)) sysmem_freeptr(x->valuetext);
  x->value = nullptr;
  x->valuetext = nullptr;
  x->valuecount = 0;
  x->valuekind = XMLTREE_VALUE_NONE;
}

long xmltree_node_getnodevalue(xmltree_node* x, void*, long* ac, atom** av) {
  if (!x || !ac || !av) return ERR_GENERIC;
  // A node without a value is a success, but count and array are left as the caller set them.
  // Callers that need to tell the difference must look at valuekind first, as first_value does.
  if (x->valuekind == XMLTREE_VALUE_NONE) return ERR_NONE;
  std::vector<atom> parsed;
  const atom* src = x->value;
  long n = x->valuecount;
  if (x->valuekind == XMLTREE_VALUE_TEXT) {
    // The vector must live until the copy below, since `src` points into it.
    parsed = text_atoms(x->valuetext);
    src = parsed.data();
    n = long(parsed.size());
  }
  // The caller's array is used when count and address are both given, and the count then limits
  // the copy: "1 2 3" into room for 2 gives two atoms. Otherwise a new block is handed out for the
  // caller to free, or null with count 0 when there are no atoms.
  if (*ac > 0 && *av) {
    n = std::min(n, *ac);
  } else {
    *av = n > 0 ? static_cast<atom*>(sysmem_newptr(sizeof(atom) * size_t(n))) : nullptr;
    if (n > 0 && !*av) return ERR_OUT_OF_MEMORY;
  }
  if (n > 0) std::memcpy(*av, src, sizeof(atom) * size_t(n));
  *ac = n;
  return ERR_NONE;
}

// Setter for the "nodevalue" attribute and for "setnodevalueasatoms". No arguments clear the
// value.
long xmltree_node_nodevalue(xmltree_node* x, void*, long ac, atom* av) {
  if (!x) return ERR_GENERIC;
  set_atoms(x, ac, av);
  return ERR_NONE;
}

// A node without a value gives an empty string of size 1, not an error. Buffer and size follow the
// rules of hand_text.
zub_err xmltree_node_getnodevalasstring(xmltree_node* x, long* size, char** text) {
  if (!x || !size || !text) return ERR_GENERIC;
  std::string s;
  zub::xmltree_value_text(x, s);
  return hand_text(s.data(), s.size(), size, text);
}

zub_err xmltree_node_setnodevalasstring(xmltree_node* x, const char* text) {
  if (!x) return ERR_GENERIC;
  // The old value is released before the new text is measured, so `text` must not point into this
  // node's own value.
  xmltree_node_clearnodevalue(x);
  const size_t n = text ? std::strlen(text) : 0;
  // Short attribute texts go into the record and save an allocation; the strict comparison leaves
  // room for the closing zero. Other node types always get a block. A null text is stored as an
  // empty text, which still counts as a value.
  char* p = x->nodetype == g_xmltree_syms.attribute && n < size_t(XMLTREE_INLINE_BYTES)
                ? reinterpret_cast<xmltree_attribute*>(x)->inlinevalue
                : static_cast<char*>(sysmem_newptr(n + 1));
  if (!p) return ERR_OUT_OF_MEMORY;
  if (n) std::memcpy(p, text, n);
  p[n] = 0;
  x->valuetext = p;
  x->valuekind = XMLTREE_VALUE_TEXT;
  return ERR_NONE;
}

// Character data -----------------------------------------------------------------------------

zub_err xmltree_charnode_appendbytes(xmltree_charnode* x, const char* bytes, long length) {
  if (!x || length < 0 || (!bytes && length > 0)) return ERR_GENERIC;
  // The reservation is made even for zero bytes, so after a success data is non-null and ends in a
  // zero. Length and data are untouched if it fails.
  if (!reserve_data(x, long(x->length) + length)) return ERR_OUT_OF_MEMORY;
  if (length) std::memcpy(x->data + x->length, bytes, size_t(length));
  x->length += int32_t(length);
  x->data[x->length] = 0;
  return ERR_NONE;
}

zub_err xmltree_charnode_appenddata(xmltree_charnode* x, const char* text) {
  if (!x || !text) return ERR_GENERIC;
  return xmltree_charnode_appendbytes(x, text, long(std::strlen(text)));
}

zub_err xmltree_charnode_insertdata(xmltree_charnode* x, long offset, const char* text) {
  if (!x || !text) return ERR_GENERIC;
  const long n = long(std::strlen(text));
  // An offset before the start or past the end is moved to the nearest end, so inserting far
  // beyond the text appends.
  offset = std::clamp<long>(offset, 0, x->length);
  if (!reserve_data(x, long(x->length) + n)) return ERR_OUT_OF_MEMORY;
  // The tail moves together with its closing zero. Inserting "XY" at 2 in "abcd" moves the 3 bytes
  // from offset 2 to offset 4, and the result is "abXYcd" with length 6.
  std::memmove(x->data + offset + n, x->data + offset, size_t(x->length - offset) + 1);
  std::memcpy(x->data + offset, text, size_t(n));
  x->length += int32_t(n);
  return ERR_NONE;
}

zub_err xmltree_charnode_deletedata(xmltree_charnode* x, long offset, long count) {
  if (!x) return ERR_GENERIC;
  if (!x->data || count <= 0) return ERR_NONE;
  offset = std::clamp<long>(offset, 0, x->length);
  // The count is cut to what follows the offset, so a very large count deletes to the end.
  count = std::min<long>(count, x->length - offset);
  // The ranges may overlap, hence memmove. Deleting 3 bytes at 1 from "abcdef" moves "ef" and its
  // zero from offset 4 to 1 and leaves "aef". The capacity stays as it was.
  std::memmove(x->data + offset, x->data + offset + count, size_t(x->length - offset - count) + 1);
  x->length -= int32_t(count);
  return ERR_NONE;
}

zub_err xmltree_charnode_replacedata(xmltree_charnode* x, long offset, long count,
                                     const char* text) {
  if (!x) return ERR_GENERIC;
  // The insertion works on the already shortened text at the same offset: replacing 2 bytes at 1
  // in "abcdef" with "X" gives "adef", then "aXdef". A null text only deletes.
  xmltree_charnode_deletedata(x, offset, count);
  return text ? xmltree_charnode_insertdata(x, offset, text) : ERR_NONE;
}

char* xmltree_charnode_substringdata(xmltree_charnode* x, long offset, long count) {
  if (!x || !x->data) return nullptr;
  // An offset past the end falls back to the last byte, so "abc" read from 9 with count 5 gives
  // "c". The next line brings the -1 of an empty text, and other negative offsets, to 0.
  if (offset > long(x->length) - 1) offset = long(x->length) - 1;
  if (offset < 0) offset = 0;
  const long n = count <= 0 ? 0 : std::min<long>(count, long(x->length) - offset);
  // The caller owns the returned block and must free it. A count of zero or less gives an empty
  // string, while null means no data or no memory.
  char* out = static_cast<char*>(sysmem_newptr(size_t(std::max<long>(n, 0)) + 1));
  if (!out) return nullptr;
  if (n > 0) std::memcpy(out, x->data + offset, size_t(n));
  out[std::max<long>(n, 0)] = 0;
  return out;
}

xmltree_node* xmltree_text_splittext(xmltree_charnode*, long) { return nullptr; }

// Documents ---------------------------------------------------------------------------------

xmltree_node* xmltree_document_createelement(xmltree_document* x, symbol* name) {
  if (!x) return nullptr;
  return zub::xmltree_make_element(x, name ? name : g_xmltree_syms.empty);
}

xmltree_charnode* xmltree_document_createtextnode(xmltree_document* x, const char* text) {
  return x ? make_charnode(x, g_xmltree_syms.text, text) : nullptr;
}

xmltree_charnode* xmltree_document_createcomment(xmltree_document* x, const char* text) {
  return x ? make_charnode(x, g_xmltree_syms.comment, text) : nullptr;
}

xmltree_charnode* xmltree_document_createcdatasection(xmltree_document* x, const char* text) {
  return x ? make_charnode(x, g_xmltree_syms.cdata, text) : nullptr;
}

xmltree_attribute* xmltree_document_createattribute(xmltree_document* x, symbol* name) {
  if (!x) return nullptr;
  auto* a = static_cast<xmltree_attribute*>(
      alloc_node(g_attribute_class, x, name ? name : g_xmltree_syms.empty, g_xmltree_syms.attribute));
  return a;
}

// An encoding outside the known list turns the declaration off and puts the encoding back to
// utf-8, so the document never keeps an unknown encoding from this call.
zub_err xmltree_document_createheader(xmltree_document* x, symbol* encoding) {
  if (!x) return ERR_GENERIC;
  if (zub::xmltree_known_encoding(encoding)) {
    x->xmldecl = 1;
    x->encoding = encoding;
  } else {
    x->xmldecl = 0;
    x->encoding = g_xmltree_syms.utf8;
  }
  return ERR_NONE;
}

// The document keeps a single instruction in its own fields, so a second call replaces the first;
// no node is made for it.
zub_err xmltree_document_createprocessinginstruction(xmltree_document* x, symbol* target,
                                                     symbol* data) {
  if (!x) return ERR_GENERIC;
  x->pi = 1;
  x->pitarget = target ? target : g_xmltree_syms.empty;
  x->pidata = data ? data : g_xmltree_syms.empty;
  return ERR_NONE;
}

long xmltree_document_filename(xmltree_document* x, void*, long ac, atom* av) {
  if (!x) return ERR_GENERIC;
  // Without a symbol argument the name becomes the empty symbol, not null. Only the name is
  // stored, and no file is touched.
  x->filename = ac > 0 && av && av[0].type == ATYPE_SYMBOL ? av[0].value.w_sym : g_xmltree_syms.empty;
  return ERR_NONE;
}

// Elements ----------------------------------------------------------------------------------

int32_t xmltree_attr_symcompare(void* node, void* name) {
  // The match function handed to linklist_findfirst: 1 for a hit, 0 otherwise. It may look at an
  // attribute as a plain node because the attribute's record begins with one.
  return name && node && static_cast<xmltree_node*>(node)->nodename == name ? 1 : 0;
}

int32_t xmltree_element_symcompare(void* node, void* name) {
  return xmltree_attr_symcompare(node, name);
}

// A missing attribute is an error, but one without a value is a success that leaves count and
// array unchanged, as in xmltree_node_getnodevalue.
zub_err xmltree_element_getattribute(xmltree_node* x, symbol* name, long* ac, atom** av) {
  xmltree_attribute* a = find_attribute(x, name);
  if (!a || !ac || !av) return ERR_GENERIC;
  return zub_err(xmltree_node_getnodevalue(&a->node, nullptr, ac, av));
}

zub_err xmltree_element_setattribute(xmltree_node* x, symbol* name, long ac, atom* av) {
  if (!x || !name) return ERR_GENERIC;
  // An existing attribute keeps its object and only changes its value, so pointers to it stay
  // good.
  if (xmltree_attribute* a = find_attribute(x, name))
    return zub_err(xmltree_node_nodevalue(&a->node, nullptr, ac, av));
  // The owner pointer names the node at the start of the document's record, so it can be cast
  // back. Null stays null, and alloc_node accepts that.
  auto* doc = reinterpret_cast<xmltree_document*>(x->ownerdocument);
  auto* a = static_cast<xmltree_attribute*>(
      alloc_node(g_attribute_class, doc, name, g_xmltree_syms.attribute));
  if (!a) return ERR_OUT_OF_MEMORY;
  set_atoms(&a->node, ac, av);
  if (xmltree_element_setattributenode(x, a) != ERR_NONE) {
    // The new attribute is in no list yet, so it has to be freed here.
    object_free(a);
    return ERR_GENERIC;
  }
  return ERR_NONE;
}

zub_err xmltree_element_removeattribute(xmltree_node* x, symbol* name) {
  xmltree_attribute* a = find_attribute(x, name);
  if (!a) return ERR_GENERIC;
  // find_attribute succeeded, so the attribute list is known to exist.
  linklist_deleteobject(x->attributes, a);
  return ERR_NONE;
}

xmltree_attribute* xmltree_element_getattributenode(xmltree_node* x, symbol* name) {
  return find_attribute(x, name);
}

zub_err xmltree_element_setattributenode(xmltree_node* x, xmltree_attribute* attr) {
  if (!x || !attr) return ERR_GENERIC;
  // An attribute belongs to one element.
  if (attr->node.parentnode && attr->node.parentnode != x) return ERR_GENERIC;
  if (!x->attributes) x->attributes = new_list();
  if (!x->attributes) return ERR_OUT_OF_MEMORY;
  xmltree_attribute* same = find_attribute(x, attr->node.nodename);
  // Names stay unique within an element: another attribute of that name is deleted before the new
  // one is added. Setting the attribute that is already there changes nothing.
  if (same && same != attr) linklist_deleteobject(x->attributes, same);
  if (same != attr) {
    if (linklist_append(x->attributes, attr) < 0) return ERR_GENERIC;
    attr->node.parentnode = x;
  }
  return ERR_NONE;
}

zub_err xmltree_element_removeattributenode(xmltree_node* x, xmltree_attribute* attr) {
  if (x && attr) xmltree_element_removeattribute(x, attr->node.nodename);
  return ERR_NONE;
}

// Typed accessors ----------------------------------------------------------------------------

namespace {

bool first_value(xmltree_node* x, atom* a) {
  // This test is needed because xmltree_node_getnodevalue reports success for a node without a
  // value and leaves the count at 1, which would pass an unset atom off as the value.
  if (!x || x->valuekind == XMLTREE_VALUE_NONE) return false;
  long ac = 1;
  // Pointing the array at the caller's atom with a count of 1 makes the getter fill that atom and
  // allocate nothing. A text without words gives count 0 and thus false.
  atom* av = a;
  return xmltree_node_getnodevalue(x, nullptr, &ac, &av) == ERR_NONE && ac >= 1;
}

template <class T, class Get>
long get_array(xmltree_node* x, long max, T* vals, Get get) {
  if (!x || !vals) return 0;
  const std::vector<atom> v = value_atoms(x);
  const long n = std::min<long>(long(v.size()), std::max<long>(max, 0));
  for (long i = 0; i < n; ++i) vals[i] = get(&v[size_t(i)]);
  // Answers how many values there are, not how many were stored, so a caller can see that its
  // array was too small: 5 atoms with a max of 3 fill 3 places and give 5.
  return long(v.size());
}

template <class T, class Set>
zub_err set_array(xmltree_node* x, long count, T* vals, Set set) {
  if (!x || !vals || count < 0) return ERR_GENERIC;
  // Longer arrays are cut to the atom limit without an error. A count of zero clears the value.
  count = std::min(count, XMLTREE_MAX_ATOMS);
  std::vector<atom> v(static_cast<size_t>(count));
  for (long i = 0; i < count; ++i) set(&v[size_t(i)], vals[i]);
  set_atoms(x, count, v.data());
  return ERR_NONE;
}

// A null symbol becomes the empty symbol, so no atom made here holds a null one.
void put_sym(atom* a, symbol* s) { atom_setsym(a, s ? s : g_xmltree_syms.empty); }
// Atoms are given 32-bit integers, so where long is wider the upper bits are dropped.
void xmltree_put_long(atom* a, long v) { atom_setlong(a, int32_t(v)); }
void xmltree_put_float(atom* a, double v) { atom_setfloat(a, v); }
symbol* take_sym(const atom* a) { return atom_getsym(a); }
long take_long(const atom* a) { return atom_getlong(a); }
double take_float(const atom* a) { return atom_getfloat(a); }

}  // namespace

// The single-value getters look at the first atom only and fall back to the empty symbol, 0 or
// 0.0, so a caller cannot tell a missing value from a stored default.
symbol* xmltree_node_getnodevalue_sym(xmltree_node* x) {
  atom a;
  return first_value(x, &a) ? atom_getsym(&a) : gensym("");
}
long xmltree_node_getnodevalue_long(xmltree_node* x) {
  atom a;
  return first_value(x, &a) ? atom_getlong(&a) : 0;
}
double xmltree_node_getnodevalue_float(xmltree_node* x) {
  atom a;
  return first_value(x, &a) ? atom_getfloat(&a) : 0.0;
}
zub_err xmltree_node_nodevalue_sym(xmltree_node* x, symbol* v) {
  if (!x) return ERR_GENERIC;
  atom a;
  put_sym(&a, v);
  set_atoms(x, 1, &a);
  return ERR_NONE;
}
zub_err xmltree_node_nodevalue_long(xmltree_node* x, long v) {
  if (!x) return ERR_GENERIC;
  atom a;
  xmltree_put_long(&a, v);
  set_atoms(x, 1, &a);
  return ERR_NONE;
}
zub_err xmltree_node_nodevalue_float(xmltree_node* x, double v) {
  if (!x) return ERR_GENERIC;
  atom a;
  xmltree_put_float(&a, v);
  set_atoms(x, 1, &a);
  return ERR_NONE;
}
// The array getters differ only in the conversion function, which get_array applies to each atom
// it stores.
long xmltree_node_getnodevalue_sym_array(xmltree_node* x, long max, symbol** vals) {
  return get_array(x, max, vals, take_sym);
}
long xmltree_node_getnodevalue_long_array(xmltree_node* x, long max, long* vals) {
  return get_array(x, max, vals, take_long);
}
long xmltree_node_getnodevalue_float_array(xmltree_node* x, long max, double* vals) {
  return get_array(x, max, vals, take_float);
}
zub_err xmltree_node_nodevalue_sym_array(xmltree_node* x, long count, symbol** vals) {
  return set_array(x, count, vals, put_sym);
}
zub_err xmltree_node_nodevalue_long_array(xmltree_node* x, long count, long* vals) {
  return set_array(x, count, vals, xmltree_put_long);
}
zub_err xmltree_node_nodevalue_float_array(xmltree_node* x, long count, double* vals) {
  return set_array(x, count, vals, xmltree_put_float);
}

// A missing attribute gives the same default as one without a value; use
// xmltree_element_getattributenode to tell them apart.
symbol* xmltree_element_getattribute_sym(xmltree_node* x, symbol* name) {
  xmltree_attribute* a = find_attribute(x, name);
  return a ? xmltree_node_getnodevalue_sym(&a->node) : gensym("");
}
long xmltree_element_getattribute_long(xmltree_node* x, symbol* name) {
  xmltree_attribute* a = find_attribute(x, name);
  return a ? xmltree_node_getnodevalue_long(&a->node) : 0;
}
double xmltree_element_getattribute_float(xmltree_node* x, symbol* name) {
  xmltree_attribute* a = find_attribute(x, name);
  return a ? xmltree_node_getnodevalue_float(&a->node) : 0.0;
}
// Goes through xmltree_element_setattribute, so an absent attribute is created. The atom can be
// built before the arguments are checked, since it does not depend on them.
zub_err xmltree_element_setattribute_sym(xmltree_node* x, symbol* name, symbol* v) {
  atom a;
  put_sym(&a, v);
  return x && name ? xmltree_element_setattribute(x, name, 1, &a) : ERR_GENERIC;
}
zub_err xmltree_element_setattribute_long(xmltree_node* x, symbol* name, long v) {
  atom a;
  xmltree_put_long(&a, v);
  return x && name ? xmltree_element_setattribute(x, name, 1, &a) : ERR_GENERIC;
}
zub_err xmltree_element_setattribute_float(xmltree_node* x, symbol* name, double v) {
  atom a;
  xmltree_put_float(&a, v);
  return x && name ? xmltree_element_setattribute(x, name, 1, &a) : ERR_GENERIC;
}
// The result is the full number of values, as in get_array, and 0 also stands for a missing
// attribute.
long xmltree_element_getattribute_sym_array(xmltree_node* x, symbol* name, long max,
                                            symbol** vals) {
  xmltree_attribute* a = find_attribute(x, name);
  return a ? xmltree_node_getnodevalue_sym_array(&a->node, max, vals) : 0;
}
long xmltree_element_getattribute_long_array(xmltree_node* x, symbol* name, long max, long* vals) {
  xmltree_attribute* a = find_attribute(x, name);
  return a ? xmltree_node_getnodevalue_long_array(&a->node, max, vals) : 0;
}
long xmltree_element_getattribute_float_array(xmltree_node* x, symbol* name, long max,
                                              double* vals) {
  xmltree_attribute* a = find_attribute(x, name);
  return a ? xmltree_node_getnodevalue_float_array(&a->node, max, vals) : 0;
}

namespace {

// Works as set_array does, but ends in xmltree_element_setattribute, so the attribute is created
// when absent. A count of zero therefore leaves an attribute that exists without a value.
template <class T, class Set>
zub_err set_attribute_array(xmltree_node* x, symbol* name, long count, T* vals, Set set) {
  if (!x || !name || !vals || count < 0) return ERR_GENERIC;
  count = std::min(count, XMLTREE_MAX_ATOMS);
  std::vector<atom> v(static_cast<size_t>(count));
  for (long i = 0; i < count; ++i) set(&v[size_t(i)], vals[i]);
  return xmltree_element_setattribute(x, name, count, v.data());
}

}  // namespace

zub_err xmltree_element_setattribute_sym_array(xmltree_node* x, symbol* name, long count,
                                               symbol** vals) {
  return set_attribute_array(x, name, count, vals, put_sym);
}
zub_err xmltree_element_setattribute_long_array(xmltree_node* x, symbol* name, long count,
                                                long* vals) {
  return set_attribute_array(x, name, count, vals, xmltree_put_long);
}
zub_err xmltree_element_setattribute_float_array(xmltree_node* x, symbol* name, long count,
                                                 double* vals) {
  return set_attribute_array(x, name, count, vals, xmltree_put_float);
}
