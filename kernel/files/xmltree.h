// The XML tree: an object model of XML documents in the manner of the W3C DOM, built from
// objects so that plug-ins and the application can make, walk, change, read and write XML.
//
// Every node is an object of one of six nobox classes ("xmltree_document", "xmltree_element",
// "xmltree_attribute", "xmltree_text", "xmltree_comment", "xmltree_cdata"). Nodes are linked
// into a tree through child lists (linklists that own their nodes), cached first and last
// children, sibling links and owner links. A node's value is held either as text or as atoms;
// text, comment and CDATA nodes also carry character data. Parsing and writing are in
// xmltree_io.h.
//
// Ownership: a node owns its child list and its attribute list, and through them every
// descendant and attribute; freeing the document frees the whole tree. A node belongs to one
// parent at a time: inserting a node that already has a parent, or that would become its own
// ancestor, is refused.
//
// Threads: a tree is used by one thread at a time. Changes of child lists run inside the global
// critical region; the lists themselves take no locks.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct linklist;
struct sysfile_handle;

// The common node record.
struct xmltree_node {
  object ob;
  symbol* nodename;  // tag or attribute name, or "text", "comment", "cdata", the empty symbol
  atom* value;       // atoms of an atom-valued node (value kind 1)
  int32_t valuecount;
  char* valuetext;  // text of a text-valued node (value kind 2)
  symbol* nodetype;  // "document", "element", "attribute", "text", "comment", "cdata"
  xmltree_node* parentnode;
  linklist* childnodes;  // made on the first insertion, else null
  xmltree_node* firstchild;
  xmltree_node* lastchild;
  xmltree_node* previoussibling;
  xmltree_node* nextsibling;
  linklist* attributes;  // attribute nodes, made on demand, else null
  xmltree_node* ownerdocument;
  int8_t valuekind;  // XMLTREE_VALUE_*
};
typedef xmltree_node t_xmltree_node;
typedef xmltree_node xmltree_element;
typedef xmltree_node t_xmltree_element;

enum : int8_t {
  XMLTREE_VALUE_NONE = 0,
  XMLTREE_VALUE_ATOMS = 1,
  XMLTREE_VALUE_TEXT = 2,
};

struct xmltree_document {
  xmltree_node node;
  symbol* filename;
  int16_t path;
  xmltree_node* currentnode;  // during a parse
  int32_t depth;              // during a parse
  int8_t xmldecl;             // write the XML declaration
  symbol* encoding;           // "utf-8" unless declared otherwise
  int8_t pi;                  // a processing instruction is set
  symbol* pitarget;
  symbol* pidata;
  void* converter;  // character-set converter while writing
};
typedef xmltree_document t_xmltree_document;

// Bytes of text (NUL included) an attribute value or a character-data node holds inside its
// record: most of a document's values and texts are that short, and this halves what making
// their nodes costs.
constexpr int32_t XMLTREE_INLINE_BYTES = 32;

struct xmltree_attribute {
  xmltree_node node;
  int32_t specified;
  char inlinevalue[XMLTREE_INLINE_BYTES];  // the value text itself when it is short
};
typedef xmltree_attribute t_xmltree_attribute;

// Text, comment and CDATA nodes.
struct xmltree_charnode {
  xmltree_node node;
  int32_t length;  // bytes of data
  char* data;      // NUL-terminated, or null when the node has none; may be `inlinedata`
  int32_t capacity;
  char inlinedata[XMLTREE_INLINE_BYTES];
};
typedef xmltree_charnode xmltree_text;
typedef xmltree_charnode xmltree_comment;
typedef xmltree_charnode xmltree_cdata;
typedef xmltree_charnode t_xmltree_text;

// Most atoms a node value holds when read from text or set through the array setters.
constexpr long XMLTREE_MAX_ATOMS = 2048;
// Deepest nesting a parse builds.
constexpr int32_t XMLTREE_MAX_DEPTH = 512;

// Builds the six classes and registers them in "nobox" (once); the object system's start-up
// calls it.
void xmltree_init();

// Node classes' creation: a new document (owning nothing yet).
ZUB_API xmltree_document* xmltree_document_new(void);

// Tree changes (node interface methods). 0, or -1 as below.
// Appends the child: -1 for a null parent or child, a child that already has a parent, a child
// that is the parent or one of its ancestors, a document, or no memory.
ZUB_API zub_err xmltree_node_appendchild(xmltree_node* parent, xmltree_node* child);
// Inserts before the reference child (at 0 when the reference is null or no child); -1 as for
// append.
ZUB_API zub_err xmltree_node_insertbefore(xmltree_node* parent, xmltree_node* newchild,
                                          xmltree_node* refchild);
// The new child takes the old one's place and the old one is freed; -1 for a null old child, no
// child list, or a new child refused as for append. An old node that is no child changes nothing.
ZUB_API zub_err xmltree_node_replacechild(xmltree_node* parent, xmltree_node* newchild,
                                          xmltree_node* oldchild);
// Removes and frees the child: -1 for a null child or no child list.
ZUB_API zub_err xmltree_node_removechild(xmltree_node* parent, xmltree_node* child);
ZUB_API zub_err xmltree_node_removeallchildren(xmltree_node* x);
ZUB_API long xmltree_node_haschildnodes(xmltree_node* x);
// Sorts the children with a linklist comparison; -1 without a child list.
ZUB_API zub_err xmltree_node_sortchildlist(xmltree_node* x, int32_t (*cmpfn)(void*, void*));
// Always null: nodes are not cloned.
ZUB_API xmltree_node* xmltree_node_clonenode(xmltree_node* x, long deep);
// Depth first, the node itself included: a new linklist (freed with linklist_chuck) of the nodes
// named `name`, or null when none is.
ZUB_API linklist* xmltree_node_getelementsbytagname(xmltree_node* x, symbol* name);

// Node values. The getter and setter also serve the attribute "nodevalue" (`attr` unused).
// Getting: with a non-zero *ac and an array, at most *ac atoms are copied and *ac lowered to the
// number available; otherwise a new array (sysmem_freeptr) of exactly that many is made (null
// for none). A node without value leaves both untouched.
ZUB_API long xmltree_node_getnodevalue(xmltree_node* x, void* attr, long* ac, atom** av);
ZUB_API long xmltree_node_nodevalue(xmltree_node* x, void* attr, long ac, atom* av);
// Text: with a positive *size and a buffer, at most *size - 1 bytes are copied and *size becomes
// the bytes used with the terminator; otherwise a new buffer is made.
ZUB_API zub_err xmltree_node_getnodevalasstring(xmltree_node* x, long* size, char** text);
ZUB_API zub_err xmltree_node_setnodevalasstring(xmltree_node* x, const char* text);
// Frees the value.
void xmltree_node_clearnodevalue(xmltree_node* x);

// Character data of text, comment and CDATA nodes. Offsets are clamped to the data.
ZUB_API char* xmltree_charnode_substringdata(xmltree_charnode* x, long offset, long count);
ZUB_API zub_err xmltree_charnode_appenddata(xmltree_charnode* x, const char* text);
ZUB_API zub_err xmltree_charnode_insertdata(xmltree_charnode* x, long offset, const char* text);
ZUB_API zub_err xmltree_charnode_deletedata(xmltree_charnode* x, long offset, long count);
ZUB_API zub_err xmltree_charnode_replacedata(xmltree_charnode* x, long offset, long count,
                                             const char* text);
// Appends `length` bytes (which hold no NUL).
zub_err xmltree_charnode_appendbytes(xmltree_charnode* x, const char* bytes, long length);
// Always null: text is not split.
ZUB_API xmltree_node* xmltree_text_splittext(xmltree_charnode* x, long offset);

// Document methods. Created nodes belong to the document but are not in the tree yet.
ZUB_API xmltree_node* xmltree_document_createelement(xmltree_document* x, symbol* name);
ZUB_API xmltree_charnode* xmltree_document_createtextnode(xmltree_document* x, const char* text);
ZUB_API xmltree_charnode* xmltree_document_createcomment(xmltree_document* x, const char* text);
ZUB_API xmltree_charnode* xmltree_document_createcdatasection(xmltree_document* x,
                                                             const char* text);
ZUB_API xmltree_attribute* xmltree_document_createattribute(xmltree_document* x, symbol* name);
ZUB_API zub_err xmltree_document_createheader(xmltree_document* x, symbol* encoding);
ZUB_API zub_err xmltree_document_createprocessinginstruction(xmltree_document* x,
                                                             symbol* target, symbol* data);
// The "filename" attribute's setter.
ZUB_API long xmltree_document_filename(xmltree_document* x, void* attr, long ac, atom* av);

// Element methods.
ZUB_API zub_err xmltree_element_getattribute(xmltree_node* x, symbol* name, long* ac, atom** av);
ZUB_API zub_err xmltree_element_setattribute(xmltree_node* x, symbol* name, long ac, atom* av);
ZUB_API zub_err xmltree_element_removeattribute(xmltree_node* x, symbol* name);
ZUB_API xmltree_attribute* xmltree_element_getattributenode(xmltree_node* x, symbol* name);
ZUB_API zub_err xmltree_element_setattributenode(xmltree_node* x, xmltree_attribute* attr);
ZUB_API zub_err xmltree_element_removeattributenode(xmltree_node* x, xmltree_attribute* attr);

// Typed accessors.
ZUB_API symbol* xmltree_node_getnodevalue_sym(xmltree_node* x);
ZUB_API long xmltree_node_getnodevalue_long(xmltree_node* x);
ZUB_API double xmltree_node_getnodevalue_float(xmltree_node* x);
ZUB_API zub_err xmltree_node_nodevalue_sym(xmltree_node* x, symbol* v);
ZUB_API zub_err xmltree_node_nodevalue_long(xmltree_node* x, long v);
ZUB_API zub_err xmltree_node_nodevalue_float(xmltree_node* x, double v);
ZUB_API long xmltree_node_getnodevalue_sym_array(xmltree_node* x, long max, symbol** vals);
ZUB_API long xmltree_node_getnodevalue_long_array(xmltree_node* x, long max, long* vals);
ZUB_API long xmltree_node_getnodevalue_float_array(xmltree_node* x, long max, double* vals);
ZUB_API zub_err xmltree_node_nodevalue_sym_array(xmltree_node* x, long count, symbol** vals);
ZUB_API zub_err xmltree_node_nodevalue_long_array(xmltree_node* x, long count, long* vals);
ZUB_API zub_err xmltree_node_nodevalue_float_array(xmltree_node* x, long count, double* vals);
ZUB_API symbol* xmltree_element_getattribute_sym(xmltree_node* x, symbol* name);
ZUB_API long xmltree_element_getattribute_long(xmltree_node* x, symbol* name);
ZUB_API double xmltree_element_getattribute_float(xmltree_node* x, symbol* name);
ZUB_API zub_err xmltree_element_setattribute_sym(xmltree_node* x, symbol* name, symbol* v);
ZUB_API zub_err xmltree_element_setattribute_long(xmltree_node* x, symbol* name, long v);
ZUB_API zub_err xmltree_element_setattribute_float(xmltree_node* x, symbol* name, double v);
ZUB_API long xmltree_element_getattribute_sym_array(xmltree_node* x, symbol* name, long max,
                                                    symbol** vals);
ZUB_API long xmltree_element_getattribute_long_array(xmltree_node* x, symbol* name, long max,
                                                     long* vals);
ZUB_API long xmltree_element_getattribute_float_array(xmltree_node* x, symbol* name, long max,
                                                      double* vals);
ZUB_API zub_err xmltree_element_setattribute_sym_array(xmltree_node* x, symbol* name, long count,
                                                       symbol** vals);
ZUB_API zub_err xmltree_element_setattribute_long_array(xmltree_node* x, symbol* name, long count,
                                                        long* vals);
ZUB_API zub_err xmltree_element_setattribute_float_array(xmltree_node* x, symbol* name,
                                                         long count, double* vals);

// linklist_findfirst comparisons: 1 when the name is not null and is the node's name.
ZUB_API int32_t xmltree_attr_symcompare(void* node, void* name);
ZUB_API int32_t xmltree_element_symcompare(void* node, void* name);

namespace zub {

// The symbols the tree compares with, interned by xmltree_init.
struct XmlSyms {
  symbol* empty;
  symbol* document;
  symbol* element;
  symbol* attribute;
  symbol* text;
  symbol* comment;
  symbol* cdata;
  symbol* utf8;  // "utf-8"
};
const XmlSyms& xml_syms();

// The class records; null before xmltree_init.
zubclass* xmltree_element_class();

// New nodes for the parser: an element named `name`, an attribute holding `value` as text,
// a text, comment or CDATA node holding `length` bytes of data. Null when memory runs out.
xmltree_node* xmltree_make_element(xmltree_document* doc, symbol* name);
xmltree_attribute* xmltree_make_attribute(xmltree_document* doc, symbol* name, const char* value);
xmltree_charnode* xmltree_make_charnode(xmltree_document* doc, symbol* type, const char* bytes,
                                        long length);
// Appends a child the caller has just made (no parent, not an ancestor): the checks of
// xmltree_node_appendchild are skipped, and no region is taken.
zub_err xmltree_append_fresh(xmltree_node* parent, xmltree_node* child);
// Appends an attribute node the caller has just made, replacing one of the same name.
zub_err xmltree_add_fresh_attribute(xmltree_node* element, xmltree_attribute* attr);

// Whether the encoding is one a declaration keeps ("utf-8", "utf-16", "iso-8859-1",
// "us-ascii").
bool xmltree_known_encoding(symbol* encoding);

// The value written as text (atoms as the tree writes them), appended to `out`.
void xmltree_value_text(xmltree_node* x, std::string& out);

}  // namespace zub
