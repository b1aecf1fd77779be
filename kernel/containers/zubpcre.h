// Regular expressions: the nobox class "zubpcre" over PCRE2 (with its JIT compiler when the
// system has one). It compiles a pattern, finds every match in a text, hands out the matched
// texts and their captured groups as atoms, and builds a new text in which each match is
// replaced by a template with numbered references ("%1") to the captured groups.
//
// Messages (through object_method): "execute" (text, atomarray** matches, _string** replaced
// or null) answers 0 when something matched, else a negative code; "set_regex" (pattern text);
// "set_substitution_string" (template text). Made with object_new("nobox", "zubpcre", pattern,
// template), either of which may be null.
//
// The match list holds, for every match in order, the matched text as one atom followed, when
// the pattern has capturing groups, by an object atom: an atomarray of the groups' texts. A text
// that reads as exactly one atom of message text (a number, say) becomes that atom, any other a
// symbol of the whole text; a text longer than a symbol can hold (32,767 bytes) becomes a
// string object, owned by its list. Matches and replaced texts are never cut.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct atomarray;
struct _string;

struct t_zubpcre {
  object ob;
  void* code;      // the compiled pattern (pcre2_code), or null
  void* context;   // the match context with its JIT stack, or null
  _string* substitution;  // the template, or null
  void* matchdata;        // room for 256 pairs of offsets (pcre2_match_data)
  atomarray* positions;   // start and end byte offsets of the last execute's matches
};

// Start-up step (before the scheduler starts): makes and registers the class. Once.
void zubpcre_init();

t_zubpcre* zubpcre_new(const char* pattern, const char* substitution);
long zubpcre_set_regex(t_zubpcre* x, const char* pattern);
long zubpcre_set_substitution_string(t_zubpcre* x, const char* substitution);
long zubpcre_execute(t_zubpcre* x, const char* text, atomarray** matches, _string** replaced);

namespace zub {

// The atom a matched text stands for (see above).
void zubpcre_text_to_atom(const char* text, size_t length, atom* out);

}  // namespace zub
