// Compiling format texts: what is accepted, what it compiles to, and the limits.
#include <gtest/gtest.h>

#include <string>

#include "recio/recio.h"

using recio::compile_format;
using recio::describe;
using recio::FormatProgram;

struct CompileCase {
  const char* text;
  const char* program;  // describe() of the result, or nullptr for error 100
};

constexpr CompileCase kCompileCases[] = {
    {"(I3,2A40)", "I3 A40 A40"},
    {"(1P8E12.4)", "1P 8E12.4"},
    {"(1P,8E14.6)", "1P 8E14.6"},
    {"  (2I6,1P,E20.12)  trailing junk", "I6 I6 1P E20.12"},
    {"(i 3, a)", "I3 A"},
    {"(1X,'it''s',\"q\"\"\",3Habc)", "1X 'it's' 'q\"' 'abc'"},
    {"(I,F,E,A,L)", "I1 F1 E1 A L1"},
    {"(F10.2,E12.4E3,G8.2,D9.1)", "F10.2 E12.4E3 G8.2 D9.1"},
    {"(-2P,+1P,BN,BZ,S,SP,SS,:,$,/)", "-2P 1P BN BZ S SP S : $ /"},
    {"(T5,TL2,TR3,X,4X)", "T5 TL2 3X 1X 4X"},
    {"(I2,3(I3,2(A1)),I4)", "I2 3(I3 2(A1)) I4"},
    {"()", ""},
    {"(I3,)", "I3"},
    {"(I3", nullptr},            // outer parenthesis not closed within the text
    {"I3)", nullptr},            // no opening parenthesis
    {"(,I3)", nullptr},          // comma without an item before it
    {"(I3,,I4)", nullptr},
    {"(2(,I3))", nullptr},
    {"(Q5)", nullptr},           // unknown descriptor
    {"(I0)", nullptr},           // zero width
    {"(0I3)", nullptr},          // zero repeat count
    {"(E12.)", nullptr},         // point without digits
    {"(T)", nullptr},            // position without a count
    {"(2/)", nullptr},           // no repeat count on a slash
    {"(2'ab')", nullptr},
    {"('abc)", nullptr},         // literal not closed
    {"(5Hab)", nullptr},         // Hollerith count beyond the text
    {"(BX)", nullptr},
    {"(2147483647I3,F2147483647.2147483647,E9.2E2147483647)",
     "2147483647I3 F2147483647.2147483647 E9.2E2147483647"},  // numbers up to 2^31 - 1
    {"(2000000000P,-2147483647P,T2147483647,TL2147483647,2147483647X)",
     "2000000000P -2147483647P T2147483647 TL2147483647 2147483647X"},
    {"(2147483647(I1))", "2147483647(I1)"},
    {"(2147483648I3)", nullptr},  // numbers beyond 2^31 - 1
    {"(I2147483648)", nullptr},
    {"(F5.2147483648)", nullptr},
    {"(-2147483648P)", nullptr},
    {"(TL99999999999999999999)", nullptr},
    {"(((((((((I1)))))))))", "((((((((I1))))))))"},  // nine levels: the limit
    {"((((((((((I1))))))))))", nullptr},             // ten levels
    {"(500(1X),I1)", "500(1X) I1"},
    {"(1025(1X),I1)", nullptr},  // a group without data expanding beyond the limit
    {"(9(9(9(9(1X)))),I1)", nullptr},
};

TEST(CompileFormat, AcceptsAndRejects) {
  for (const CompileCase& c : kCompileCases) {
    SCOPED_TRACE(c.text);
    FormatProgram p;
    recio::Outcome o = compile_format(c.text, p);
    if (c.program == nullptr) {
      EXPECT_EQ(o.code, 100);
    } else {
      ASSERT_EQ(o.code, 0);
      EXPECT_EQ(describe(p), c.program);
    }
  }
}

// Fixed layouts compile while the tests are built (a text that cannot
// compile is not a constant expression), to the same program as at run time.
constexpr FormatProgram kFixedCode = recio::compile_fixed("(I3,2A40)");
static_assert(kFixedCode.size == 4 && kFixedCode.ops[1].op == recio::Op::Int &&
              kFixedCode.ops[2].repeat == 2 && kFixedCode.ops[2].width == 40);

TEST(CompileFormat, FixedLayoutsMatchRunTimeCompilation) {
  FormatProgram p;
  ASSERT_TRUE(compile_format("(I3,2A40)", p).ok());
  EXPECT_EQ(describe(kFixedCode), describe(p));
  constexpr FormatProgram kLiterals = recio::compile_fixed("(1X,'it''s',2Hab)");
  EXPECT_EQ(describe(kLiterals), "1X 'it's' 'ab'");
}

TEST(CompileFormat, ReversionPointIsLastTopLevelGroup) {
  FormatProgram p;
  ASSERT_TRUE(compile_format("(I1,2(I2),3(I3,(I4)),I5)", p).ok());
  const recio::EditOp& op = p.ops[static_cast<std::size_t>(p.reversion)];
  EXPECT_EQ(op.op, recio::Op::Open);
  EXPECT_EQ(op.repeat, 3);
  ASSERT_TRUE(compile_format("(I1,I2)", p).ok());
  EXPECT_EQ(p.reversion, 0);
}

TEST(CompileFormat, NeverLooksBeyondItsLength) {
  // The text's own length bounds the scan, whatever the bytes after it.
  const char text[] = "(I3,'abc')";
  FormatProgram p;
  EXPECT_EQ(compile_format(std::string_view(text, 6), p).code, 100);
  EXPECT_TRUE(compile_format(std::string_view(text, 10), p).ok());
}
