#pragma once
#ifndef TEKRA_ISAM_INTERNAL
#error "engine-internal header: outside the storage engine include QN_TEKRA/isam/engine.h"
#endif
// Conditional expressions over the fields of a fixed-layout record: a text
// such as "balance > 100 && strcmp(name, \"SMITH\") == 0" is compiled once
// into a tree and evaluated against record images to a number (non-zero: the
// condition holds). Filters of data files and conditional indexes use them.
//
// Record schema field types and the value class each gives:
//
// | type codes    | stored as                              | value class      |
// |---------------|----------------------------------------|------------------|
// | 8             | 1 byte, any non-zero is true           | signed integer   |
// | 16            | signed byte                            | signed integer   |
// | 24            | unsigned byte                          | unsigned integer |
// | 33            | signed 16-bit                          | signed integer   |
// | 41            | unsigned 16-bit                        | unsigned integer |
// | 51, 67        | 32-bit                                 | signed integer   |
// | 59, 75, 83    | 32-bit                                 | unsigned integer |
// | 91            | 32-bit float, widened                  | floating         |
// | 103           | 64-bit float                           | floating         |
// | 144, 146      | text ended by the schema's delimiter   | text             |
// | 152, 154      | text after a 1-byte length             | text             |
// | 160, 162      | text after a 2-byte length (LE)        | text             |
// | 168, 170      | text after a 4-byte length (LE)        | text             |
//
// Fields lie one after another. Types whose low three bits are 0, 2 or 4 need
// no alignment; 33 and 41 align to 2, the 32-bit types to 4 and 103 to 8, each
// at most to the schema's packing. Texts advance the offset by their own
// length (plus their delimiter or length prefix).
//
// Tokens of the expression text:
//
// | spelling                                                  | token            |
// |-----------------------------------------------------------|------------------|
// | identifier (letter or _, then letters, digits, _)         | 257 (field name) |
// | "text" with backslash escapes                             | 258              |
// | decimal integer                                           | 259, 260 or 261 by value |
// | decimal integer with U or u                               | 260 (261 above 4294967295) |
// | 0x / 0X hexadecimal                                       | 259 (with U: 260) |
// | floating: digits with a point, optional exponent          | 261              |
// | 'c', '\n', '\x41'                                         | 259 (its code)   |
// | atoi atol abs labs fabs atof ceil floor fmod strlen       | 274-283          |
// | strcmp stricmp strncmp strnicmp                           | 284-287          |
// | && ||                                                     | 262, 263         |
// | < <= == != > >=                                           | 264-269          |
// | + - * / % & | ^ ~ ! ( ) , and any other character        | the character    |
//
// Function names are lower case only. A plain decimal of more than 9 digits is
// judged by value: above 4294967295 floating, above 2147483647 unsigned, else
// signed. A token over 100 characters ends the compile with -1000.
//
// Grammar, loosest first (C's precedences): `,`; `||`; `&&`; `|`; `^`; `&`;
// `==` `!=`; `<` `<=` `>` `>=`; `+` `-`; `*` `/` `%`; unary `-` `+` `!` `~`;
// literals, fields, `( )` and function calls. Operands of a binary operator
// are brought to one class (floating over unsigned over signed) by conversion
// nodes. Texts take part only in the text functions, `!`, `&&` and `||`.
// Nesting deeper than 64 levels (or a tree deeper than 256) is a syntax error.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "QN_TEKRA/isam/key_segment.h"

namespace isam {

// Value classes of nodes and stack cells.
enum ValueClass : std::int16_t {
    kValueSigned = 2,
    kValueUnsigned = 3,
    kValueFloat = 4,
    kValueText = 5,
};

// Results of compiling and evaluating. These are the expression evaluator's
// own codes; the ISAM layer reports a text that does not compile as its own
// error 597.
enum ExpressionError : int {
    kExprOk = 0,
    kExprStackFull = 6,     // a push onto 512 used cells
    kExprTooFewValues = 7,  // an operator found too few cells
    kExprBadNode = 8,       // missing node or opcode outside 1-84
    kExprDivideByZero = 9,  // result 0, the evaluation goes on
    kExprBadField = 10,     // field number, type or stored length beyond the record
    kExprNoRecord = 11,     // no record buffer
    kExprSyntax = -1,       // the text does not parse (no tree)
    kExprTokenTooLong = -1000,
};

// Scanner tokens above the single characters.
enum ExpressionToken : int {
    kTokEnd = 0,
    kTokIdentifier = 257,
    kTokString = 258,
    kTokSigned = 259,
    kTokUnsigned = 260,
    kTokFloat = 261,
    kTokAnd = 262,
    kTokOr = 263,
    kTokLess = 264,
    kTokLessEqual = 265,
    kTokEqual = 266,
    kTokNotEqual = 267,
    kTokGreater = 268,
    kTokGreaterEqual = 269,
    kTokAtoi = 274,
    kTokAtol = 275,
    kTokAbs = 276,
    kTokLabs = 277,
    kTokFabs = 278,
    kTokAtof = 279,
    kTokCeil = 280,
    kTokFloor = 281,
    kTokFmod = 282,
    kTokStrlen = 283,
    kTokStrcmp = 284,
    kTokStricmp = 285,
    kTokStrncmp = 286,
    kTokStrnicmp = 287,
};

// Field type codes of a record schema.
enum FieldTypeCode : std::uint8_t {
    kFieldBool = 8,
    kFieldInt8 = 16,
    kFieldUInt8 = 24,
    kFieldInt16 = 33,
    kFieldUInt16 = 41,
    kFieldInt32 = 51,
    kFieldLong32 = 67,
    kFieldUInt32 = 59,
    kFieldULong32 = 75,
    kFieldWord32 = 83,
    kFieldFloat32 = 91,
    kFieldFloat64 = 103,
    kFieldDelimitedText = 144,
    kFieldDelimitedText2 = 146,
    kFieldText8 = 152,
    kFieldText8b = 154,
    kFieldText16 = 160,
    kFieldText16b = 162,
    kFieldText32 = 168,
    kFieldText32b = 170,
};

struct SchemaField {
    std::string name;
    std::uint8_t type = 0;
};

// The layout of a record for expressions and typed key segments.
struct RecordSchema {
    std::vector<SchemaField> fields;
    std::uint8_t delimiter = 0;  // ends texts of types 144 and 146
    int packing = 8;             // largest alignment a field takes
    std::uint8_t padByte = ' ';  // pad byte of end-justified key segments

    // Field number of a name, -1 when the schema has none.
    int FindField(std::string_view name) const;
    // The field types and pad byte, as typed key segments take them.
    KeySchema KeyTypes() const;
};

// Expression opcodes (1-84). Families with a signed, an unsigned and a
// floating member list the signed one; the others follow it.
enum Opcode : std::int16_t {
    kOpField = 1,
    kOpSignedConst = 2,
    kOpUnsignedConst = 3,
    kOpFloatConst = 4,
    kOpText = 5,
    kOpSignedToFloat = 6,
    kOpSignedToUnsigned = 7,
    kOpUnsignedToFloat = 8,
    kOpUnsignedToSigned = 9,
    kOpFloatToSigned = 10,
    kOpFloatToUnsigned = 11,
    kOpSequence = 12,
    kOpStrnicmp = 13,
    kOpStrncmp = 14,
    kOpStricmp = 15,
    kOpStrcmp = 16,
    kOpStrlen = 17,
    kOpFmod = 18,
    kOpFloor = 19,
    kOpCeil = 20,
    kOpFabs = 21,
    kOpAbs = 22,
    kOpLabs = 23,
    kOpAtoi = 24,
    kOpAtol = 25,
    kOpAtof = 26,
    kOpNegate = 27,
    kOpNegateFloat = 28,
    kOpComplement = 29,
    kOpNot = 30,  // 30-32
    kOpNotText = 33,
    kOpAdd = 34,           // 34-36
    kOpSubtract = 37,      // 37-39
    kOpMultiply = 40,      // 40-42
    kOpDivide = 43,        // 43-45
    kOpRemainder = 46,     // 46-48
    kOpLess = 49,          // 49-51
    kOpLessEqual = 52,     // 52-54
    kOpEqual = 55,         // 55-57
    kOpNotEqual = 58,      // 58-60
    kOpGreater = 61,       // 61-63
    kOpGreaterEqual = 64,  // 64-66
    kOpBitAnd = 67,        // 67 signed, 68 unsigned
    kOpBitOr = 69,         // 69, 70
    kOpBitXor = 71,        // 71, 72
    kOpLogicalAnd = 73,    // 73-75, 76 texts
    kOpLogicalOr = 77,     // 77-79, 80 texts
    kOpTruth = 81,         // 81-83
    kOpTruthText = 84,
};
constexpr int kOpcodeCount = 84;

// One node of a compiled expression. Constants keep their value, fields their
// number, operators their operands (a three-operand text comparison its
// count in `third`).
struct ExprNode {
    std::int16_t opcode = 0;
    std::int16_t valueClass = 0;
    std::int32_t integer = 0;  // signed or unsigned bits; a field number
    double real = 0;
    std::string text;
    std::unique_ptr<ExprNode> left;
    std::unique_ptr<ExprNode> right;
    std::unique_ptr<ExprNode> third;
    int depth = 1;
};
using Expression = std::unique_ptr<ExprNode>;

// Compiles `text` against `schema`: 0 with the tree in `*out`, else
// kExprSyntax or kExprTokenTooLong with `*out` empty.
int CompileExpression(std::string_view text, const RecordSchema& schema, Expression* out);

// Frees a tree (children first).
void FreeExpression(Expression& tree);

// The result of one evaluation: the value left on the stack (0 on an error
// other than a zero divisor) and the first error met.
struct Evaluation {
    int error = kExprOk;
    std::int16_t valueClass = kValueSigned;
    std::int32_t integer = 0;
    double real = 0;
    // Non-zero: the condition holds.
    bool Holds() const { return valueClass == kValueFloat ? real != 0 : integer != 0; }
};

// Evaluates `tree` against `recordLength` bytes of `record`. A field whose
// place or stored length would pass the record's end is error 10.
Evaluation EvaluateExpression(const ExprNode* tree, const std::uint8_t* record, int recordLength,
                              const RecordSchema& schema);

}  // namespace isam
