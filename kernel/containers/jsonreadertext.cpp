/*
 * Turns the state a JSON parse stopped in into the two halves of an error message. One function
 * picks a phrase from the reader's state, its final mode and its current key; the other cuts a
 * short, whitespace-folded excerpt from the source text around the stop position. Both only read
 * the reader record, so they are called after the parse has set those fields, and neither depends
 * on the other.
 */
#include "kernel/containers/jsonreadertext.h"

#include <cstdint>
#include <string>

#include "kernel/runtime/symbol.h"

namespace zub {

namespace {

// Bytes of text before the offending byte that an error shows.
constexpr int32_t kContextBytes = 64;

// The mode is a direct index, so the table's order must follow the mode numbers; anything outside
// 1 to 9 falls back to entry 0.
const char* mode_name(int32_t mode) {
  static const char* const names[] = {"unknown",   "done",  "dictionary", "key",    "string",
                                      "dictvalue", "value", "number",     "string", "array"};
  if (mode < 1 || mode > 9) return names[0];
  return names[mode];
}

}  // namespace

std::string jsonreader_state_text(const jsonreader* x) {
  const char* key = x->currentkey ? x->currentkey->name : "<unknown>";
  const int32_t mode = x->finalmode;
  // Tested before the state, so the depth limit is reported whatever state the parse stopped in.
  if (x->toodeep)
    return "objects and arrays nested too deep (more than " + std::to_string(JSONREADER_MAX_DEPTH) +
           " levels)";
  switch (x->state) {
    case JSONREADER_GO:
      return "parsing object, possible missing initial '{' character";
    case JSONREADER_OB:
      return "parsing object";
    case JSONREADER_AR:
      return "parsing array";
    case JSONREADER_ST:
    case JSONREADER_ES:
      // Keys and string values share these states; only the mode tells them apart.
      return mode == JSONREADER_MODE_KEY ? "parsing key, possible missing quote"
                                         : "parsing string, possible missing quote";
    case JSONREADER_U1:
    case JSONREADER_U2:
    case JSONREADER_U3:
    case JSONREADER_U4:
      return "parsing unicode escape";
    case JSONREADER_OK:
      if (mode == JSONREADER_MODE_DICTVALUE)
        return std::string("',' or '}' character expected after value for key '") + key + "'";
      if (mode == JSONREADER_MODE_ARRAY) return "',' or ']' character expected in array";
      return "',' or ']' or '}' character expected";
    case JSONREADER_T1:
    case JSONREADER_T2:
    case JSONREADER_T3:
    case JSONREADER_F1:
    case JSONREADER_F2:
    case JSONREADER_F3:
    case JSONREADER_F4:
      return "parsing boolean";
    case JSONREADER_N1:
    case JSONREADER_N2:
    case JSONREADER_N3:
      return "parsing null";
    case JSONREADER_MI:
    case JSONREADER_ZE:
    case JSONREADER_IN:
    case JSONREADER_FR:
    case JSONREADER_E1:
    case JSONREADER_E2:
    case JSONREADER_E3:
      return "parsing number";
    case JSONREADER_CO:
      return mode == JSONREADER_MODE_DICTVALUE || mode == JSONREADER_MODE_KEY
                 ? "':' character expected after key"
                 : "':' character expected";
    case JSONREADER_VA:
      if (mode == JSONREADER_MODE_DICTVALUE)
        return std::string("value expected for key '") + key + "'";
      if (mode == JSONREADER_MODE_ARRAY)
        return "value expected in array, possible extra comma or missing ']'";
      return "value expected, possible extra comma";
    case JSONREADER_KE:
      return "key expected, possible extra comma or missing '}'";
    case JSONREADER_CLOSE_OBJECT:
      return "'}' character unexpected";
    case JSONREADER_CLOSE_ARRAY:
      return "']' character unexpected";
    // States without a phrase of their own are described by the mode alone, for example mode 9
    // gives "syntax error in array".
    default:
      if (mode == JSONREADER_MODE_DICTVALUE)
        return std::string("syntax error in value for key '") + key + "'";
      return std::string("syntax error in ") + mode_name(mode);
  }
}


// The bytes around the error: up to kContextBytes before the offending byte and the byte itself
// (the whole character when it starts a UTF-8 sequence), runs of white space as one space. A
// character cut by the start of the window is left out, so the message stays valid UTF-8 where
// the text was.
std::string jsonreader_error_context(const jsonreader* x, const char* text) {
  std::string out;
  if (!text || x->length <= 0) return out;
  // `end` is exclusive; a position at or past the length is clamped, so the excerpt then ends with
  // the text.
  int32_t end = x->position < x->length ? x->position + 1 : x->length;
  if (end < 1) return out;
  // Unsigned bytes keep the comparison with 0x80 right where plain char is signed.
  auto* s = reinterpret_cast<const unsigned char*>(text);
  // Takes in the continuation bytes of the offending character, four bytes at most: for E2 82 AC
  // at position 10, `end` goes from 11 to 13.
  while (end < x->length && (s[end] & 0xC0) == 0x80 && s[end - 1] >= 0x80 && end - x->position < 4)
    ++end;
  // With position 100 and a one-byte character, `end` is 101 and the window starts at 36.
  int32_t begin = end - 1 - kContextBytes;
  if (begin < 0) begin = 0;
  while (begin < end - 1 && (s[begin] & 0xC0) == 0x80) ++begin;
  bool blank = false;
  // A NUL ends the excerpt early, even inside the given length.
  for (int32_t i = begin; i < end && s[i]; ++i) {
    unsigned char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!blank) out += ' ';
      blank = true;
    } else {
      out += char(c);
      blank = false;
    }
  }
  return out;
}

}  // namespace zub
