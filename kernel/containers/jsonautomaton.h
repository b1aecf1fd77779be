// The JSON reader's automaton: the classes of bytes, the table of transitions from state to
// state, and the runs of bytes that change nothing but the token. Internal to the reader
// (jsonreader.cpp), which takes the table at compile time.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kernel/containers/jsonreader.h"

namespace zub::json_automaton {

enum Class : uint8_t {
  C_SPACE,  // space
  C_WHITE,  // tab, line feed, carriage return
  C_LCURB,  // {
  C_RCURB,  // }
  C_LSQRB,  // [
  C_RSQRB,  // ]
  C_COLON,  // :
  C_COMMA,  // ,
  C_QUOTE,  // "
  C_BACKS,  // backslash
  C_SLASH,  // /
  C_PLUS,   // +
  C_MINUS,  // -
  C_POINT,  // .
  C_ZERO,   // 0
  C_DIGIT,  // 1-9
  C_LOW_A,
  C_LOW_B,
  C_LOW_C,
  C_LOW_D,
  C_LOW_E,
  C_LOW_F,
  C_LOW_L,
  C_LOW_N,
  C_LOW_R,
  C_LOW_S,
  C_LOW_T,
  C_LOW_U,
  C_ABCDF,  // A B C D F
  C_E,      // E
  C_ETC,    // every other character
  C_COUNT,
  // Not classes of the automaton: bytes it treats apart.
  C_SKIP = 64,  // control bytes, ignored wherever they stand
  C_NUL,        // ends the text
  C_NBSP,       // 0xA0: white space unless it continues a UTF-8 sequence
};

struct Tables {
  uint8_t cls[256];
  int8_t next[JSONREADER_STATE_COUNT][C_COUNT];
  // Bytes that stay inside a string without anything to do but store them.
  bool plain[256];
  // For each state, the kind of run that leaves it unchanged (kRun*).
  uint8_t run[JSONREADER_STATE_COUNT];
};

enum : uint8_t { kRunNone, kRunString, kRunDigits, kRunBlank };

constexpr Tables make_tables() {
  Tables t{};
  for (int c = 0; c < 256; ++c) t.cls[c] = C_ETC;
  for (int c = 1; c < 0x20; ++c) t.cls[c] = C_SKIP;
  t.cls[0] = C_NUL;
  t.cls[0xA0] = C_NBSP;
  t.cls[uint8_t(' ')] = C_SPACE;
  t.cls[uint8_t('\t')] = t.cls[uint8_t('\n')] = t.cls[uint8_t('\r')] = C_WHITE;
  t.cls[uint8_t('{')] = C_LCURB;
  t.cls[uint8_t('}')] = C_RCURB;
  t.cls[uint8_t('[')] = C_LSQRB;
  t.cls[uint8_t(']')] = C_RSQRB;
  t.cls[uint8_t(':')] = C_COLON;
  t.cls[uint8_t(',')] = C_COMMA;
  t.cls[uint8_t('"')] = C_QUOTE;
  t.cls[uint8_t('\\')] = C_BACKS;
  t.cls[uint8_t('/')] = C_SLASH;
  t.cls[uint8_t('+')] = C_PLUS;
  t.cls[uint8_t('-')] = C_MINUS;
  t.cls[uint8_t('.')] = C_POINT;
  t.cls[uint8_t('0')] = C_ZERO;
  for (int c = '1'; c <= '9'; ++c) t.cls[c] = C_DIGIT;
  t.cls[uint8_t('a')] = C_LOW_A;
  t.cls[uint8_t('b')] = C_LOW_B;
  t.cls[uint8_t('c')] = C_LOW_C;
  t.cls[uint8_t('d')] = C_LOW_D;
  t.cls[uint8_t('e')] = C_LOW_E;
  t.cls[uint8_t('f')] = C_LOW_F;
  t.cls[uint8_t('l')] = C_LOW_L;
  t.cls[uint8_t('n')] = C_LOW_N;
  t.cls[uint8_t('r')] = C_LOW_R;
  t.cls[uint8_t('s')] = C_LOW_S;
  t.cls[uint8_t('t')] = C_LOW_T;
  t.cls[uint8_t('u')] = C_LOW_U;
  for (char c : {'A', 'B', 'C', 'D', 'F'}) t.cls[uint8_t(c)] = C_ABCDF;
  t.cls[uint8_t('E')] = C_E;

  for (int c = 0; c < 256; ++c) t.plain[c] = c >= 0x20 && c != '"' && c != '\\' && c != 0xA0;

  for (auto& row : t.next)
    for (auto& e : row) e = JSONREADER_ERROR;
  auto blank = [&t](int s) {
    t.next[s][C_SPACE] = int8_t(s);
    t.next[s][C_WHITE] = int8_t(s);
  };
  auto value_start = [&t](int s) {
    t.next[s][C_LCURB] = JSONREADER_OPEN_OBJECT;
    t.next[s][C_LSQRB] = JSONREADER_OPEN_ARRAY;
    t.next[s][C_QUOTE] = JSONREADER_ST;
    t.next[s][C_MINUS] = JSONREADER_MI;
    t.next[s][C_ZERO] = JSONREADER_ZE;
    t.next[s][C_DIGIT] = JSONREADER_IN;
    t.next[s][C_LOW_F] = JSONREADER_F1;
    t.next[s][C_LOW_N] = JSONREADER_N1;
    t.next[s][C_LOW_T] = JSONREADER_T1;
  };
  auto value_end = [&t](int s) {
    t.next[s][C_SPACE] = JSONREADER_OK;
    t.next[s][C_WHITE] = JSONREADER_OK;
    t.next[s][C_RCURB] = JSONREADER_CLOSE_OBJECT;
    t.next[s][C_RSQRB] = JSONREADER_CLOSE_ARRAY;
    t.next[s][C_COMMA] = JSONREADER_COMMA;
  };
  auto hex = [&t](int s, int to) {
    for (int c :
         {C_ZERO, C_DIGIT, C_LOW_A, C_LOW_B, C_LOW_C, C_LOW_D, C_LOW_E, C_LOW_F, C_ABCDF, C_E})
      t.next[s][c] = int8_t(to);
  };
  auto digits = [&t](int s, int to) {
    t.next[s][C_ZERO] = int8_t(to);
    t.next[s][C_DIGIT] = int8_t(to);
  };

  blank(JSONREADER_GO);
  t.next[JSONREADER_GO][C_LCURB] = JSONREADER_OPEN_OBJECT;
  t.next[JSONREADER_GO][C_LSQRB] = JSONREADER_OPEN_ARRAY;

  blank(JSONREADER_OB);
  t.next[JSONREADER_OB][C_RCURB] = JSONREADER_CLOSE_EMPTY;
  t.next[JSONREADER_OB][C_QUOTE] = JSONREADER_ST;

  blank(JSONREADER_AR);
  value_start(JSONREADER_AR);
  t.next[JSONREADER_AR][C_RSQRB] = JSONREADER_CLOSE_ARRAY;

  for (int c = 0; c < C_COUNT; ++c) t.next[JSONREADER_ST][c] = JSONREADER_ST;
  t.next[JSONREADER_ST][C_WHITE] = JSONREADER_ERROR;
  t.next[JSONREADER_ST][C_QUOTE] = JSONREADER_END_STRING;
  t.next[JSONREADER_ST][C_BACKS] = JSONREADER_ES;

  for (int c : {C_QUOTE, C_BACKS, C_SLASH, C_LOW_B, C_LOW_F, C_LOW_N, C_LOW_R, C_LOW_T})
    t.next[JSONREADER_ES][c] = JSONREADER_ST;
  t.next[JSONREADER_ES][C_LOW_U] = JSONREADER_U1;
  hex(JSONREADER_U1, JSONREADER_U2);
  hex(JSONREADER_U2, JSONREADER_U3);
  hex(JSONREADER_U3, JSONREADER_U4);
  hex(JSONREADER_U4, JSONREADER_ST);

  blank(JSONREADER_OK);
  t.next[JSONREADER_OK][C_RCURB] = JSONREADER_CLOSE_OBJECT;
  t.next[JSONREADER_OK][C_RSQRB] = JSONREADER_CLOSE_ARRAY;
  t.next[JSONREADER_OK][C_COMMA] = JSONREADER_COMMA;

  t.next[JSONREADER_T1][C_LOW_R] = JSONREADER_T2;
  t.next[JSONREADER_T2][C_LOW_U] = JSONREADER_T3;
  t.next[JSONREADER_T3][C_LOW_E] = JSONREADER_OK;
  t.next[JSONREADER_F1][C_LOW_A] = JSONREADER_F2;
  t.next[JSONREADER_F2][C_LOW_L] = JSONREADER_F3;
  t.next[JSONREADER_F3][C_LOW_S] = JSONREADER_F4;
  t.next[JSONREADER_F4][C_LOW_E] = JSONREADER_OK;
  t.next[JSONREADER_N1][C_LOW_U] = JSONREADER_N2;
  t.next[JSONREADER_N2][C_LOW_L] = JSONREADER_N3;
  t.next[JSONREADER_N3][C_LOW_L] = JSONREADER_OK;

  t.next[JSONREADER_MI][C_ZERO] = JSONREADER_ZE;
  t.next[JSONREADER_MI][C_DIGIT] = JSONREADER_IN;

  value_end(JSONREADER_ZE);
  t.next[JSONREADER_ZE][C_POINT] = JSONREADER_FR;

  value_end(JSONREADER_IN);
  t.next[JSONREADER_IN][C_POINT] = JSONREADER_FR;
  digits(JSONREADER_IN, JSONREADER_IN);
  t.next[JSONREADER_IN][C_LOW_E] = JSONREADER_E1;
  t.next[JSONREADER_IN][C_E] = JSONREADER_E1;

  value_end(JSONREADER_FR);
  digits(JSONREADER_FR, JSONREADER_FR);
  t.next[JSONREADER_FR][C_LOW_E] = JSONREADER_E1;
  t.next[JSONREADER_FR][C_E] = JSONREADER_E1;

  t.next[JSONREADER_E1][C_PLUS] = JSONREADER_E2;
  t.next[JSONREADER_E1][C_MINUS] = JSONREADER_E2;
  digits(JSONREADER_E1, JSONREADER_E3);
  digits(JSONREADER_E2, JSONREADER_E3);
  value_end(JSONREADER_E3);
  digits(JSONREADER_E3, JSONREADER_E3);

  blank(JSONREADER_CO);
  t.next[JSONREADER_CO][C_COLON] = JSONREADER_COLON;

  blank(JSONREADER_VA);
  value_start(JSONREADER_VA);

  blank(JSONREADER_KE);
  t.next[JSONREADER_KE][C_QUOTE] = JSONREADER_ST;

  for (int st = 0; st < JSONREADER_STATE_COUNT; ++st) {
    t.run[st] = kRunNone;
    if (t.next[st][C_SPACE] == st && t.next[st][C_WHITE] == st) t.run[st] = kRunBlank;
    if (t.next[st][C_DIGIT] == st && t.next[st][C_ZERO] == st) t.run[st] = kRunDigits;
  }
  t.run[JSONREADER_ST] = kRunString;
  return t;
}

inline constexpr Tables kTables = make_tables();

constexpr bool is_number_state(int32_t s) {
  return s >= JSONREADER_MI && s <= JSONREADER_E3;
}

// The next state or action for a state and a class; a state outside the table (a reader whose
// last parse stopped on an action) has no transitions.
inline int32_t lookup(int32_t state, int cls) {
  if (state < 0 || state >= JSONREADER_STATE_COUNT) return JSONREADER_ERROR;
  return kTables.next[state][cls];
}

// The end of the run of plain string bytes that starts at `q`: the first byte that is not plain,
// or `len`. Sixteen bytes are looked at together while the text holds them.
inline int32_t plain_run_end(const unsigned char* s, int32_t q, int32_t len) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i nbsp = _mm_set1_epi8(char(0xA0));
  const __m128i control = _mm_set1_epi8(0x1F);
  while (q + 16 <= len) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + q));
    __m128i stop = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
        _mm_or_si128(_mm_cmpeq_epi8(v, nbsp), _mm_cmpeq_epi8(_mm_max_epu8(v, control), control)));
    if (int mask = _mm_movemask_epi8(stop)) return q + __builtin_ctz(unsigned(mask));
    q += 16;
  }
#endif
  while (q < len && kTables.plain[s[q]]) ++q;
  return q;
}

}  // namespace zub::json_automaton
