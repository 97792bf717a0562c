/*
 * Tests parse_module end to end by building Python source, often long generated chains made with
 * repeat and the helpers below. Each test passes the source with fresh token and tree buffers and
 * checks either that no SyntaxError comes back or that its exact message matches. The nesting
 * tests pin the depth limits to CPython's, using pairs of the deepest accepted input and one level
 * more, which check_nests runs. One test repeats deep sources on a thread with a small stack; the
 * last two check token order and spans, and that random input never crashes.
 */
#include "engine/python/parser.h"

#include <pthread.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tawn::engine::python {
namespace {

// Tokens and tree are thrown away; callers here only look at the optional error, which is empty
// when the source parsed.
std::optional<SyntaxError> parse(std::string_view text) {
  std::vector<Token> tokens;
  SyntaxTree tree;
  return parse_module(text, tokens, tree);
}

// Appends `piece` count times; a count of 0 gives an empty string, and repeat("(", 3) gives "(((".
std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += piece;
  }
  return out;
}

// Constructs newer than the CPython the differential test may find; checked here instead.
TEST(Parser, AcceptsTheNewestConstructs) {
  // Covers unparenthesized multiple except types, except*, t-strings with a conversion and nested
  // spec, implicit t-string concatenation, raw t prefixes in either order and case, quotes reused
  // inside nested f-strings, and type parameter defaults.
  const char* const cases[] = {
      "try:\n    pass\nexcept A, B:\n    pass\n",
      "try:\n    pass\nexcept* A, B:\n    pass\n",
      "x = t'hello {name!r:>{width}}'\n",
      "x = t'a' t'b'\n",
      "x = rt'\\d{x}' + Tr'{y}'\n",
      "x = f'{'nested' + f\"{'deeper'}\"}'\n",
      "type Alias[T: int = str, *Ts = *tuple[int], **P = [int]] = list[T]\n",
      "def f[T](x: T) -> T: ...\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const auto error = parse(text);
    // The streamed `error->message` is evaluated only when the expectation fails, which is exactly
    // when `error` holds a value, so the dereference is never on an empty optional.
    EXPECT_FALSE(error) << error->message;
  }
}

TEST(Parser, RejectsMisuseOfTheNewestConstructs) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Each misuse is paired with the exact message it must produce, so a failure with a different
  // wording also fails the test.
  const Case cases[] = {
      {"try:\n    pass\nexcept A, B as e:\n    pass\n",
       "multiple exception types must be parenthesized when using 'as'"},
      {"x = t'a' 'b'\n", "cannot mix t-string literals with string or bytes literals"},
      {"x = bt'a'\n", "invalid syntax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto error = parse(c.text);
    // ASSERT ends the test on a missing error, which keeps the next line from reading an empty
    // optional.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, c.message);
  }
}

TEST(Parser, ChecksStringEscapesAsPythonDoes) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"x = '\\N{em dash}\\N{NULL}\\N{BOM}\\N{LF}\\N{VS17}'\n", true},
      {"x = f'\\N{LATIN SMALL LETTER A}{x}'\n", true},
      {"x = b'\\N{NO SUCH NAME}\\u12'\n", true},  // not escapes in bytes
      {"x = r'\\x' + rb'\\N'\n", true},
      {"x = '\\q \\777'\n", true},  // only warnings
      {"x = '\\N{VS0}'\n", false},
      {"x = f'\\N{NO SUCH NAME}'\n", false},
      {"x = '\\x4'\n", false},
      {"x = '\\u12'\n", false},
      {"x = '\\U00110000'\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // `!parse(...)` is true exactly when no error came back, which is what `valid` states.
    EXPECT_EQ(!parse(c.text), c.valid);
  }
}

// Deep input ends in a syntax error, never in a stack overflow.
TEST(Parser, DeepNestingIsASyntaxErrorNotACrash) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  // Each source overshoots its limit by far, so the check is that the depth guard stops it with
  // the right message and not that the count is exact; the exact counts are in the tests below.
  const Case cases[] = {
      {"brackets",
       "x = " + repeat("(", 300) + "1" + repeat(")", 300) + "\n",
       "too many nested parentheses"},
      {"unary operators",
       "x = " + repeat("-", 200000) + "1\n",
       "too many nested expressions or statements"},
      {"not", "x = " + repeat("not ", 100000) + "1\n", "too many nested expressions or statements"},
      {"lambdas",
       "x = " + repeat("lambda: ", 100000) + "1\n",
       "too many nested expressions or statements"},
      {"powers",
       "x = " + repeat("2 ** ", 100000) + "1\n",
       "too many nested expressions or statements"},
      {"conditionals",
       "x = " + repeat("1 if 2 else ", 100000) + "1\n",
       "too many nested expressions or statements"},
      {"f-strings",
       "x = " + repeat("f'{", 160) + repeat("}'", 160) + "\n",
       "too many nested f-strings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error = parse(c.text);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, c.message);
  }
  std::string blocks;
  // Line `level` is indented by `level` spaces, so the final pass sits 101 levels deep, one more
  // than nested_blocks(100), which already fails.
  for (int level = 0; level < 101; ++level) {
    blocks += std::string(static_cast<std::size_t>(level), ' ') + "if x:\n";
  }
  blocks += std::string(101, ' ') + "pass\n";
  const auto error = parse(blocks);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, "too many levels of indentation");
  // Just below the bracket limit still parses.
  EXPECT_FALSE(parse("x = " + repeat("[", 199) + repeat("]", 199) + "\n"));
}

// nested_blocks(2) is "if x:\n if x:\n  pass\n": each if is indented one space more than the last,
// and the pass is indented by `levels`.
std::string nested_blocks(std::size_t levels) {
  std::string text;
  for (std::size_t level = 0; level < levels; ++level) {
    text += std::string(level, ' ') + "if x:\n";
  }
  return text + std::string(levels, ' ') + "pass\n";
}

// An if statement with `count` elif clauses, each nested in the one before by CPython, then
// `tail`.
std::string elif_chain(std::size_t count, std::string_view tail) {
  // elif_chain(2, "") is "if a: pass\nelif b: pass\nelif b: pass\n".
  return "if a: pass\n" + repeat("elif b: pass\n", count) + std::string(tail);
}

// `depth` f-strings, each in the format spec of the one around it, around `minus` unary minuses.
std::string format_spec_nest(std::size_t depth, std::size_t minus) {
  // format_spec_nest(1, 2) is "x = f'{x:{--1}}'\n"; each added level wraps another f-string around
  // the innermost spec field.
  return "x = " + repeat("f'{x:{", depth) + repeat("-", minus) + "1" + repeat("}}'", depth) + "\n";
}

// The deepest nesting CPython 3.13 parses, and one level more, which it refuses.
struct NestCase {
  std::string name;
  // Must parse without error.
  std::string deepest;
  // Must give some error; the message is not checked.
  std::string beyond;
};

// Checks both sides of each limit, so a parser that allows one level too many or too few fails the
// case.
void check_nests(const std::vector<NestCase>& cases) {
  for (const NestCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto deepest = parse(c.deepest);
    EXPECT_FALSE(deepest) << deepest->message;
    EXPECT_TRUE(parse(c.beyond));
  }
}

TEST(Parser, NestsExactlyAsDeepAsCpython) {
  // chain("x = ", "-", 2, "1\n") is "x = --1\n".
  const auto chain =
      [](std::string_view head, std::string_view link, std::size_t count, std::string_view tail) {
        return std::string(head) + repeat(link, count) + std::string(tail);
      };
  // The counts show how much each construct costs. Unary minus allows 5966 and so does not, while
  // "+~" allows 2983 pairs, also 5966 operators, and its beyond case adds a single minus. Powers
  // and lambdas stop at half of that, ten parentheses lower the minus chain from 5966 to 5704, and
  // a chain inside 100 nested format specs allows only 2284.
  const std::vector<NestCase> cases = {
      {"unary minus", chain("x = ", "-", 5966, "1\n"), chain("x = ", "-", 5967, "1\n")},
      {"unary plus and invert",
       chain("x = ", "+~", 2983, "1\n"),
       chain("x = ", "+~", 2983, "-1\n")},
      {"not", chain("x = ", "not ", 5966, "1\n"), chain("x = ", "not ", 5967, "1\n")},
      {"conditionals",
       chain("x = ", "a if b else ", 5966, "1\n"),
       chain("x = ", "a if b else ", 5967, "1\n")},
      {"powers", chain("x = ", "2**", 2983, "1\n"), chain("x = ", "2**", 2984, "1\n")},
      {"lambdas", chain("x = ", "lambda: ", 2983, "1\n"), chain("x = ", "lambda: ", 2984, "1\n")},
      {"awaited powers",
       chain("async def f():\n    return ", "await 2**", 2980, "1\n"),
       chain("async def f():\n    return ", "await 2**", 2981, "1\n")},
      {"expression statement", chain("", "-", 5968, "1\n"), chain("", "-", 5969, "1\n")},
      {"in a method",
       chain("class A:\n def f(self):\n  return ", "-", 5953, "1\n"),
       chain("class A:\n def f(self):\n  return ", "-", 5954, "1\n")},
      {"inside parentheses",
       "x = " + repeat("(", 10) + repeat("-", 5704) + "1" + repeat(")", 10) + "\n",
       "x = " + repeat("(", 10) + repeat("-", 5705) + "1" + repeat(")", 10) + "\n"},
      {"before a call", chain("x = ", "-", 5942, "f()\n"), chain("x = ", "-", 5943, "f()\n")},
      {"f-strings",
       "x = " + repeat("f'{", 149) + "1" + repeat("}'", 149) + "\n",
       "x = " + repeat("f'{", 150) + "1" + repeat("}'", 150) + "\n"},
      {"f-strings in format specs", format_spec_nest(100, 0), format_spec_nest(101, 0)},
      {"a chain in format specs", format_spec_nest(100, 2284), format_spec_nest(100, 2285)},
      {"a chain in one format spec", format_spec_nest(1, 5947), format_spec_nest(1, 5948)},
      {"a later f-string of a concatenation",
       chain("x = 'a' f'{", "-", 5951, "1}'\n"),
       chain("x = 'a' f'{", "-", 5952, "1}'\n")},
      {"blocks", nested_blocks(99), nested_blocks(100)},
      {"elif clauses", elif_chain(5965, ""), elif_chain(5966, "")},
      {"elif clauses and else", elif_chain(5964, "else: pass\n"), elif_chain(5965, "else: pass\n")},
  };
  check_nests(cases);
}

// A chain of unary minuses in one of the places where CPython reads an expression through
// fewer or more rules than a plain value: a starred item, an item after the first, a yield,
// a target, an operand after the first, a header, a clause, a later statement of a line.
// `head` and `tail` stand around the chain, and CPython parses `minus` of them there but not
// one more.
TEST(Parser, NestsAsDeepAsCpythonWhereItsRulesDiffer) {
  struct Place {
    const char* head;
    const char* tail;
    std::size_t minus;
  };
  // Each row gives the text before the chain, the text after it, and the deepest minus count
  // accepted there, for example 5971 after "x = *" but 5964 after "x = a, b, ".
  const Place places[] = {
      {"x = *", "1,\n", 5971},
      {"x = a, *", "1\n", 5969},
      {"x = a, b, ", "1\n", 5964},
      {"*", "1,\n", 5973},
      {"x = [*", "1]\n", 5961},
      {"x = [a, *", "1]\n", 5960},
      {"x = [a, ", "1]\n", 5954},
      {"x = (*", "1,)\n", 5962},
      {"x = (a, *", "1)\n", 5960},
      {"x = (a, b, c, ", "1)\n", 5953},
      {"x = {*", "1}\n", 5961},
      {"x = {a, *", "1}\n", 5960},
      {"x = {**", "1}\n", 5961},
      {"x = {a: b, c: ", "1}\n", 5954},
      {"x = a[*", "1]\n", 5958},
      {"x = a[b, *", "1]\n", 5957},
      {"x = a[b, c:", "1]\n", 5957},
      {"x = f'{*", "1}'\n", 5956},
      {"x = f'{a, *", "1}'\n", 5954},
      {"def f():\n    yield *", "1,\n", 5964},
      {"def f():\n    x = yield ", "1\n", 5958},
      {"def f():\n    x = yield from ", "1\n", 5960},
      {"def f():\n    x = (yield ", "1)\n", 5948},
      {"def f():\n    x = f'{yield from ", "1}'\n", 5945},
      {"*a[", "1], = x\n", 5958},
      {"b, *a[", "1] = x\n", 5956},
      {"x = b, a[", "1]\n", 5958},
      {"x = 1, a[", "1]\n", 5940},
      {"x = *[", "1],\n", 5953},
      {"del b, a[", "1]\n", 5961},
      {"for a in *", "1: pass\n", 5973},
      {"for a in b, ", "1: pass\n", 5966},
      {"for a[", "1] in x: pass\n", 5963},
      {"for b, *a[", "1] in x: pass\n", 5959},
      {"x = [y for *a[", "1], in x]\n", 5947},
      {"x = (y for a[", "1] in x)\n", 5949},
      {"x = f(y for a[", "1] in x)\n", 5951},
      {"match a, *", "1:\n case 1: pass\n", 5971},
      {"match a, b, ", "1:\n case 1: pass\n", 5964},
      {"def f(*a: *", "1): pass\n", 5967},
      {"type A[*T = ", "1] = int\n", 5963},
      {"class A(", "1): pass\n", 5963},
      {"class A(b, ", "1): pass\n", 5962},
      {"class A(b=", "1): pass\n", 5963},
      {"def f(a: ", "1): pass\n", 5962},
      {"def f(**a: ", "1): pass\n", 5962},
      {"def f(*a: ", "1, b): pass\n", 5963},
      {"def f() -> ", "1: pass\n", 5968},
      {"type A[T: ", "1] = int\n", 5964},
      {"type A[T, U = ", "1] = int\n", 5963},
      {"type A[T, *U = ", "1] = int\n", 5962},
      {"type A = ", "1\n", 5969},
      {"def f[T = ", "1](): pass\n", 5964},
      {"with ", "1: pass\n", 5968},
      {"with a, ", "1: pass\n", 5967},
      {"with (a as b, ", "1 as c): pass\n", 5967},
      {"with a as b, c as d[", "1]: pass\n", 5961},
      {"x = [y for a in ", "1]\n", 5957},
      {"x = (y for a in b if ", "1)\n", 5955},
      {"x = f(y for a in ", "1)\n", 5959},
      {"match x:\n case 1 if ", "1: pass\n", 5966},
      {"x = a and ", "1\n", 5964},
      {"x = a < b < ", "1\n", 5963},
      {"x = not a or not ", "1\n", 5963},
      {"if a: pass\nelif b: pass\nelif ", "1: pass\n", 5967},
      {"if a: pass\nelif b: pass\nelse:\n x = ", "1\n", 5958},
      {"while a: pass\nelse:\n x = ", "1\n", 5959},
      {"try: pass\nexcept ", "1: pass\n", 5968},
      {"try: pass\nexcept:\n x = ", "1\n", 5958},
      {"try: pass\nfinally:\n x = ", "1\n", 5959},
      {"raise a from ", "1\n", 5968},
      {"assert a, ", "1\n", 5968},
      {"x = (y := ", "1)\n", 5955},
      {"x = a[b:c:", "1]\n", 5959},
      {"x.y: ", "1\n", 5969},
      {"if a: x = ", "1\n", 5963},
      {"if a: x = 1; y = 1; z = ", "1\n", 5961},
      {"x = 1; y = ", "1\n", 5964},
      {"match x:\n case 1:\n  x = ", "1\n", 5958},
      {"match x:\n case 1: x = ", "1\n", 5961},
  };
  std::vector<NestCase> cases;
  for (const Place& place : places) {
    // The head doubles as the trace name. The beyond source differs from the deepest by exactly
    // one more minus, so {"x = *", "1,\n", 5971} yields 5971 and then 5972 minuses between "x = *"
    // and "1,\n".
    cases.push_back({place.head,
                     place.head + repeat("-", place.minus) + place.tail,
                     place.head + repeat("-", place.minus + 1) + place.tail});
  }
  check_nests(cases);
}

// AddressSanitizer's redzones make every frame several times larger.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kSmallCallerStack = std::size_t{4} << 20;
#else
// 256 << 10 is 256 KiB; with AddressSanitizer, 4 << 20 gives 4 MiB.
constexpr std::size_t kSmallCallerStack = std::size_t{256} << 10;
#endif

// The deepest sources are parsed on a thread of the parser's own, so a caller with a small
// stack gets the same verdicts.
TEST(Parser, DeepSourcesDoNotDependOnTheCallersStack) {
  // Same source as the deepest unary-minus case above, so it must still parse when the caller's
  // stack is small; `beyond` must still fail with the depth message.
  const std::string deepest = "x = " + repeat("-", 5966) + "1\n";
  const std::string beyond = "x = " + repeat("lambda: ", 100000) + "1\n";
  // A field in a format spec charges few levels for its stack frames: the deepest nest of them
  // that stays on the calling thread, and the deepest there is.
  const std::string specs[] = {format_spec_nest(53, 0), format_spec_nest(100, 2284)};
  // A starred item charges fewer levels than its frames would at other levels: the deepest
  // nest of starred lists that stays on the calling thread, and one of stars around a chain.
  const std::string starred[] = {
      "x = " + repeat("[*", 85) + "1" + repeat("]", 85) + "\n",
      "x = " + repeat("[*(yield from ", 5) + repeat("-", 5734) + "1" + repeat(")]", 5) + "\n"};
  std::optional<SyntaxError> deepest_error;
  std::optional<SyntaxError> beyond_error;
  std::optional<SyntaxError> spec_errors[2];
  std::optional<SyntaxError> starred_errors[2];
  // The job writes into locals captured by reference; they are read only after pthread_join, which
  // orders those writes before the checks.
  auto job = [&] {
    deepest_error = parse(deepest);
    beyond_error = parse(beyond);
    spec_errors[0] = parse(specs[0]);
    spec_errors[1] = parse(specs[1]);
    starred_errors[0] = parse(starred[0]);
    starred_errors[1] = parse(starred[1]);
  };
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  // The parse runs on a thread whose stack is only kSmallCallerStack, so any deep recursion done
  // on the calling thread would overflow it.
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, kSmallCallerStack), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread,
                &attributes,
                [](void* argument) -> void* {
                  (*static_cast<decltype(job)*>(argument))();
                  return nullptr;
                },
                &job),
            0);
  // The attributes are needed only by pthread_create, so destroying them here does not affect the
  // running thread.
  pthread_attr_destroy(&attributes);
  // Joining before the checks is required: the results are written on the other thread.
  pthread_join(thread, nullptr);
  EXPECT_FALSE(deepest_error);
  EXPECT_FALSE(spec_errors[0]);
  EXPECT_FALSE(spec_errors[1]);
  EXPECT_FALSE(starred_errors[0]) << starred_errors[0]->message;
  EXPECT_FALSE(starred_errors[1]) << starred_errors[1]->message;
  // ASSERT guards the dereference on the next line.
  ASSERT_TRUE(beyond_error);
  EXPECT_EQ(beyond_error->message, "too many nested expressions or statements");
}

TEST(Parser, TokensCoverCommentsAndDelimitersInOrder) {
  // The source holds an annotation, a dict default, a trailing comment, a slice and a semicolon,
  // so colons appear in four different roles.
  const std::string text = "async def f(a: int = {1: 2}):  # note\n    x = a[1:2]; return x\n";
  std::vector<Token> tokens;
  SyntaxTree tree;
  ASSERT_FALSE(parse_module(text, tokens, tree));
  std::string kinds;
  // Only the listed kinds are recorded, one character each; every other token is skipped, so the
  // string shows only the order of these delimiters and keywords.
  for (const Token& t : tokens) {
    switch (t.kind) {
      case TokenKind::Comment:
        kinds += "#";
        break;
      case TokenKind::Colon:
        kinds += ":";
        break;
      case TokenKind::Semi:
        kinds += ";";
        break;
      case TokenKind::LPar:
        kinds += "(";
        break;
      case TokenKind::RPar:
        kinds += ")";
        break;
      case TokenKind::LSqb:
        kinds += "[";
        break;
      case TokenKind::RSqb:
        kinds += "]";
        break;
      case TokenKind::LBrace:
        kinds += "{";
        break;
      case TokenKind::RBrace:
        kinds += "}";
        break;
      case TokenKind::KwAsync:
        kinds += "A";
        break;
      case TokenKind::KwDef:
        kinds += "D";
        break;
      default:
        break;
    }
  }
  // Reading "AD(:{:}):#[:];": async, def, the parameter's opening parenthesis, the annotation
  // colon, the dict braces with their colon, the closing parenthesis, the def colon, the comment,
  // and the subscript brackets with the slice colon and the semicolon.
  EXPECT_EQ(kinds, "AD(:{:}):#[:];");
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    // Each token starts at or after the end of the one before, so the spans never overlap and stay
    // in source order; equal bounds allow tokens that touch.
    EXPECT_LE(tokens[i - 1].end, tokens[i].start);
  }
  const auto comment = std::find_if(
      tokens.begin(), tokens.end(), [](const Token& t) { return t.kind == TokenKind::Comment; });
  // The comment's span starts at '#' and stops before the line feed, leaving out the spaces before
  // it.
  EXPECT_EQ(text.substr(comment->start, comment->end - comment->start), "# note");
}

// Random mixtures of Python fragments and raw bytes: any outcome but a crash.
TEST(Parser, SurvivesArbitraryInput) {
  const char* const fragments[] = {
      "(",    ")",    "[",        "]",     "{",      "}",     ":",      ";",   ",",     "\n",
      "    ", "\t",   "\\\n",     "#c\n",  "'",      "\"",    "'''",    "f'",  "rb'",   "t'",
      "{x",   "!r",   "=",        ":=",    "*",      "**",    "@",      "->",  "def ",  "class ",
      "if ",  "else", "match ",   "case ", "lambda", "yield", "async ", "x",   "1",     "0x",
      "1e",   ".",    "\xC3\xA9", "\xFF",  "\r",     "\f",    "not ",   "in ", "type ", "except*",
  };
  // A fixed seed makes every run feed the same 20000 inputs, so a failure can be replayed.
  std::mt19937 random(12345);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(fragments) - 1);
  // Each input joins between 1 and 60 fragments.
  std::uniform_int_distribution<int> length(1, 60);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int pieces = length(random);
    for (int i = 0; i < pieces; ++i) {
      text += fragments[pick(random)];
    }
    std::vector<Token> tokens;
    SyntaxTree tree;
    const auto error = parse_module(text, tokens, tree);
    if (error) {
      // An error may point at the end of the input, so an offset equal to the size passes; only
      // offsets past the end fail.
      EXPECT_LE(error->offset, text.size());
    }
  }
}

}  // namespace
}  // namespace tawn::engine::python
