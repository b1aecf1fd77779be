// Reading XML text into the tree of xmltree.h, and writing the tree back.
//
// Parsing is expat's, driven through its callbacks: one parser per parse, the whole text in one
// go. Names and text reach the tree as expat hands them over (UTF-8, whatever the document's
// declared encoding); character data is kept whole however expat cuts it. What the tree cannot
// bound is refused with a parse error, and the nodes read so far stay: entity declarations (a
// document type that declares entities could expand without limit) and elements nested deeper
// than XMLTREE_MAX_DEPTH.
//
// Writing is the tree's own: tab indentation, the four entities escaped in text and attribute
// values, every piece re-encoded into the document's encoding when that is not UTF-8 (a piece
// that cannot be converted is dropped). The plain writer (mode 0) puts every node on lines of
// its own; the reference-page writer (mode 3) keeps inline markup ("b", "i", "u", "o", "m",
// "at", "ar", "link") and text on the line of the text around it.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/files/xmltree.h"

struct sysfile_handle;

// Writer modes.
enum : long {
  XMLTREE_WRITE_PLAIN = 0,
  XMLTREE_WRITE_INLINE_STYLE = 1,  // "b", "i", "u" and text nodes are inline
  XMLTREE_WRITE_INLINE_REF = 2,    // "o", "m", "at", "ar", "link" are inline; reference-page rules
  XMLTREE_WRITE_REFPAGE = 3,
};

// "read" [file name]: finds the file through the search path (without a name, asks with the open
// dialog), replaces the document's children by the file's contents. 0; -1 when the file is not
// found, the dialog is cancelled, the file cannot be opened or read, or the text does not parse;
// -4 when no parser can be made.
ZUB_API long xmltree_document_read(xmltree_document* x, symbol* s, long argc, atom* argv);
// "readbuffer": parses the text after the document's existing children. As "read".
ZUB_API long xmltree_document_read_frombuffer(xmltree_document* x, const char* text, long length);
// "write" [file name] [options]: writes the document in the default folder (without a name, asks
// with the save dialog; cancelling writes nothing and answers 0). Options bit 2 chooses the
// reference-page writer. 0, or -1 when the file cannot be made.
ZUB_API long xmltree_document_write(xmltree_document* x, symbol* s, long argc, atom* argv);
// The same with a name and folder given.
ZUB_API long xmltree_document_writefile(xmltree_document* x, const char* name, int16_t path,
                                        long options);
// The whole document as text (header, instruction, children) in the given mode, in a new block
// (sysmem_freeptr) with its length; null when memory runs out.
char* xmltree_document_totext(xmltree_document* x, long mode, long* length);
// Writes the node and its subtree into the open file at the depth, in the plain mode.
ZUB_API void xmltree_node_write(xmltree_node* x, sysfile_handle* fh, long depth);
// "print": posts the tree to the console, one line per node.
ZUB_API void xmltree_document_print(xmltree_document* x);

// The text with the four entities replaced (" & < >), in a new block (sysmem_freeptr) whose
// length goes back through `length`; null when the text holds none of them.
ZUB_API char* xmltree_convert_entities(const char* text, long* length);

// Gathering the text of text nodes, for linklist_funall over the nodes of
// xmltree_node_getelementsbytagname: blanks join the texts, runs of white space become one
// blank, double quotes become apostrophes, texts holding "TEXT_HERE" are skipped.
struct xml_textslurp_context {
  char* buffer;
  long capacity;  // bytes, the terminator included
  long used;      // bytes of text
};
ZUB_API void* xml_textslurp(xmltree_node* node, xml_textslurp_context* context);
