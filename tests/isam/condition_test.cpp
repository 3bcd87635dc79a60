/*
 * Checks that expression texts compile against a record schema and evaluate over one 40-byte
 * record laid out by hand. The fixture builds the schema and the record. `Run` compiles a text,
 * keeps the compile code in `compiled` and evaluates only when compiling succeeded. The tests
 * cover literal and result classes, operators and functions, texts that are rejected, nesting
 * depth, reads bounded by the record's length, and the evaluator's value stack.
 */
#include "QN_TEKRA/isam/condition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QN_TEKRA/isam/file_header.h"

namespace isam::test {
namespace {

// A record of the schema below, laid out by hand:
// id int32 @0 = 42, count u16 @4 = 7, price f64 @8 = 2.5, name len8 @16 "Bob",
// zero int32 @20 = 0, flag bool @24 = 5, code delimited @25 "AB\0",
// small int8 @28 = -3, negative int32 @32 = -2147483648, minus1 int32 @36 = -1.
class ConditionTest : public ::testing::Test {
  protected:
    // The offsets written below must agree with the layout in the class comment, because each
    // field's bytes are placed by hand rather than by the schema.
    ConditionTest() {
        schema.fields = {{"id", kFieldInt32},           {"count", kFieldUInt16},
                         {"price", kFieldFloat64},      {"name", kFieldText8},
                         {"zero", kFieldInt32},         {"flag", kFieldBool},
                         {"code", kFieldDelimitedText}, {"small", kFieldInt8},
                         {"negative", kFieldInt32},     {"minus1", kFieldInt32}};
        // Zero fill matters: `zero` at byte 20 is never written, and the padding bytes stay 0.
        record.assign(40, 0);
        PutU32(record.data(), 42);
        PutU16(record.data() + 4, 7);
        const double price = 2.5;
        std::memcpy(record.data() + 8, &price, sizeof price);
        // Length byte of `name`, so its text is bytes 17 to 19; a later test raises it to 200 to
        // run past the record.
        record[16] = 3;
        std::memcpy(record.data() + 17, "Bob", 3);
        record[24] = 5;
        // Three bytes copy the terminating NUL, so byte 27 is the delimiter of `code`; evaluating
        // with length 27 leaves it outside the record.
        std::memcpy(record.data() + 25, "AB", 3);
        record[28] = static_cast<std::uint8_t>(-3);
        // Bit patterns of the most negative int32 and of -1, used by the tests that check that
        // division and negation wrap.
        PutU32(record.data() + 32, 0x80000000u);
        PutU32(record.data() + 36, 0xFFFFFFFFu);
    }

    // A negative `length` means the whole record. When compiling fails, the returned evaluation is
    // built from the compile code alone, so callers check `compiled` separately.
    Evaluation Run(const std::string& text, int length = -1) {
        Expression tree;
        compiled = CompileExpression(text, schema, &tree);
        if (compiled != kExprOk) return Evaluation{compiled};
        return EvaluateExpression(tree.get(), record.data(),
                                  length < 0 ? static_cast<int>(record.size()) : length, schema);
    }

    RecordSchema schema;
    std::vector<std::uint8_t> record;
    // Result of the last `Run` compile, checked after each call.
    int compiled = 0;
};

// An expected result: its class picks which result member is compared, and `error` is the expected
// evaluation code.
struct Case {
    const char* text;
    std::int16_t valueClass;
    double value;
    int error;
};

TEST_F(ConditionTest, LiteralsOperatorsAndComparisons) {
    const Case cases[] = {
        // literal classes
        {"2147483647", kValueSigned, 2147483647.0, 0},
        {"2147483648", kValueUnsigned, 2147483648.0, 0},
        {"4294967296", kValueFloat, 4294967296.0, 0},
        {"0000000012", kValueSigned, 12, 0},
        {"5u", kValueUnsigned, 5, 0},
        {"4294967296U", kValueFloat, 4294967296.0, 0},
        {"0x10", kValueSigned, 16, 0},
        {"0xFFFFFFFF", kValueSigned, -1, 0},
        {"0xFFFFFFFFu", kValueUnsigned, 4294967295.0, 0},
        {"1.5e2", kValueFloat, 150, 0},
        {".5", kValueFloat, 0.5, 0},
        {"'A'", kValueSigned, 65, 0},
        {"'\\n'", kValueSigned, 10, 0},
        {"'\\x41'", kValueSigned, 65, 0},
        // fields and arithmetic
        {"id", kValueSigned, 42, 0},
        {"count", kValueUnsigned, 7, 0},
        {"price * 2", kValueFloat, 5, 0},
        {"small", kValueSigned, -3, 0},
        {"flag", kValueSigned, 1, 0},
        {"id + count", kValueUnsigned, 49, 0},
        {"id - 50", kValueSigned, -8, 0},
        {"1 + 2 * 3", kValueSigned, 7, 0},
        {"(1 + 2) * 3", kValueSigned, 9, 0},
        {"7 / 2", kValueSigned, 3, 0},
        {"-7 % 3", kValueSigned, -1, 0},
        {"7.5 % 2", kValueFloat, 1.5, 0},
        {"6 & 3 | 8 ^ 1", kValueSigned, 11, 0},
        {"~0", kValueSigned, -1, 0},
        {"!id", kValueSigned, 0, 0},
        {"-price", kValueFloat, -2.5, 0},
        {"1, 2", kValueSigned, 2, 0},
        // comparisons and logic
        {"id == 42 && count < 8", kValueSigned, 1, 0},
        {"id != 42 || price >= 3", kValueSigned, 0, 0},
        {"-1 < 0u", kValueSigned, 0, 0},  // both unsigned: 0xFFFFFFFF > 0
        {"price > 2", kValueSigned, 1, 0},
        // functions
        {"abs(small)", kValueSigned, 3, 0},
        {"fabs(-1.25)", kValueFloat, 1.25, 0},
        {"floor(price) + ceil(price)", kValueFloat, 5, 0},
        {"fmod(7, 4)", kValueFloat, 3, 0},
        {"atoi(\"  -12x\")", kValueSigned, -12, 0},
        {"atof(\"2.25\")", kValueFloat, 2.25, 0},
        {"strlen(name)", kValueSigned, 3, 0},
        {"strlen(code)", kValueSigned, 2, 0},
        // texts: lengths first in 15/16; case folding; n characters in 13/14
        {"stricmp(name, \"BOB\") == 0", kValueSigned, 1, 0},
        {"strcmp(name, \"BOB\") != 0", kValueSigned, 1, 0},
        {"strcmp(\"zz\", \"aaa\") < 0", kValueSigned, 1, 0},
        {"stricmp(\"zz\", \"AAA\") < 0", kValueSigned, 1, 0},
        {"strncmp(\"abcX\", \"abcY\", 3)", kValueSigned, 0, 0},
        {"strncmp(\"abcX\", \"abcY\", 4) < 0", kValueSigned, 1, 0},
        {"strncmp(\"ab\", \"abc\", 9)", kValueSigned, 0, 0},
        {"strnicmp(\"aBc\", \"AbD\", 2)", kValueSigned, 0, 0},
        {"strcmp(\"\\xE9\", \"a\") < 0", kValueSigned, 1, 0},  // signed characters
        {"!\"\" && name", kValueSigned, 1, 0},
        // zero divisors give 0 and error 9; the most negative value wraps
        {"id / zero", kValueSigned, 0, kExprDivideByZero},
        {"id % zero", kValueSigned, 0, kExprDivideByZero},
        {"price / 0.0", kValueFloat, 0, kExprDivideByZero},
        {"fmod(price, 0)", kValueFloat, 0, kExprDivideByZero},
        {"id / zero + 5", kValueSigned, 5, kExprDivideByZero},
        {"negative / minus1", kValueSigned, -2147483648.0, 0},
        {"negative % minus1", kValueSigned, 0, 0},
        {"-negative", kValueSigned, -2147483648.0, 0},
        {"abs(negative)", kValueSigned, -2147483648.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Evaluation r = Run(c.text);
        // Every case must compile; ASSERT ends the test at the first one that does not.
        ASSERT_EQ(compiled, kExprOk);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.valueClass, c.valueClass);
        // Integers compare as their signed value. Unsigned results are reinterpreted as uint32, so
        // "0xFFFFFFFFu" gives 4294967295 rather than -1.
        double value = r.integer;
        if (r.valueClass == kValueFloat) value = r.real;
        if (r.valueClass == kValueUnsigned) value = static_cast<std::uint32_t>(r.integer);
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(ConditionTest, TextsThatDoNotCompile) {
    const struct {
        const char* text;
        int error;
    } cases[] = {
        {"", kExprSyntax},
        {"id +", kExprSyntax},
        {"unknown == 1", kExprSyntax},
        {"ATOI(name)", kExprSyntax},  // function names are lower case only
        {"name + 1", kExprSyntax},
        {"price & 1", kExprSyntax},
        {"strcmp(name)", kExprSyntax},
        {"\"open", kExprSyntax},
        {"id = 1", kExprSyntax},
        {"1e5", kExprSyntax},  // an exponent needs a decimal point
        {"(((1)", kExprSyntax},
        {"id $ 1", kExprSyntax},
    };
    // A failed compile must also leave the tree empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Expression tree;
        EXPECT_EQ(CompileExpression(c.text, schema, &tree), c.error);
        EXPECT_EQ(tree, nullptr);
    }
    Expression tree;
    // A 101-character name is rejected as too long. The 100-character name on the last line gets
    // only a syntax error (no such field), which puts the limit at 100.
    EXPECT_EQ(CompileExpression(std::string(101, 'a'), schema, &tree), kExprTokenTooLong);
    EXPECT_EQ(CompileExpression("\"" + std::string(120, 'a') + "\"", schema, &tree),
              kExprTokenTooLong);
    EXPECT_EQ(CompileExpression(std::string(100, 'a') + " == 1", schema, &tree), kExprSyntax);
}

// Each 100000-deep form (parentheses, unary minus, a long chain of additions) must fail cleanly.
// The 40-deep one must compile, so the bound lies between the two.
TEST_F(ConditionTest, DeepTextsAreSyntaxErrorsNotStackOverflows) {
    Expression tree;
    EXPECT_EQ(
        CompileExpression(std::string(100000, '(') + "1" + std::string(100000, ')'), schema, &tree),
        kExprSyntax);
    EXPECT_EQ(CompileExpression(std::string(100000, '-') + "1", schema, &tree), kExprSyntax);
    std::string chain = "1";
    for (int i = 0; i < 100000; ++i) chain += "+1";
    EXPECT_EQ(CompileExpression(chain, schema, &tree), kExprSyntax);
    EXPECT_EQ(CompileExpression(std::string(40, '(') + "1" + std::string(40, ')'), schema, &tree),
              kExprOk);
}

TEST_F(ConditionTest, FieldsNeverReadPastTheRecord) {
    // A stored length that runs past the record's end.
    record[16] = 200;
    Evaluation r = Run("strlen(name)");
    EXPECT_EQ(r.error, kExprBadField);
    EXPECT_EQ(r.integer, 0);
    // A bad field fails only the expression that reads it; `id` at offset 0 is still read.
    r = Run("id");  // fields before it are still readable
    EXPECT_EQ(r.error, kExprOk);
    EXPECT_EQ(r.integer, 42);
    // Restores the length so the later cases start from a valid `name`.
    record[16] = 3;
    // A delimited text without its delimiter inside the record.
    EXPECT_EQ(Run("strlen(code)", 27).error, kExprBadField);
    // A record too short for a fixed field.
    EXPECT_EQ(Run("minus1", 38).error, kExprBadField);
    EXPECT_EQ(Run("minus1", 40).error, kExprOk);
    // A field number beyond the schema, an unknown type, no record.
    schema.fields[7].type = 99;
    EXPECT_EQ(Run("small").error, kExprBadField);
    Expression tree;
    ASSERT_EQ(CompileExpression("id", schema, &tree), kExprOk);
    EXPECT_EQ(EvaluateExpression(tree.get(), nullptr, 0, schema).error, kExprNoRecord);
    // The field node of "id" keeps its field number in `integer`, and 50 lies beyond the schema's
    // ten fields.
    tree->integer = 50;
    EXPECT_EQ(EvaluateExpression(tree.get(), record.data(), 40, schema).error, kExprBadField);
    // An opcode the evaluator does not handle, followed by a null tree, both give a bad-node
    // error.
    tree->opcode = 85;
    EXPECT_EQ(EvaluateExpression(tree.get(), record.data(), 40, schema).error, kExprBadNode);
    EXPECT_EQ(EvaluateExpression(nullptr, record.data(), 40, schema).error, kExprBadNode);
}

TEST_F(ConditionTest, TheValueStackHoldsFiveHundredTwelveCells) {
    // Right-nested additions keep every left operand on the stack: n + 1
    // levels need n + 1 cells, a text two.
    auto nested = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += "1+(";
        text += "1";
        return text + std::string(static_cast<std::size_t>(n), ')');
    };
    // The parser bounds nesting before the stack fills: build the tree by hand.
    Expression root = std::make_unique<ExprNode>();
    ExprNode* at = root.get();
    // 512 additions, each holding its left constant on the stack while it descends right, plus the
    // final constant, need 513 cells: one more than the stack holds.
    for (int i = 0; i < 512; ++i) {
        at->opcode = kOpAdd;
        at->valueClass = kValueSigned;
        at->left = std::make_unique<ExprNode>();
        at->left->opcode = kOpSignedConst;
        at->left->valueClass = kValueSigned;
        at->left->integer = 1;
        at->right = std::make_unique<ExprNode>();
        at = at->right.get();
    }
    at->opcode = kOpSignedConst;
    at->valueClass = kValueSigned;
    at->integer = 1;
    EXPECT_EQ(EvaluateExpression(root.get(), record.data(), 40, schema).error, kExprStackFull);
    Expression tree;
    // 30 nested additions need 31 cells and sum 31 ones, well within the stack.
    ASSERT_EQ(CompileExpression(nested(30), schema, &tree), kExprOk);
    const Evaluation r = EvaluateExpression(tree.get(), record.data(), 40, schema);
    EXPECT_EQ(r.error, kExprOk);
    EXPECT_EQ(r.integer, 31);
    // An operator without its operands finds too few cells.
    ExprNode lonely;
    lonely.opcode = kOpAdd;
    lonely.valueClass = kValueSigned;
    EXPECT_EQ(EvaluateExpression(&lonely, record.data(), 40, schema).error, kExprTooFewValues);
}

}  // namespace
}  // namespace isam::test
