/*
 * Exercises the XML tree from the bottom up: linking nodes by hand, their attributes, values and
 * character data, then parsing and writing whole texts, and last reading and writing files. Each
 * test owns one document through `Doc`, which makes nodes that stay detached until they are put
 * under a parent; a test frees the ones it leaves detached. Small helpers turn allocated answers
 * into strings and vectors, so that results compare in one line. Where an error is expected, a
 * recording console catches the posted messages.
 */
#include "kernel/files/xmltree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/files/xmltree_io.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "tests/support/atoms.h"
#include "tests/support/dialog_double.h"
#include "tests/support/hook_guard.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::test::along;
using zub::test::afloat;
using zub::test::asym;
using zub::test::describe;
using zub::test::HookGuard;
using zub::test::RecordingConsole;
using zub::test::S;
using zub::test::TempPaths;

// Owns a document for the length of a test, and shortens the calls that make nodes, parse and
// write.
struct Doc {
  xmltree_document* d = xmltree_document_new();
  ~Doc() { object_free(d); }
  xmltree_node* el(const char* name) { return xmltree_document_createelement(d, S(name)); }
  // A text node carries the general node inside it, and its address is what the tree functions
  // take.
  xmltree_node* text(const char* t) { return &xmltree_document_createtextnode(d, t)->node; }
  long parse(const std::string& t) {
    return xmltree_document_read_frombuffer(d, t.data(), long(t.size()));
  }
  // The string is built from the returned length and not from a closing zero; the buffer belongs
  // to the caller and is freed here.
  std::string write(long mode = XMLTREE_WRITE_PLAIN) {
    long n = 0;
    char* p = xmltree_document_totext(d, mode, &n);
    std::string s(p, size_t(n));
    sysmem_freeptr(p);
    return s;
  }
};

// A zero count and a null pointer ask the function to allocate the array, which is freed here.
// With both set, the caller's own room is used, as ValuesAsAtomsAndAsText shows.
std::vector<std::string> xmltree_atoms_of(xmltree_node* x) {
  long ac = 0;
  atom* av = nullptr;
  xmltree_node_getnodevalue(x, nullptr, &ac, &av);
  std::vector<std::string> out;
  for (long i = 0; i < ac; ++i) out.push_back(describe(av[i]));
  sysmem_freeptr(av);
  return out;
}

// Asks for an allocated text in the same way, and treats a null text as empty.
std::string string_of(xmltree_node* x) {
  long size = 0;
  char* text = nullptr;
  EXPECT_EQ(xmltree_node_getnodevalasstring(x, &size, &text), 0);
  std::string s = text ? text : "";
  sysmem_freeptr(text);
  return s;
}

// Follows only the forward links, so the tests check `previoussibling` and `lastchild` separately.
std::vector<xmltree_node*> children(xmltree_node* x) {
  std::vector<xmltree_node*> out;
  for (xmltree_node* c = x->firstchild; c; c = c->nextsibling) out.push_back(c);
  return out;
}

// Checks all the links after each change, since a mistake in one of them shows only when the list
// is walked from the other side. Nodes that are removed or replaced must not be used afterwards.
TEST(XmlTree, OwnersAndSiblingsFollowTreeChanges) {
  Doc doc;
  xmltree_node* a = doc.el("a");
  xmltree_node* b = doc.el("b");
  xmltree_node* c = doc.el("c");
  xmltree_node* root = &doc.d->node;
  ASSERT_EQ(xmltree_node_appendchild(root, a), 0);
  EXPECT_EQ(a->ownerdocument, root);
  // The new node comes before the reference node in the arguments: b is put in front of a.
  ASSERT_EQ(xmltree_node_insertbefore(root, b, a), 0);
  EXPECT_EQ(b->ownerdocument, nullptr);  // under a document, an inserted node has no owner
  EXPECT_EQ(children(root), (std::vector<xmltree_node*>{b, a}));
  ASSERT_EQ(xmltree_node_appendchild(root, c), 0);
  EXPECT_EQ(root->firstchild, b);
  EXPECT_EQ(root->lastchild, c);
  EXPECT_EQ(xmltree_node_haschildnodes(root), 1);

  ASSERT_EQ(xmltree_node_removechild(root, a), 0);  // the middle one goes (and is freed)
  EXPECT_EQ(b->nextsibling, c);
  EXPECT_EQ(c->previoussibling, b);

  xmltree_node* d = doc.el("d");
  // Here too the new node comes first: d takes the place of c, at the end of the list.
  ASSERT_EQ(xmltree_node_replacechild(root, d, c), 0);
  EXPECT_EQ(children(root), (std::vector<xmltree_node*>{b, d}));
  EXPECT_EQ(d->previoussibling, b);
  EXPECT_EQ(root->lastchild, d);
  xmltree_node* stray = doc.el("stray");
  EXPECT_EQ(xmltree_node_replacechild(root, stray, stray), 0);  // no child: nothing changes
  // Removing a node that is not a child is an error, although replacing one was answered with 0.
  // The node stays with the caller, who frees it.
  EXPECT_EQ(xmltree_node_removechild(root, stray), -1);
  object_free(stray);

  xmltree_node* deep = doc.el("deep");
  ASSERT_EQ(xmltree_node_appendchild(d, deep), 0);
  EXPECT_EQ(deep->ownerdocument, d);  // d has no owner: its children take d itself
  ASSERT_EQ(xmltree_node_removeallchildren(root), 0);
  EXPECT_EQ(root->firstchild, nullptr);
  EXPECT_EQ(xmltree_node_haschildnodes(root), 0);
}

// A node has one parent at most and may not end up beneath itself, or walking the tree would never
// finish. Each refusal answers -1 and leaves the tree as it was.
TEST(XmlTree, NodesWithAParentOrAncestorsAreRefused) {
  Doc doc;
  xmltree_node* a = doc.el("a");
  xmltree_node* b = doc.el("b");
  ASSERT_EQ(xmltree_node_appendchild(&doc.d->node, a), 0);
  ASSERT_EQ(xmltree_node_appendchild(a, b), 0);
  xmltree_node* other = doc.el("other");
  EXPECT_EQ(xmltree_node_appendchild(other, b), -1);        // b already has a parent
  EXPECT_EQ(xmltree_node_insertbefore(other, b, nullptr), -1);
  EXPECT_EQ(xmltree_node_appendchild(b, a), -1);            // a is b's parent
  EXPECT_EQ(xmltree_node_appendchild(b, b), -1);
  // The document is the top of its tree and cannot become a child.
  EXPECT_EQ(xmltree_node_appendchild(other, &doc.d->node), -1);
  EXPECT_EQ(xmltree_node_appendchild(other, nullptr), -1);
  EXPECT_EQ(children(a), (std::vector<xmltree_node*>{b}));
  // It took part in refused calls only, so it is still detached and not freed with the document.
  object_free(other);
}

TEST(XmlTree, SortAndElementsByTagName) {
  Doc doc;
  ASSERT_EQ(doc.parse("<r><k n='2'/><x><k n='3'/></x><k n='1'/></r>"), 0);
  xmltree_node* r = doc.d->node.firstchild;
  // The search covers the whole depth and finds the k inside x: 2 comes first, then the nested 3,
  // then 1.
  linklist* ks = xmltree_node_getelementsbytagname(&doc.d->node, S("k"));
  ASSERT_NE(ks, nullptr);
  std::vector<long> order;
  for (int32_t i = 0; i < linklist_getsize(ks); ++i)
    order.push_back(xmltree_element_getattribute_long(
        static_cast<xmltree_node*>(linklist_getindex(ks, i)), S("n")));
  EXPECT_EQ(order, (std::vector<long>{2, 3, 1}));  // depth first, parents before children
  // Drops the list but not the nodes in it, which are still in the tree and are sorted below.
  linklist_chuck(ks);
  // No match gives null and not an empty list, so callers must check before using the result.
  EXPECT_EQ(xmltree_node_getelementsbytagname(r, S("none")), nullptr);

  // Answers nonzero when the first node may stand before the second, with equal names counted as
  // in order.
  auto by_name = [](void* a, void* b) -> int32_t {
    return std::string(static_cast<xmltree_node*>(a)->nodename->name) <=
           std::string(static_cast<xmltree_node*>(b)->nodename->name);
  };
  // The nodes stay the same and only their links are rewritten, so both ends and both directions
  // are checked: the two k elements first, then x.
  ASSERT_EQ(xmltree_node_sortchildlist(r, by_name), 0);
  std::vector<xmltree_node*> c = children(r);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[2]->nodename, S("x"));
  EXPECT_EQ(r->lastchild, c[2]);
  EXPECT_EQ(c[1]->nextsibling, c[2]);
  EXPECT_EQ(c[0]->previoussibling, nullptr);
}

// An element holds at most one attribute of each name. Setting another node under the same name
// frees the old one, so `first` must not be used after that.
TEST(XmlTree, AttributeNodes) {
  Doc doc;
  xmltree_node* e = doc.el("e");
  xmltree_attribute* first = xmltree_document_createattribute(doc.d, S("k"));
  xmltree_attribute* second = xmltree_document_createattribute(doc.d, S("k"));
  ASSERT_EQ(xmltree_element_setattributenode(e, first), 0);
  ASSERT_EQ(xmltree_element_setattributenode(e, first), 0);  // the same node again: kept
  EXPECT_EQ(linklist_getsize(e->attributes), 1);
  ASSERT_EQ(xmltree_element_setattributenode(e, second), 0);  // replaces the first (freed)
  EXPECT_EQ(xmltree_element_getattributenode(e, S("k")), second);
  EXPECT_EQ(linklist_getsize(e->attributes), 1);

  ASSERT_EQ(xmltree_element_setattribute_long(e, S("n"), 5), 0);
  EXPECT_EQ(xmltree_element_getattribute_long(e, S("n")), 5);
  // The value changes its type from integer to float inside the same node, so the list still holds
  // just k and n.
  ASSERT_EQ(xmltree_element_setattribute_float(e, S("n"), 2.5), 0);  // the existing node
  EXPECT_EQ(linklist_getsize(e->attributes), 2);
  EXPECT_DOUBLE_EQ(xmltree_element_getattribute_float(e, S("n")), 2.5);
  // An absent attribute reads as the empty symbol and not as null, so the result can be used
  // without a check.
  EXPECT_EQ(xmltree_element_getattribute_sym(e, S("absent")), S(""));
  EXPECT_EQ(xmltree_element_setattribute_sym(nullptr, S("n"), S("x")), -1);
  EXPECT_EQ(xmltree_element_removeattribute(e, S("absent")), -1);
  EXPECT_EQ(xmltree_element_removeattribute(e, S("n")), 0);
  EXPECT_EQ(linklist_getsize(e->attributes), 1);
  long vals[] = {1, 2, 3};
  ASSERT_EQ(xmltree_element_setattribute_long_array(e, S("v"), 3, vals), 0);
  long got[2] = {};
  // The room is 2, so two values are copied, but the answer is the full count of 3. A caller can
  // tell from this that its array was too small.
  EXPECT_EQ(xmltree_element_getattribute_long_array(e, S("v"), 2, got), 3);
  EXPECT_EQ(got[1], 2);
  object_free(e);
}

// A value is kept once and converted on demand, between atoms and text in both directions. Parsing
// picks the type of each word: 12 is an integer, 3.5 a float, the rest symbols.
TEST(XmlTree, ValuesAsAtomsAndAsText) {
  Doc doc;
  xmltree_node* e = doc.el("e");
  ASSERT_EQ(xmltree_node_setnodevalasstring(e, "12 3.5 word"), 0);
  EXPECT_EQ(xmltree_atoms_of(e), (std::vector<std::string>{"i:12", "f:3.5", "s:word"}));
  EXPECT_EQ(xmltree_node_getnodevalue_long(e), 12);

  atom av[] = {along(12), afloat(2.0), asym("word"), afloat(0.25)};
  ASSERT_EQ(xmltree_node_nodevalue(e, nullptr, 4, av), 0);
  // A whole float keeps its point, so "2." is read back as a float and not as an integer.
  EXPECT_EQ(string_of(e), "12 2. word 0.25");
  atom comma[] = {asym("a"), zub::test::atyped(ATYPE_COMMA), asym("b"),
                  zub::test::atyped(ATYPE_SEMICOLON)};
  ASSERT_EQ(xmltree_node_nodevalue(e, nullptr, 4, comma), 0);
  // The comma joins the word before it without a blank, and the semicolon at the end leaves no
  // trace in the text.
  EXPECT_EQ(string_of(e), "a, b");

  // A caller's buffer: at most its room, the count lowered to what was copied.
  atom one[1];
  long ac = 1;
  atom* out = one;
  ASSERT_EQ(xmltree_node_getnodevalue(e, nullptr, &ac, &out), 0);
  EXPECT_EQ(ac, 1);
  EXPECT_EQ(describe(one[0]), "s:a");
  // Room for two characters and the closing zero: "a, b" is cut to "a,", and the size of 3
  // includes the zero.
  char buf[3];
  long size = sizeof buf;
  char* text = buf;
  ASSERT_EQ(xmltree_node_getnodevalasstring(e, &size, &text), 0);
  EXPECT_STREQ(buf, "a,");
  EXPECT_EQ(size, 3);

  ASSERT_EQ(xmltree_node_nodevalue(e, nullptr, 0, nullptr), 0);  // only clears
  EXPECT_EQ(e->valuekind, XMLTREE_VALUE_NONE);
  EXPECT_EQ(string_of(e), "");
  // With no value stored, neither the count nor the pointer may be touched. A caller must
  // therefore set the count to 0 beforehand if it is to tell "no value" from a result.
  ac = 7;
  out = reinterpret_cast<atom*>(&buf);
  ASSERT_EQ(xmltree_node_getnodevalue(e, nullptr, &ac, &out), 0);  // untouched
  EXPECT_EQ(ac, 7);
  // A null node is tolerated: reading gives the empty symbol and setting answers -1.
  EXPECT_EQ(xmltree_node_getnodevalue_sym(nullptr), S(""));
  EXPECT_EQ(xmltree_node_nodevalue_long(nullptr, 3), -1);

  // Through the attribute system too.
  ASSERT_EQ(object_attr_setlong(e, S("nodevalue"), 9), 0);
  // The attribute and the direct calls share one stored value.
  EXPECT_EQ(xmltree_node_getnodevalue_long(e), 9);
  object_free(e);
}

// Offsets and counts outside the text are fitted to it and not refused, and `length` must follow
// each edit.
TEST(XmlTree, CharacterData) {
  Doc doc;
  auto* t = xmltree_document_createtextnode(doc.d, "abcdef");
  struct Sub {
    long offset, count;
    const char* expected;
  };
  // On the six letters, offset 9 is moved back to the last one and gives "f", -3 is moved to 0,
  // and a count of 9 from offset 4 is cut to 2. A count of 0 gives an empty text and not null.
  for (const Sub& s : {Sub{2, 3, "cde"}, Sub{4, 9, "ef"}, Sub{9, 2, "f"}, Sub{-3, 2, "ab"},
                       Sub{1, 0, ""}}) {
    char* p = xmltree_charnode_substringdata(t, s.offset, s.count);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, s.expected) << s.offset << "," << s.count;
    sysmem_freeptr(p);
  }
  ASSERT_EQ(xmltree_charnode_insertdata(t, 3, "XY"), 0);
  EXPECT_STREQ(t->data, "abcXYdef");
  // Step by step: "abcXYdef!" after the insertion, "bcXYdef!" without its first letter, and
  // "bcXYdef" once the rest from offset 7 is gone.
  ASSERT_EQ(xmltree_charnode_insertdata(t, 100, "!"), 0);  // clamped to the end
  ASSERT_EQ(xmltree_charnode_deletedata(t, -5, 1), 0);     // clamped to the start
  ASSERT_EQ(xmltree_charnode_deletedata(t, 7, 100), 0);    // the count clipped
  EXPECT_STREQ(t->data, "bcXYdef");
  // An offset exactly at the end deletes nothing but still succeeds; it is not moved back to the
  // last letter as it is when reading.
  ASSERT_EQ(xmltree_charnode_deletedata(t, t->length, 3), 0);
  ASSERT_EQ(xmltree_charnode_replacedata(t, 2, 2, "--"), 0);
  ASSERT_EQ(xmltree_charnode_appenddata(t, "."), 0);
  EXPECT_STREQ(t->data, "bc--def.");
  EXPECT_EQ(t->length, 8);
  EXPECT_EQ(object_attr_getlong(t, S("length")), 8);
  EXPECT_EQ(xmltree_text_splittext(t, 2), nullptr);
  auto* empty = xmltree_document_createcomment(doc.d, nullptr);
  // A node made without text has no data to copy, so the answer is null, unlike the empty text for
  // a count of 0 above.
  EXPECT_EQ(xmltree_charnode_substringdata(empty, 0, 1), nullptr);
  object_free(t);
  object_free(empty);
}

TEST(XmlTree, DocumentHeaderAndInstruction) {
  Doc doc;
  xmltree_node_appendchild(&doc.d->node, doc.el("a"));
  // Without a header the text starts directly with the element.
  EXPECT_EQ(doc.write(), "<a />\n");
  xmltree_document_createheader(doc.d, S("utf-8"));
  // The instruction is written after the header and before the element, although the element was
  // added first.
  xmltree_document_createprocessinginstruction(doc.d, S("style"), S("x=1"));
  EXPECT_EQ(doc.write(),
            "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n\n"
            "<?style x=1?>\n\n<a />\n");
  // An encoding name that is not supported switches the declaration off and sets the encoding back
  // to utf-8, replacing the earlier setting.
  xmltree_document_createheader(doc.d, S("koi8-r"));
  EXPECT_EQ(doc.d->xmldecl, 0);
  EXPECT_EQ(doc.d->encoding, S("utf-8"));
}

// Parsing and writing --------------------------------------------------------------------------

TEST(XmlText, ParseWriteParseWriteIsStable) {
  // The input differs on purpose from what the writer makes: single quotes, spaces as indents, a
  // DOCTYPE and a text of two lines.
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<!DOCTYPE doc>\n"
      "<doc kind=\"ref &amp; more\" n='5'>\n"
      "  <!-- a comment -->\n"
      "  <p>Line one\n   line two &lt;x&gt; it's</p>\n"
      "  <![CDATA[raw <stuff>]]>\n"
      "  <empty/>\n"
      "</doc>\n";
  Doc one;
  ASSERT_EQ(one.parse(text), 0);
  const std::string written = one.write();
  // The written form is uniform: double quotes, tabs, each line of text on its own line, no
  // DOCTYPE, and white space between elements dropped.
  EXPECT_EQ(written,
            "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n\n"
            "<doc kind=\"ref &amp; more\" n=\"5\">\n"
            "\t<!-- a comment -->\n"
            "\t<p>\n"
            "\t\tLine one\n"
            "\t\tline two &lt;x&gt; it's\n"
            "\t</p>\n"
            "\t<![CDATA[raw <stuff>]]>\n"
            "\t<empty />\n"
            "</doc>\n");
  Doc two;
  ASSERT_EQ(two.parse(written), 0);
  // The second text must equal the first, so saving a document again and again does not add
  // indents or blank lines.
  EXPECT_EQ(two.write(), written);
}

TEST(XmlText, EntitiesReadAndWriteBack) {
  Doc doc;
  // Entities are resolved while parsing, so the tree holds plain characters; the writer puts them
  // back.
  ASSERT_EQ(doc.parse("<a v=\"x&lt;y\">1 &lt; 2 &amp; it's</a>"), 0);
  xmltree_node* a = doc.d->node.firstchild;
  auto* t = reinterpret_cast<xmltree_charnode*>(a->firstchild);
  EXPECT_STREQ(t->data, "1 < 2 & it's");
  EXPECT_EQ(xmltree_element_getattribute_sym(a, S("v")), S("x<y"));
  EXPECT_EQ(doc.write(), "<a v=\"x&lt;y\">\n\t1 &lt; 2 &amp; it's\n</a>\n");

  // The length goes in as that of the input and comes out as that of the result: 1 + 6 + 1 + 4 + 1
  // = 13.
  long len = 5;
  char* e = xmltree_convert_entities("a\"b<c", &len);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e, "a&quot;b&lt;c");
  EXPECT_EQ(len, 13);
  sysmem_freeptr(e);
  len = 3;
  // Null means that nothing had to be converted and the caller can use its own text. An apostrophe
  // stays as it is.
  EXPECT_EQ(xmltree_convert_entities("it's", &len), nullptr);
}

// The value is stored as a number, so the writer has to turn it into quoted text itself.
TEST(XmlText, IntegerAttributeValueIsWrittenAsText) {
  Doc doc;
  xmltree_node* e = doc.el("e");
  xmltree_node_appendchild(&doc.d->node, e);
  xmltree_element_setattribute_long(e, S("n"), 5);
  EXPECT_EQ(doc.write(), "<e n=\"5\" />\n");
}

TEST(XmlText, DeclarationsAndEncodings) {
  {
    Doc doc;  // capitals are not one of the four names
    // The parser still understands the name and decodes the byte. Only the stored declaration is
    // refused, so the text is written in utf-8 and without a header.
    ASSERT_EQ(doc.parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>"), 0);
    EXPECT_EQ(doc.d->xmldecl, 0);
    EXPECT_EQ(doc.d->encoding, S("utf-8"));
    EXPECT_EQ(doc.write(), "<a>\n\t\xC3\xA9\n</a>\n");  // decoded once
  }
  {
    Doc doc;
    ASSERT_EQ(doc.parse("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a>\xE9</a>"), 0);
    EXPECT_EQ(doc.d->xmldecl, 1);
    EXPECT_EQ(doc.d->encoding, S("iso-8859-1"));
    // The tree holds utf-8 whatever the encoding of the source was.
    EXPECT_STREQ(reinterpret_cast<xmltree_charnode*>(doc.d->node.firstchild->firstchild)->data,
                 "\xC3\xA9");
    // Parsed again: the text is not decoded a second time.
    ASSERT_EQ(xmltree_node_removeallchildren(&doc.d->node), 0);
    ASSERT_EQ(doc.parse("<b>\xC3\xA9</b>"), 0);
    EXPECT_STREQ(reinterpret_cast<xmltree_charnode*>(doc.d->node.firstchild->firstchild)->data,
                 "\xC3\xA9");
  }
}

// The sizes are far beyond usual buffers. The parser may hand over text in several pieces, at an
// entity for instance, and these must be joined: 10000 + 1 + 10000 characters, with the entity
// counted as one.
TEST(XmlText, LongTextAndTagsStayWhole) {
  const std::string big(10000, 'x');
  const std::string value(9000, 'v');
  Doc doc;
  ASSERT_EQ(doc.parse("<a k=\"" + value + "\">" + big + "&amp;" + big + "</a>"), 0);
  xmltree_node* a = doc.d->node.firstchild;
  auto* t = reinterpret_cast<xmltree_charnode*>(a->firstchild);
  EXPECT_EQ(t->length, 20001);
  EXPECT_EQ(a->firstchild, a->lastchild);  // one text node, however expat cut it
  EXPECT_EQ(doc.write(), "<a k=\"" + value + "\">\n\t" + big + "&amp;" + big + "\n</a>\n");
}

TEST(XmlText, MalformedInputKeepsTheNodesBuilt) {
  RecordingConsole console;
  Doc doc;
  // The closing tag starts at byte 18 and its name at byte 20. The error points at the name, and
  // the second message quotes the rest of the line from there.
  EXPECT_EQ(doc.parse("<a><b>text</b>\n<c></a>"), -1);
  ASSERT_EQ(console.texts().size(), 2u);
  EXPECT_EQ(console.texts()[0],
            "xmltree_document: error reading buffer at byte offset 20 / mismatched tag");
  EXPECT_EQ(console.texts()[1], "line (2): a>");
  xmltree_node* a = doc.d->node.firstchild;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(children(a).size(), 3u);  // b, the line break, c
}

// Both inputs are short but could use up memory or stack: nested entities multiply by ten at each
// level, and open elements deepen the recursion of code that walks the tree.
TEST(XmlText, UnboundedDocumentsAreRefused) {
  RecordingConsole console;
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "]><l v=\"&c;\">&c;</l>";
  Doc doc;
  EXPECT_EQ(doc.parse(laughs), -1);
  EXPECT_EQ(console.texts()[0], "xmltree_document: entity declarations are not read");
  // The declaration comes before the first element, so parsing stops before a node is made.
  EXPECT_EQ(doc.d->node.firstchild, nullptr);

  console.clear();
  std::string deep;
  // None of the elements is closed, so the depth error must come before the one about the missing
  // ends.
  for (int i = 0; i < 2000; ++i) deep += "<d>";
  Doc doc2;
  EXPECT_EQ(doc2.parse(deep), -1);
  EXPECT_EQ(console.texts()[0], "xmltree_document: elements nested too deep");
  int depth = 0;
  // Each level has a single child, so following `firstchild` counts the depth. The elements up to
  // the limit are kept.
  for (xmltree_node* n = doc2.d->node.firstchild; n; n = n->firstchild) ++depth;
  EXPECT_EQ(depth, XMLTREE_MAX_DEPTH);
}

TEST(XmlText, ReferencePageModeKeepsInlineWordsOnOneLine) {
  Doc doc;
  ASSERT_EQ(doc.parse("<description>\n  Sends <b>bold</b> and <i>italic</i>, with <o>an object</o> "
                      "(see <m>a message</m>).\n  <p>Next</p>\n</description>"),
            0);
  // The elements b, i, o and m stay within the line of text, while p still gets lines of its own.
  // In the plain mode each child would start a new line, as in ParseWriteParseWriteIsStable.
  EXPECT_EQ(doc.write(XMLTREE_WRITE_REFPAGE),
            "<description>\n"
            "\tSends <b>bold</b> and <i>italic</i>, with <o>an object</o> (see <m>a message</m>).\n"
            "\t<p>\n"
            "\t\tNext\n"
            "\t</p>\n"
            "</description>\n");
}

TEST(XmlText, PrintPostsOneLinePerNode) {
  Doc doc;
  ASSERT_EQ(doc.parse("<a k=\"1\"><b/>text</a>"), 0);
  RecordingConsole console;
  object_method(doc.d, S("print"));
  // Each level is indented by four blanks. A text node is shown by its node name and not by its
  // content, and only an element with children gets a closing line.
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"<a k=\"1\">", "    <b />", "    <text />",
                                                       "</a>"}));
}

TEST(XmlText, TextSlurpGathersTextNodes) {
  Doc doc;
  ASSERT_EQ(doc.parse("<desc>  Say \"hi\"\n\tthere <b>TEXT_HERE</b><i> again </i></desc>"), 0);
  // Text nodes carry the node name "text", so the search by tag name finds them like elements.
  linklist* texts = xmltree_node_getelementsbytagname(&doc.d->node, S("text"));
  ASSERT_NE(texts, nullptr);
  char buf[64] = {};
  // The context holds the buffer, its room and the characters used so far, and carries the
  // position from one node to the next.
  xml_textslurp_context ctx{buf, sizeof buf, 0};
  linklist_funall(texts, reinterpret_cast<method>(&xml_textslurp), &ctx);
  // Each text's last run of white space is a blank, and a blank joins the next text.
  EXPECT_STREQ(buf, "Say 'hi' there  again ");
  EXPECT_EQ(ctx.used, long(std::strlen(buf)));
  char small[6] = {};
  xml_textslurp_context tight{small, sizeof small, 0};
  linklist_funall(texts, reinterpret_cast<method>(&xml_textslurp), &tight);
  // Room for 6 keeps five characters and the closing zero, and the later texts add nothing.
  EXPECT_STREQ(small, "Say '");
  linklist_chuck(texts);
}

TEST(XmlFiles, ReadAndWriteThroughThePathLayer) {
  TempPaths paths;
  RecordingConsole console;
  // Static, because the hook below captures nothing and can reach only variables that outlive the
  // call.
  static int16_t folder;
  folder = paths.id();
  // Every name is reported as found, in the temporary folder, so reading does not depend on a
  // search path.
  HookGuard<decltype(zub::FileServices::locatefile_extended)> locate(
      zub::file_services().locatefile_extended,
      [](char*, int16_t* vol, uint32_t*, const uint32_t*, int16_t) -> int16_t {
        *vol = folder;
        return 0;
      });
  paths.write("in.xml", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<a>caf\xE9</a>\n");
  Doc doc;
  atom name = asym("in.xml");
  ASSERT_EQ(xmltree_document_read(doc.d, nullptr, 1, &name), 0);
  EXPECT_EQ(doc.d->filename, S("in.xml"));
  atom out = asym("out.xml");
  ASSERT_EQ(xmltree_document_write(doc.d, nullptr, 1, &out), 0);
  // The byte E9 is converted to utf-8 when read and back to the declared encoding when written, so
  // the file holds the same byte again.
  EXPECT_EQ(paths.read("out.xml"),
            "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\n\n"
            "<a>\n\tcaf\xE9\n</a>\n");

  // Without a name the dialogs are asked, and cancelled by default.
  EXPECT_EQ(xmltree_document_read(doc.d, nullptr, 0, nullptr), -1);
  // A cancelled dialog counts as failure when reading, since no document was loaded, but not when
  // writing.
  EXPECT_EQ(xmltree_document_write(doc.d, nullptr, 0, nullptr), 0);
  atom bad = asym("no/such/folder/x.xml");
  EXPECT_EQ(xmltree_document_write(doc.d, nullptr, 1, &bad), -1);
  EXPECT_TRUE(console.has(1, "xmltree_document_write: could not open file no/such/folder/x.xml"));

  // The open dialog answers a file.
  zub::test::DialogDouble dialog;
  // The file written above is read back into the same document, which already has content.
  dialog.choose("out.xml", folder);
  ASSERT_EQ(xmltree_document_read(doc.d, nullptr, 0, nullptr), 0);
  EXPECT_EQ(doc.d->node.firstchild->nodename, S("a"));
  EXPECT_EQ(doc.d->node.firstchild->nextsibling, nullptr);  // the old children went
}

}  // namespace
