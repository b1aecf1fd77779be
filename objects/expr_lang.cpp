/*
 * Compiles expression text into a prefix-ordered node list held by the owner. ex_new drives the
 * steps in a fixed order: ex_lex collects tokens from getoken, ex_match rewrites that list in
 * place, ex_parse copies it in prefix order into x->parsed, and ex_mark_arith marks the operators
 * there. The parser depends on the matcher, which links each opening bracket to its closer, turns
 * names into symbols or function rows and tells unary from binary minus. The token list is
 * temporary, while the variable kinds recorded in x->slots during lexing outlive it. A failing
 * step returns null or nonzero, and ex_new then leaves x->parsed null.
 */
#include "objects/expr_lang.h"

#include <cstring>
#include <string>

#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "objects/expr_eval.h"

namespace {

// The token list starts with this many tokens and grows by as many.
constexpr long kTokenStep = 200;

// Decides how far a name runs. getoken tests for a digit first, so a name may contain digits but
// cannot begin with one.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '#';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

void set_op(ex_node* tok, int32_t op) {
  tok->kind = EX_OP;
  tok->v.op = op;
}

// The text of an operator, or null for a code outside the table.
const char* op_text(int32_t op) {
  // Closers need their text here because they stay EX_OP after matching, whereas matched openers
  // change kind and are printed by ex_print itself. OP_SUB and OP_NEG share one text, so a listing
  // does not tell them apart.
  switch (op) {
    case OP_SEMI: return ";";
    case OP_COMMA: return ",";
    case OP_LOR: return "||";
    case OP_LAND: return "&&";
    case OP_OR: return "|";
    case OP_XOR: return "^";
    case OP_AND: return "&";
    case OP_NE: return "!=";
    case OP_EQ: return "==";
    case OP_GE: return ">=";
    case OP_GT: return ">";
    case OP_LE: return "<=";
    case OP_LT: return "<";
    case OP_SR: return ">>";
    case OP_SL: return "<<";
    case OP_SUB: return "-";
    case OP_ADD: return "+";
    case OP_MOD: return "%";
    case OP_DIV: return "/";
    case OP_MUL: return "*";
    case OP_NEG: return "-";
    case OP_NOT: return "~";
    case OP_LNOT: return "!";
    case OP_RB: return "] ";
    case OP_LB: return "[";
    case OP_RP: return ") ";
    case OP_LP: return "(";
    default: return nullptr;
  }
}

// A quoted symbol: one token read from just after the opening quote, which must be a name or a
// symbol variable, and then the closing quote.
int32_t quoted_symbol(expr* x, ex_lexer* lx, ex_node* tok, const char* quote) {
  // Tested on the raw characters, before the lexer is called: with "" the nested getoken would
  // take the closing quote for the start of another quoted symbol.
  if (quote[1] == '"' || !quote[1]) {
    object_error(x, "empty symbol: %s", quote);
    return 1;
  }
  lx->pos = quote + 1;
  if (getoken(x, lx, tok)) return 1;
  if (tok->kind == EX_NAME) {
    // The name pointer and the symbol share the node's union. This works because the pointer is
    // passed by value and its text is copied before the symbol is stored over it.
    if (ex_getsym(tok->v.name, size_t(tok->len), tok)) {
      object_error(x, "getoken: problms with ex_getsym");
      return 1;
    }
    tok->kind = EX_SYMBOL;
  } else if (tok->kind == EX_SVAR) {
    // The nested getoken has already gone through variable(), which recorded the slot as EX_SVAR.
    // Only the token changes kind, so "$s1" and $s1[0] can use the same slot in one expression.
    tok->kind = EX_SYMVAR;
  } else {
    object_error(x, "bad symbol name: %s", quote + 1);
    return 1;
  }
  // The closing quote must follow the name directly. Blanks before the name are skipped by
  // getoken, but a blank after it ends up here as a missing quote.
  if (*lx->pos != '"') {
    object_error(x, "missing '\"'");
    return 1;
  }
  ++lx->pos;
  return 0;
}

// A variable: '$', the letter of its kind, then its number from 1 to 9.
int32_t variable(expr* x, ex_lexer* lx, ex_node* tok, const char* dollar) {
  int32_t kind;
  switch (dollar[1]) {
    case 'i': case 'I': kind = EX_IVAR; break;
    case 'f': case 'F': kind = EX_FVAR; break;
    case 's': case 'S': kind = EX_SVAR; break;
    case '~': kind = EX_SIGVAR; break;
    default:
      object_error(x, "syntax error %s", dollar);
      return 1;
  }
  ex_node number{};
  int32_t number_kind = 0;
  // The number goes through the general number reader, so $i0x2 means the same as $i2. A missing
  // number reads as integer 0 and fails the range check below, while $i1.5 reads as a float and is
  // a syntax error.
  const char* after = atoif(dollar + 2, &number, &number_kind);
  if (!after || number_kind != EX_INT) {
    object_error(x, "syntax error %s", dollar);
    return 1;
  }
  if (number.v.i < 1 || number.v.i > EX_SLOTS) {
    object_error(x, "inlet out of range: %s", dollar);
    return 1;
  }
  // Slots count from zero: $f3 is stored as slot 2. ex_print adds the one back.
  const int32_t slot = number.v.i - 1;
  tok->kind = kind;
  tok->v.slot = slot;
  ex_node& s = x->slots[slot];
  // The first use fixes the kind of a slot and later uses must agree, so $i1+$f1 is refused, while
  // $i1+$i1 is fine.
  if (s.kind == 0) {
    s.kind = kind;
  } else if (s.kind != kind) {
    object_error(x, "inlets can only have one type: %s", dollar);
    return 1;
  }
  lx->pos = after;
  return 0;
}

// Reports a parse error followed by the listing of the tokens from `from`.
ex_node* parse_error(expr* x, const char* message, const ex_node* from) {
  // The listing runs to the next end token. While a StretchEnd is active that is the planted one,
  // so only the stretch being parsed is shown. The null result lets callers return this call
  // directly.
  object_error(x, "%s", message);
  ex_print(from);
  return nullptr;
}

// Turns the token that closes an inner stretch into an end token while the stretch is parsed.
class StretchEnd {
 public:
  // The whole node is saved before its kind is overwritten, since member initialisers run ahead of
  // the body. The token must come back when the scope ends: the listing after a wrong argument
  // count, for example, runs over the closing parenthesis again.
  explicit StretchEnd(ex_node* at) : at_(at), saved_(*at) { at->kind = EX_END; }
  ~StretchEnd() { *at_ = saved_; }
  StretchEnd(const StretchEnd&) = delete;
  StretchEnd& operator=(const StretchEnd&) = delete;

 private:
  ex_node* at_;
  ex_node saved_;
};

bool group_empty(const ex_node* open) {
  // The matcher stores the closer's position in the opener, so an empty group is one whose closer
  // is the very next token.
  return open->v.match == open + 1;
}

// The inside of a bracketed group.
ex_node* parse_inside(expr* x, ex_node* open, ex_node* out, long* argc) {
  // The end token stays planted until ex_parse has returned, because the destructor runs after the
  // return value is computed. Nested groups therefore stack and are undone from the inside out.
  StretchEnd end(open->v.match);
  return ex_parse(x, open + 1, out, argc);
}

// A stretch that is one item.
ex_node* parse_item(expr* x, ex_node* item, ex_node* out) {
  // The scan in ex_parse has already checked that a table or function name is followed by its
  // group, so item + 1 can be used as the opener below.
  switch (item->kind) {
    case EX_INT:
    case EX_FLOAT:
    case EX_SYMBOL:
    case EX_SYMVAR:
    case EX_IVAR:
    case EX_FVAR:
    case EX_SIGVAR:
      *out = *item;
      return out + 1;
    case EX_TABLE:
    case EX_SVAR: {
      ex_node* open = item + 1;
      // An index that is missing would otherwise fail without a word.
      if (group_empty(open)) return parse_error(x, "empty \"[]\"", item);
      *out = *item;
      // The index is written straight after the table node, without a bracket node. Passing null
      // for argc forbids commas and symbols at the top level of the index.
      return parse_inside(x, open, out + 1, nullptr);
    }
    case EX_PAREN:
    case EX_BRACKET:
      if (group_empty(item))
        return parse_error(x, item->kind == EX_PAREN ? "empty \"()\"" : "empty \"[]\"", item);
      // Plain grouping leaves no node, since prefix order already expresses it. Passing null for
      // argc also means that a comma inside such a group is refused, even when the group stands
      // within a function argument.
      return parse_inside(x, item, out, nullptr);
    case EX_FUNC: {
      ex_node* open = item + 1;
      if (group_empty(open)) return parse_error(x, "missing argument", item);
      *out = *item;
      long commas = 0;
      ex_node* end = parse_inside(x, open, out + 1, &commas);
      if (!end) return nullptr;
      const ex_func* f = item->v.func;
      // Arguments are one more than the commas between them: a call with (1,2,3) counts two commas
      // and matches a row whose nargs is 3. The check matters because the prefix form stores no
      // count, and mark_arith relies on nargs to find where the call ends.
      if (commas + 1 != f->nargs) {
        object_error(x, "function \"%s\" needs %ld arguments", f->name, long(f->nargs));
        ex_print(item);
        return nullptr;
      }
      return end;
    }
    default:
      return nullptr;
  }
}

}  // namespace

const char* ex_symname(symbol* s) {
  return s ? s->name : "";
}

int32_t ex_getsym(const char* text, size_t len, ex_node* tok) {
  if (!text || !tok) return 1;
  // The text points into the middle of the expression and has no terminator of its own, so gensym
  // gets a terminated copy.
  std::string name(text, len);
  symbol* s = gensym(name.c_str());
  if (!s) return 1;
  tok->v.sym = s;
  return 0;
}

const ex_func* find_func(const char* name, size_t len) {
  // Lengths are compared first because the name is not terminated. This also keeps a name that is
  // only the beginning of a table entry from matching it.
  for (const ex_func* f = ex_functions(); f->name; ++f)
    if (std::strlen(f->name) == len && std::memcmp(f->name, name, len) == 0) return f;
  return nullptr;
}

const char* atoif(const char* text, ex_node* tok, int32_t* kind) {
  const char* p = text;
  uint32_t base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  uint32_t whole = 0;  // wraps as a signed 32-bit integer would
  bool point = false;
  double value = 0.0;
  float divisor = 10.0f;
  // Leaving the loop with break means a malformed number, while a character that cannot belong to
  // a number returns from inside it. So 1.2.3, 0x1.5 and 1e5 are errors, but 12+3 stops at the
  // plus and yields 12.
  for (;; ++p) {
    const char c = *p;
    uint32_t digit;
    if (is_digit(c)) {
      digit = uint32_t(c - '0');
    } else if (c == '.') {
      if (point || base == 16) break;
      point = true;
      value = double(int32_t(whole));
      divisor = 10.0f;
      continue;
    } else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
      if (base != 16) break;
      // Setting bit 0x20 turns an upper-case letter into lower case, so both B and b give 11.
      digit = uint32_t((c | 0x20) - 'a' + 10);
    } else {
      // Any other character ends the number.
      tok->kind = *kind = point ? EX_FLOAT : EX_INT;
      if (point)
        tok->v.f = value;
      else
        tok->v.i = int32_t(whole);
      return p;
    }
    if (!point) {
      // Arithmetic is unsigned so that overflow wraps with defined behaviour: 4294967295 ends up
      // as -1.
      whole = whole * base + digit;
    } else {
      // The fraction is summed in single precision: 0.1 reads as 0.100000001490116.
      const float quotient = float(digit) / divisor;
      value += double(quotient);
      // Each further digit weighs a tenth of the one before: .25 adds 2/10 and then 5/100.
      divisor *= 10.0f;
    }
  }
  error("expr: syntax error %s", text);
  return nullptr;
}

int32_t getoken(expr* x, ex_lexer* lx, ex_node* tok) {
  if (!lx || !lx->pos) {
    object_error(x, "getoken: expression string not set\n");
    return 1;
  }
  const char* p = lx->pos;
  while (*p == ' ' || *p == '\t') ++p;
  tok->kind = EX_OP;
  tok->len = 0;
  const char c = *p;
  // The read position stays on the terminator, so another call would give an end token again.
  if (!c) {
    tok->kind = EX_END;
    tok->v.i = 0;
    lx->pos = p;
    return 0;
  }
  const char next = p[1];
  switch (c) {
    case '+': set_op(tok, OP_ADD); break;
    case '*': set_op(tok, OP_MUL); break;
    case '/': set_op(tok, OP_DIV); break;
    case '%': set_op(tok, OP_MOD); break;
    case '^': set_op(tok, OP_XOR); break;
    case '~': set_op(tok, OP_NOT); break;
    case '(': set_op(tok, OP_LP); break;
    case ')': set_op(tok, OP_RP); break;
    case '[': set_op(tok, OP_LB); break;
    case ']': set_op(tok, OP_RB); break;
    case ',': set_op(tok, OP_COMMA); break;
    case '-': set_op(tok, OP_SUB); break;  // the matcher decides about unary minus
    case '&':
      set_op(tok, next == '&' ? OP_LAND : OP_AND);
      if (next == '&') ++p;
      break;
    case '|':
      set_op(tok, next == '|' ? OP_LOR : OP_OR);
      if (next == '|') ++p;
      break;
    case '!':
      set_op(tok, next == '=' ? OP_NE : OP_LNOT);
      if (next == '=') ++p;
      break;
    case '<':
      if (next == '=' || next == '<') {
        set_op(tok, next == '=' ? OP_LE : OP_SL);
        ++p;
      } else {
        set_op(tok, OP_LT);
      }
      break;
    case '>':
      if (next == '=' || next == '>') {
        set_op(tok, next == '=' ? OP_GE : OP_SR);
        ++p;
      } else {
        set_op(tok, OP_GT);
      }
      break;
    case '=':
      // There is no assignment: a single equals sign is an error, and only the doubled form is an
      // operator.
      if (next != '=') {
        object_error(x, " =");
        return 1;
      }
      set_op(tok, OP_EQ);
      ++p;
      break;
    case ';':
      object_error(x, "expr: ';' not implemented\n");
      return 1;
    case '"':
      // quoted_symbol and variable move the read position themselves, so both cases return at once
      // and skip the common advance at the bottom.
      return quoted_symbol(x, lx, tok, p);
    case '$':
      return variable(x, lx, tok, p);
    default: {
      // A leading point counts as a number, so .5 is read as a float.
      if (is_digit(c) || c == '.') {
        int32_t kind = 0;
        const char* after = atoif(p, tok, &kind);
        if (!after) return 1;
        lx->pos = after;
        return 0;
      }
      const char* start = p;
      while (is_name_char(*p)) ++p;
      if (p == start) {
        object_error(x, "syntax error %s", start);
        return 1;
      }
      tok->kind = EX_NAME;
      // Only a pointer into the expression text is kept, so the name is valid just as long as that
      // text and must be read together with len. ex_match replaces it with a symbol or a function
      // row.
      tok->v.name = start;
      tok->len = int32_t(p - start);
      lx->pos = p;
      return 0;
    }
  }
  // Steps over the last character of an operator. The two-character operators have already
  // advanced p by one above.
  lx->pos = p + 1;
  return 0;
}

ex_node* ex_lex(expr* x, ex_lexer* lx, long* count) {
  long capacity = kTokenStep;
  auto* list = static_cast<ex_node*>(sysmem_newptr(sizeof(ex_node) * size_t(capacity)));
  if (!list) {
    object_error(x, "out of memory");
    return nullptr;
  }
  long n = 0;
  for (;;) {
    // Growing may move the list, so the token pointer is taken afresh from list on each round and
    // must not be kept across this block. If resizing fails, the old block is still owned here and
    // has to be freed.
    if (n == capacity) {
      capacity += kTokenStep;
      auto* grown =
          static_cast<ex_node*>(sysmem_resizeptr(list, sizeof(ex_node) * size_t(capacity)));
      if (!grown) {
        object_error(x, "out of memory");
        sysmem_freeptr(list);
        return nullptr;
      }
      list = grown;
    }
    ex_node* tok = &list[n];
    *tok = ex_node{};
    if (getoken(x, lx, tok)) {
      sysmem_freeptr(list);
      return nullptr;
    }
    ++n;
    if (tok->kind == EX_END) break;
  }
  // The count includes the end token: 1+2 gives 4. ex_new uses it as the size of the parsed form.
  if (count) *count = n;
  return list;
}

ex_node* ex_match(expr* x, ex_node* tokens, int32_t closer) {
  // True only for the first token of this call. Each bracketed group gets its own call, so a minus
  // right after an opening bracket also counts as leading.
  bool start = true;
  for (ex_node* t = tokens;; ++t, start = false) {
    switch (t->kind) {
      case EX_END:
        if (closer == 0) return t;
        object_error(x, "open %s not matched", closer == OP_RP ? "parenthesis" : "bracket");
        return nullptr;
      case EX_INT:
      case EX_FLOAT:
      case EX_SYMBOL:
      case EX_SYMVAR:
      case EX_IVAR:
      case EX_FVAR:
      case EX_SVAR:
      case EX_SIGVAR:
        break;
      case EX_OP: {
        const int32_t op = t->v.op;
        // This must come before the mismatch test below, which would otherwise reject the very
        // closer this call is looking for.
        if (closer != 0 && op == closer) return t;
        // A closer of the other kind, or one with no opener at all (which would reach the
        // evaluator as an operator it cannot run).
        if (op == OP_RP || op == OP_RB) {
          object_error(x, "parenthesis or brackets not matched");
          return nullptr;
        }
        if (op == OP_LP || op == OP_LB) {
          // The nested call handles everything inside the group and returns its closer. Continuing
          // from there keeps the inner tokens from being processed twice. The operator code was
          // copied to op beforehand, because storing match overwrites it in the union.
          ex_node* end = ex_match(x, t + 1, op == OP_LP ? OP_RP : OP_RB);
          if (!end) return nullptr;
          t->kind = op == OP_LP ? EX_PAREN : EX_BRACKET;
          t->v.match = end;
          t = end;
          break;
        }
        if (op == OP_SUB) {
          // Minus is unary at the start or after an operator that is not a closer. In 2*-3 it
          // follows the star and becomes OP_NEG. In (1)-2 it follows a closing parenthesis, which
          // is still an EX_OP token, and stays binary.
          const ex_node* before = start ? nullptr : t - 1;
          if (!before ||
              (before->kind == EX_OP && before->v.op != OP_RP && before->v.op != OP_RB))
            t->v.op = OP_NEG;
        }
        break;
      }
      case EX_NAME: {
        // Reading one token ahead is within the list, since a name is never its last token: the
        // end token follows.
        const ex_node* next = t + 1;
        const bool call = next->kind == EX_OP && next->v.op == OP_LP;
        const bool table = next->kind == EX_OP && next->v.op == OP_LB;
        if (call) {
          const ex_func* f = find_func(t->v.name, size_t(t->len));
          if (!f) {
            object_error(x, "function %.*s not found", int(t->len), t->v.name);
            return nullptr;
          }
          t->kind = EX_FUNC;
          t->v.func = f;
        } else if (table) {
          if (ex_getsym(t->v.name, size_t(t->len), t)) {
            object_error(x, "problems with ex_getsym");
            return nullptr;
          }
          t->kind = EX_TABLE;
        } else {
          // A name standing alone has no meaning here; symbols have to be written in quotes.
          object_error(x, "bad string \"%.*s\"", int(t->len), t->v.name);
          return nullptr;
        }
        break;
      }
      // These kinds are produced by this function and not by the lexer, so meeting one means that
      // the list has been matched before.
      case EX_TABLE:
      case EX_FUNC:
      case EX_PAREN:
      case EX_BRACKET:
        object_error(x, "ex_match: unexpected type, %ld", long(t->kind));
        return nullptr;
      default:
        object_error(x, "ex_match: bad type\n");
        return nullptr;
    }
  }
}

ex_node* ex_parse(expr* x, ex_node* tokens, ex_node* out, long* argc) {
  if (!tokens) {
    object_error(x, "ex_parse: input is null, iptr = 0x%lx",
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(tokens)));
    return nullptr;
  }
  // An empty stretch fails without a message. For empty groups parse_item reports before it
  // descends, so this is reached when the whole text is empty or blank.
  if (tokens->kind == EX_END) return nullptr;

  // Scan the stretch at its top level: a bracketed group (with its function or table name) is
  // one item. Remember the operator of lowest precedence, the last of equals, so that binary
  // operators associate to the left.
  long items = 0;
  ex_node* lowest = nullptr;
  ex_node* p = tokens;
  while (p->kind != EX_END) {
    ex_node* item = p;
    switch (p->kind) {
      case EX_OP: {
        const bool last = (p + 1)->kind == EX_END;
        if (p->v.op == OP_COMMA) {
          // argc is non-null only within a function's argument list, so a comma elsewhere is
          // refused here. That is also what makes the increment of *argc further down valid.
          if (!argc || items == 0 || last) return parse_error(x, "illegal comma", tokens);
        } else if (last) {
          return parse_error(x, "missing operand", tokens);
        }
        // Accepting equal precedence moves the choice to the right: in 8-3-2 the second minus is
        // taken, which groups the expression as (8-3)-2.
        if (!lowest || ex_precedence(p->v.op) <= ex_precedence(lowest->v.op)) lowest = p;
        ++p;
        break;
      }
      case EX_SYMBOL:
      case EX_SYMVAR:
        if (!argc) return parse_error(x, "symbols allowed for functions only", p);
        ++p;
        break;
      case EX_INT:
      case EX_FLOAT:
      case EX_IVAR:
      case EX_FVAR:
      case EX_SIGVAR:
        ++p;
        break;
      case EX_TABLE:
      case EX_SVAR:
        if ((p + 1)->kind != EX_BRACKET) return parse_error(x, "tables need left bracket", p);
        // Jumps past the closer, so operators inside the group cannot be chosen as the lowest of
        // this stretch.
        p = (p + 1)->v.match + 1;
        break;
      case EX_FUNC:
        if ((p + 1)->kind != EX_PAREN) return parse_error(x, "ex_parse: no parenthesis\n", p);
        p = (p + 1)->v.match + 1;
        break;
      case EX_PAREN:
      case EX_BRACKET:
        p = p->v.match + 1;
        break;
      default:
        object_error(x, "ex_parse: type = 0x%lx\n", static_cast<unsigned long>(p->kind));
        ex_print(p);
        return nullptr;
    }
    ++items;
    // True only when the first item is also the whole stretch. Everything longer needs an operator
    // to split on.
    if (items == 1 && p->kind == EX_END) return parse_item(x, item, out);
  }

  if (!lowest) return parse_error(x, "missing operation", tokens);
  if (items <= 1) return parse_error(x, "missing operand", tokens);
  if (items == 2) {
    if (lowest != tokens) return parse_error(x, "ex_parse: unary operator should be first", tokens);
    // The matcher has already turned a leading minus into OP_NEG. There is no unary plus, so +3 is
    // refused here.
    const int32_t op = lowest->v.op;
    if (op != OP_NEG && op != OP_NOT && op != OP_LNOT)
      return parse_error(x, "not a uniary operator", tokens);
    *out = *lowest;
    return ex_parse(x, lowest + 1, out + 1, argc);
  }
  if (lowest == tokens) return parse_error(x, "missing operand", tokens);
  // The operator is written before its operands: 1+2*3 splits at the plus and becomes + 1 * 2 3. A
  // comma writes no node and is only counted, so the arguments of a call end up next to each
  // other.
  ex_node* o = out;
  if (lowest->v.op == OP_COMMA)
    ++*argc;
  else
    *o++ = *lowest;
  {
    // The left part is parsed with the operator acting as its end. The operator was copied to the
    // output before this, because its kind is overwritten during the cut. The right part already
    // ends at the current end token.
    StretchEnd cut(lowest);
    o = ex_parse(x, tokens, o, argc);
  }
  if (!o) return nullptr;
  return ex_parse(x, lowest + 1, o, argc);
}

int32_t ex_new(expr* x, const char* text) {
  // The old form is released before anything can fail, so a failed compile leaves no expression
  // instead of the previous one.
  if (x->parsed) {
    sysmem_freeptr(x->parsed);
    x->parsed = nullptr;
  }
  if (!text) return 1;
  ex_lexer lx{text, text};
  long count = 0;
  ex_node* tokens = ex_lex(x, &lx, &count);
  lx = ex_lexer{};
  if (!tokens) return 1;
  // One node per token is always enough: parentheses, brackets and commas leave none, and the
  // end token's place takes the closing end node.
  x->parsed = static_cast<ex_node*>(sysmem_newptrclear(sizeof(ex_node) * size_t(count)));
  if (!x->parsed) {
    object_error(x, "out of memory");
    sysmem_freeptr(tokens);
    return 1;
  }
  ex_node* end = ex_match(x, tokens, 0) ? ex_parse(x, tokens, x->parsed, nullptr) : nullptr;
  // The tokens can go whether or not parsing succeeded. The output holds copies of nodes, and the
  // bracket nodes, whose match points into this list, are never copied.
  sysmem_freeptr(tokens);
  if (!end) {
    sysmem_freeptr(x->parsed);
    x->parsed = nullptr;
    return 1;
  }
  *end = ex_node{};
  end->kind = EX_END;
  // Runs after the end node is in place, because the walk uses EX_END to stop.
  ex_mark_arith(x->parsed);
  // Slots may be used with gaps: an expression with only $i3 gives 3, not 1.
  x->used = 0;
  for (int k = 0; k < EX_SLOTS; ++k)
    if (x->slots[k].kind != 0) x->used = k + 1;
  return 0;
}

namespace {

// The arithmetic kind of the subtree at n (EX_ARITH_FLOAT, EX_ARITH_INT or EX_ARITH_NONE), marking
// its operators on the way; *next is the node after the subtree.
int32_t mark_arith(ex_node* n, ex_node** next) {
  switch (n->kind) {
    case EX_FLOAT:
    case EX_FVAR:
      *next = n + 1;
      return EX_ARITH_FLOAT;
    case EX_INT:
    case EX_IVAR:
      *next = n + 1;
      return EX_ARITH_INT;
    case EX_OP: {
      const int32_t op = n->v.op;
      // A unary operator is never marked and makes its parent unmarked too, so the plus in
      // -$f1+2.0 has no mark. The operand is still walked, so that operators within it receive
      // theirs.
      if (op == OP_NEG || op == OP_NOT || op == OP_LNOT) {
        mark_arith(n + 1, next);
        return EX_ARITH_NONE;
      }
      // A form that ends early stops the walk at its end node, so nothing beyond the list is read.
      if ((n + 1)->kind == EX_END) {
        *next = n + 1;
        return EX_ARITH_NONE;
      }
      ex_node* mid = nullptr;
      const int32_t a = mark_arith(n + 1, &mid);
      if (mid->kind == EX_END) {
        *next = mid;
        return EX_ARITH_NONE;
      }
      const int32_t b = mark_arith(mid, next);
      int32_t kind = EX_ARITH_NONE;
      // An unmarked operand keeps the whole operator unmarked. In $f1*2+1 both operators become
      // float. In 7/2 the dividend is an integer, so the division gets no mark, nor does any
      // operator above it.
      if (a != EX_ARITH_NONE && b != EX_ARITH_NONE) {
        const bool floats = a == EX_ARITH_FLOAT || b == EX_ARITH_FLOAT;
        if (op == OP_ADD || op == OP_SUB || op == OP_MUL)
          kind = floats ? EX_ARITH_FLOAT : EX_ARITH_INT;
        // A float quotient of a float dividend replaces a zero divisor silently; any other
        // division may report.
        else if (op == OP_DIV && a == EX_ARITH_FLOAT)
          kind = EX_ARITH_FLOAT;
      }
      n->len = kind;
      return kind;
    }
    default: {
      // Tables, functions and symbols: their operands are walked for marks of their own.
      if (n->kind == EX_END) {
        *next = n;
        return EX_ARITH_NONE;
      }
      ex_node* p = n + 1;
      if (n->kind == EX_TABLE || n->kind == EX_SVAR) {
        mark_arith(p, next);
      } else if (n->kind == EX_FUNC && n->v.func) {
        // The prefix form does not say where a call ends, so exactly nargs subtrees are walked,
        // each starting where the previous one stopped.
        for (int32_t i = 0; i < n->v.func->nargs && p->kind != EX_END; ++i) mark_arith(p, &p);
        *next = p;
      } else {
        *next = p;
      }
      return EX_ARITH_NONE;
    }
  }
}

}  // namespace

void ex_mark_arith(ex_node* parsed) {
  if (!parsed || parsed->kind == EX_END) return;
  ex_node* next = nullptr;
  mark_arith(parsed, &next);
}

void ex_print(const ex_node* t) {
  if (!t) return;
  // Group contents simply follow their opener in the list, so match is not followed. Given a token
  // list this prints source order, given a parsed form it prints prefix order.
  for (; t->kind != EX_END; ++t) {
    switch (t->kind) {
      case EX_INT: post("%ld ", long(t->v.i)); break;
      case EX_FLOAT: post("%f ", t->v.f); break;
      case EX_NAME: post("%.*s ", int(t->len), t->v.name); break;
      case EX_TABLE: post("%s ", ex_symname(t->v.sym)); break;
      case EX_SYMBOL: post("\"%s\" ", ex_symname(t->v.sym)); break;
      case EX_FUNC: post("%s ", t->v.func ? t->v.func->name : ""); break;
      // Variables show their number, as they are written.
      case EX_SYMVAR: post("\"$s%ld\" ", long(t->v.slot + 1)); break;
      case EX_IVAR: post("$i%ld ", long(t->v.slot + 1)); break;
      case EX_FVAR: post("$f%ld ", long(t->v.slot + 1)); break;
      case EX_SVAR: post("$s%ld ", long(t->v.slot + 1)); break;
      case EX_SIGVAR: post("$~%ld ", long(t->v.slot + 1)); break;
      case EX_PAREN: post("("); break;
      case EX_BRACKET: post("["); break;
      case EX_OP:
        if (const char* text = op_text(t->v.op))
          post("%s", text);
        else
          error("ex_print: bad op 0x%lx", static_cast<unsigned long>(t->v.op));
        break;
      default:
        error("ex_print: bad type 0x%lx", static_cast<unsigned long>(t->kind));
        break;
    }
  }
}
