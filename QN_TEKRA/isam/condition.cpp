// Conditional expressions: scanner, parser with its node builders, and the
// evaluator with its handler table (see condition.h for the language).
#include "QN_TEKRA/isam/condition.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "QN_TEKRA/isam/file_header.h"

namespace isam {
namespace {

// Compiles a condition text against a RecordSchema into a tree of ExprNode and evaluates that tree
// on one raw record. Scanner turns the text into tokens, and Parser climbs precedence and builds
// nodes through Attach, Convert and MakeBinary, which insert conversion nodes so every operator
// sees operands of one value class and pick each opcode as the first of its family plus the class
// index. Evaluator then walks the tree depth first, finding each node's handler by opcode in one
// table and pushing 8-byte cells onto a fixed stack; it reads fields straight from the record
// through LocateField on every visit. The constants below bound token length, unary nesting, tree
// depth, stack cells and the text copied for number parsing, and set the ranges that decide how a
// decimal literal is typed.
constexpr std::size_t kLongestToken = 100;
constexpr int kDeepestNesting = 64;
constexpr int kDeepestTree = 256;
constexpr int kStackCells = 512;
constexpr std::size_t kLongestNumberText = 127;
constexpr std::uint64_t kMostUnsigned = 4294967295ull;
constexpr std::uint64_t kMostSigned = 2147483647ull;
constexpr int kPlainDigitsByValue = 9;

// ---- schema -------------------------------------------------------------

bool IsText(int type) {
    // Relies on the text type codes forming one closed range; ClassOfType and LocateField both
    // depend on this test.
    return type >= kFieldDelimitedText && type <= kFieldText32b;
}

// The alignment a field type asks for (1: none).
int AlignmentOf(int type) {
    // The low-bit test runs first, so codes whose low three bits are 0, 2 or 4 are byte-aligned
    // whatever their size; LocateField further caps the result by the schema's packing.
    const int low = type & 7;
    if (low == 0 || low == 2 || low == 4) return 1;
    if (type == kFieldInt16 || type == kFieldUInt16) return 2;
    if (type == kFieldFloat64) return 8;
    return 4;
}

// Gives the value class a field node gets at compile time; every code not listed, including
// booleans, smaller signed integers and unknown codes, counts as signed unless it is text.
std::int16_t ClassOfType(int type) {
    switch (type) {
        case kFieldUInt8:
        case kFieldUInt16:
        case kFieldUInt32:
        case kFieldULong32:
        case kFieldWord32:
            return kValueUnsigned;
        case kFieldFloat32:
        case kFieldFloat64:
            return kValueFloat;
        default:
            return IsText(type) ? kValueText : kValueSigned;
    }
}

// Bytes of a fixed field; 0 for a text or an unknown type.
int FixedSize(int type) {
    switch (type) {
        case kFieldBool:
        case kFieldInt8:
        case kFieldUInt8:
            return 1;
        case kFieldInt16:
        case kFieldUInt16:
            return 2;
        case kFieldInt32:
        case kFieldLong32:
        case kFieldUInt32:
        case kFieldULong32:
        case kFieldWord32:
        case kFieldFloat32:
            return 4;
        case kFieldFloat64:
            return 8;
        // A zero from a non-text type is how LocateField recognises an unknown type and rejects
        // the field.
        default:
            return 0;
    }
}

// Where a field lies in one record: its offset and, for a text, the text's
// start and length.
struct FieldPlace {
    // Offset from the record's start; for a text it is where the length prefix or the first
    // character sits.
    std::size_t offset = 0;
    // Points into the caller's record, not a copy, so it is valid only while that record is.
    const std::uint8_t* text = nullptr;
    // Excludes the length prefix and, for delimited text, the delimiter byte.
    std::size_t textLength = 0;
};

// Walks the record to `field`. Every step is checked against the record's
// length: a place or stored length passing the end is error 10.
int LocateField(const RecordSchema& schema, const std::uint8_t* record, std::size_t length,
                int field, FieldPlace* place) {
    // Offsets are recomputed from field 0 on every call because a text's length decides where
    // every later field begins, so the cost grows with the field's index.
    if (field < 0 || field >= static_cast<int>(schema.fields.size())) return kExprBadField;
    std::size_t at = 0;
    for (int i = 0; i <= field; ++i) {
        const int type = schema.fields[i].type;
        // A field's alignment is its type's, capped by packing, with a packing of 0 or less
        // treated as 1: a type asking for 4 gets 2 under packing 2 and 4 under packing 8.
        const std::size_t align =
            static_cast<std::size_t>(std::min(AlignmentOf(type), std::max(schema.packing, 1)));
        // Rounds up to the alignment: at 5 with align 4 gives (5 + 3) / 4 * 4 = 8, while align 1
        // leaves it alone.
        at = (at + align - 1) / align * align;
        std::size_t size = static_cast<std::size_t>(FixedSize(type));
        const std::uint8_t* text = nullptr;
        std::size_t textLength = 0;
        if (IsText(type)) {
            std::size_t prefix = 0;
            if (type == kFieldDelimitedText || type == kFieldDelimitedText2) {
                // Checked first so that `length - at` below cannot wrap around.
                if (at > length) return kExprBadField;
                // Delimited text runs to the first delimiter byte in the rest of the record; the
                // delimiter counts in the field's size but not in its text.
                const void* end = std::memchr(record + at, schema.delimiter, length - at);
                if (!end) return kExprBadField;
                textLength =
                    static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - (record + at));
                size = textLength + 1;
            } else {
                // The prefix width comes from where the code sits in the text range: up to
                // kFieldText8b a 1-byte length, up to kFieldText16b 2 bytes, beyond that 4.
                prefix = type <= kFieldText8b ? 1 : type <= kFieldText16b ? 2 : 4;
                if (at + prefix > length) return kExprBadField;
                const std::uint8_t* p = record + at;
                textLength = prefix == 1 ? p[0] : prefix == 2 ? GetU16(p) : GetU32(p);
                // Compared against the bytes left after the prefix, which the check above keeps
                // from going negative; a stored length too long for the record is rejected.
                if (textLength > length - at - prefix) return kExprBadField;
                size = prefix + textLength;
            }
            text = record + at + prefix;
        } else if (size == 0) {
            return kExprBadField;  // unknown type
        }
        // Covers the fixed-size types, whose extent has not been checked yet; for texts it repeats
        // what the checks above already proved.
        if (at + size > length) return kExprBadField;
        if (i == field) {
            place->offset = at;
            place->text = text;
            place->textLength = textLength;
            return kExprOk;
        }
        // Steps past this field, delimiter or prefix included, before the next one is aligned.
        at += size;
    }
    return kExprBadField;
}

// ---- scanner --------------------------------------------------------------

struct Token {
    // Either a kTok code or, for a lone punctuation character, that character's unsigned value.
    int kind = kTokEnd;
    std::string text;  // identifier name or string literal bytes
    // Holds up to 64 bits as scanned; the parser keeps only the low 32.
    std::uint64_t integer = 0;
    double real = 0;
};

struct FunctionName {
    const char* name;
    int token;
};
// Each identifier is matched exactly and case-sensitively against these names, so a schema field
// with one of these names is scanned as the function and can never be named as a field.
constexpr FunctionName kFunctionNames[] = {
    {"atoi", kTokAtoi},       {"atol", kTokAtol},         {"abs", kTokAbs},
    {"labs", kTokLabs},       {"fabs", kTokFabs},         {"atof", kTokAtof},
    {"ceil", kTokCeil},       {"floor", kTokFloor},       {"fmod", kTokFmod},
    {"strlen", kTokStrlen},   {"strcmp", kTokStrcmp},     {"stricmp", kTokStricmp},
    {"strncmp", kTokStrncmp}, {"strnicmp", kTokStrnicmp},
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHex(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Only called after IsHex; setting bit 0x20 lower-cases a letter, so 'A' and 'a' both give 10.
int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}
bool IsIdentStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

class Scanner {
  public:
    explicit Scanner(std::string_view text) : text_(text) {}

    // The next token's kind (its values in `*token`), or kExprTokenTooLong.
    int Next(Token* token) {
        *token = Token{};
        // Blanks are skipped before the start is taken, so they never count toward a token's
        // length.
        SkipBlanks();
        if (pos_ >= text_.size()) return token->kind = kTokEnd;
        const std::size_t start = pos_;
        const int kind = Scan(token);
        // The limit is on source characters consumed, quotes and escape sequences included: a
        // string of 98 plain characters spans 100 and passes, one of 99 spans 101 and fails.
        if (pos_ - start > kLongestToken) return kExprTokenTooLong;
        return token->kind = kind;
    }

    // Counts only newlines skipped as blanks, starting at 1.
    int Line() const { return line_; }

  private:
    // Yields a NUL character past the end, which lets the lookahead checks below peek one or two
    // places ahead without a bounds test.
    char At(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }

    void SkipBlanks() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') ++line_;
            // NUL bytes count as blanks along with space, tab, CR and LF.
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\0') return;
            ++pos_;
        }
    }

    // Cases are tried in order: identifiers, numbers (including a leading-dot form such as .5),
    // quoted text, two-character operators and then single characters. Any other character comes
    // back as its own value, so a lone '=' becomes a token no rule accepts and the parse ends in a
    // syntax error.
    int Scan(Token* token) {
        const char c = text_[pos_];
        if (IsIdentStart(c)) return Identifier(token);
        if (IsDigit(c) || (c == '.' && IsDigit(At(pos_ + 1)))) return Number(token);
        if (c == '"') return String(token);
        if (c == '\'') return Character(token);
        const char d = At(pos_ + 1);
        struct Pair {
            char a, b;
            int token;
        };
        static constexpr Pair kPairs[] = {{'&', '&', kTokAnd},       {'|', '|', kTokOr},
                                          {'<', '=', kTokLessEqual}, {'=', '=', kTokEqual},
                                          {'!', '=', kTokNotEqual},  {'>', '=', kTokGreaterEqual}};
        for (const Pair& p : kPairs) {
            if (c == p.a && d == p.b) {
                pos_ += 2;
                return p.token;
            }
        }
        ++pos_;
        if (c == '<') return kTokLess;
        if (c == '>') return kTokGreater;
        return static_cast<unsigned char>(c);
    }

    // Letters, digits and underscores after a letter or underscore; a digit cannot start one
    // because Scan sends digits to Number first.
    int Identifier(Token* token) {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && (IsIdentStart(text_[pos_]) || IsDigit(text_[pos_]))) ++pos_;
        token->text.assign(text_.substr(start, pos_ - start));
        for (const FunctionName& f : kFunctionNames) {
            if (token->text == f.name) return f.token;
        }
        return kTokIdentifier;
    }

    int Number(Token* token) {
        const std::size_t start = pos_;
        // Hex needs at least one hex digit after 0x; otherwise the 0 is read as a decimal number
        // and the x starts an identifier.
        if (text_[pos_] == '0' && (At(pos_ + 1) == 'x' || At(pos_ + 1) == 'X') &&
            IsHex(At(pos_ + 2))) {
            pos_ += 2;
            std::uint32_t value = 0;  // the low 32 bits of the value
            while (pos_ < text_.size() && IsHex(text_[pos_])) {
                // Shifting keeps only the low 32 bits, so extra leading digits are lost:
                // 0x123456789 gives 0x23456789. Hex literals never become floating, and without a
                // u suffix even 0xFFFFFFFF is a signed token, which the parser stores as -1.
                value = (value << 4) | static_cast<std::uint32_t>(HexValue(text_[pos_]));
                ++pos_;
            }
            token->integer = value;
            if (At(pos_) == 'u' || At(pos_) == 'U') {
                ++pos_;
                return kTokUnsigned;
            }
            return kTokSigned;
        }
        while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
        // Counts every digit before any point, leading zeros included; this count, not only the
        // value, decides between signed and unsigned below.
        const std::size_t digits = pos_ - start;
        // Any point makes a floating literal, even with no digits after it (1. is 1.0). An
        // exponent is read only after a point, so 1e5 scans as the number 1 followed by the
        // identifier e5.
        if (At(pos_) == '.') {
            ++pos_;
            while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
            const char e = At(pos_);
            // An e without digits after it and its optional sign is left unread for the next
            // token.
            if (e == 'e' || e == 'E') {
                std::size_t at = pos_ + 1;
                if (At(at) == '+' || At(at) == '-') ++at;
                if (IsDigit(At(at))) {
                    pos_ = at;
                    while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
                }
            }
            token->real =
                std::strtod(std::string(text_.substr(start, pos_ - start)).c_str(), nullptr);
            return kTokFloat;
        }
        // Decimal integer: its value, saturated where it passes 64 bits.
        std::uint64_t value = 0;
        bool huge = false;
        for (std::size_t i = start; i < pos_; ++i) {
            const std::uint64_t digit = static_cast<std::uint64_t>(text_[i] - '0');
            // Flags a digit that would push the value past 2^64 - 1; value itself then wraps, but
            // such a literal has far more than nine digits and takes the floating branch below.
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) huge = true;
            value = value * 10 + digit;
        }
        const double real =
            std::strtod(std::string(text_.substr(start, pos_ - start)).c_str(), nullptr);
        const bool suffix = At(pos_) == 'u' || At(pos_) == 'U';
        if (suffix) ++pos_;
        // Outcomes by example: 2147483647 is signed, 3000000000 (ten digits, above 2147483647)
        // unsigned even without a suffix, 4294967296 floating, 7u unsigned and 4294967296u
        // floating.
        if (huge || value > kMostUnsigned) {
            if (suffix || digits > kPlainDigitsByValue) {
                token->real = real;
                return kTokFloat;
            }
        }
        token->integer = value;
        if (suffix) return kTokUnsigned;
        if (digits > kPlainDigitsByValue && value > kMostSigned) return kTokUnsigned;
        return kTokSigned;
    }

    // One character of a quoted text at `pos_`, escapes read; false at the
    // end of the text.
    bool QuotedChar(char* out) {
        if (pos_ >= text_.size()) return false;
        char c = text_[pos_++];
        if (c != '\\') {
            *out = c;
            return true;
        }
        if (pos_ >= text_.size()) return false;
        c = text_[pos_++];
        // Besides the letters below, a single 0 gives NUL (so \012 is NUL followed by 1 and 2) and
        // x takes one or two hex digits; a backslash before any other character yields that
        // character, which is how quotes and backslashes are written.
        switch (c) {
            case 'n':
                *out = '\n';
                break;
            case 't':
                *out = '\t';
                break;
            case 'r':
                *out = '\r';
                break;
            case 'a':
                *out = '\a';
                break;
            case 'b':
                *out = '\b';
                break;
            case 'f':
                *out = '\f';
                break;
            case 'v':
                *out = '\v';
                break;
            case '0':
                *out = '\0';
                break;
            case 'x': {
                int value = 0;
                int n = 0;
                while (n < 2 && pos_ < text_.size() && IsHex(text_[pos_])) {
                    value = value * 16 + HexValue(text_[pos_++]);
                    ++n;
                }
                // A \x with no hex digit after it ends the text scan here.
                if (n == 0) return false;
                *out = static_cast<char>(value);
                break;
            }
            default:
                *out = c;
                break;
        }
        return true;
    }

    // The early return leaves the text unfinished, but Next then reports the token as too long
    // since its span already passes the limit. Bytes are stored after escapes are read, so the
    // text may hold NUL bytes.
    int String(Token* token) {
        const std::size_t start = pos_++;
        while (pos_ < text_.size() && text_[pos_] != '"') {
            char c = 0;
            if (!QuotedChar(&c)) break;
            token->text.push_back(c);
            if (pos_ - start > kLongestToken) return kTokString;  // too long either way
        }
        if (At(pos_) != '"') {
            // Rewinds to just after the opening quote and returns the quote character itself,
            // which the parser rejects.
            pos_ = start + 1;
            return '"';  // unterminated: a syntax error
        }
        ++pos_;
        return kTokString;
    }

    // Exactly one character, escaped or not, between single quotes; '' or 'ab' yield the quote
    // character and a syntax error. The byte is sign-extended through signed char, so '\xff'
    // becomes the signed constant -1.
    int Character(Token* token) {
        const std::size_t start = pos_++;
        char c = 0;
        if (At(pos_) != '\'' && QuotedChar(&c) && At(pos_) == '\'') {
            ++pos_;
            token->integer =
                static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
            return kTokSigned;
        }
        pos_ = start + 1;
        return '\'';
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

// ---- node builders ----------------------------------------------------------

Expression NewNode(int opcode, std::int16_t valueClass) {
    // Leaves children, depth and payload at ExprNode's defaults; Attach and the callers fill them
    // in.
    auto node = std::make_unique<ExprNode>();
    node->opcode = static_cast<std::int16_t>(opcode);
    node->valueClass = valueClass;
    return node;
}

// Index of a class within a signed/unsigned/floating family.
int FamilyIndex(std::int16_t valueClass) {
    // Operator opcodes come in runs ordered signed, unsigned, floating, so adding this index to
    // the first opcode picks the variant; a text maps to 0 like signed.
    return valueClass == kValueUnsigned ? 1 : valueClass == kValueFloat ? 2 : 0;
}

// Ties children to a node and sets its depth; null when the tree grows too
// deep (the subtrees go with the node).
Expression Attach(Expression node, Expression left, Expression right = nullptr,
                  Expression third = nullptr) {
    // A node's depth is one more than its deepest child's, so the 256 limit bounds the whole tree
    // and with it the recursion of Evaluator::Run.
    int depth = 0;
    for (const Expression* child : {&left, &right, &third}) {
        if (*child) depth = std::max(depth, (*child)->depth);
    }
    node->left = std::move(left);
    node->right = std::move(right);
    node->third = std::move(third);
    node->depth = depth + 1;
    if (node->depth > kDeepestTree) return nullptr;
    return node;
}

// A conversion node bringing `node` to `to` (the node itself when it is
// already there); null for a text.
Expression Convert(Expression node, std::int16_t to) {
    // The opcode follows the source class and the target: signed goes to floating or else
    // unsigned, unsigned to floating or else signed, floating to signed or else unsigned. A text
    // source leaves the opcode at 0 and a text target is refused, both giving null.
    if (!node || node->valueClass == to) return node;
    const std::int16_t from = node->valueClass;
    int opcode = 0;
    if (from == kValueSigned) opcode = to == kValueFloat ? kOpSignedToFloat : kOpSignedToUnsigned;
    if (from == kValueUnsigned)
        opcode = to == kValueFloat ? kOpUnsignedToFloat : kOpUnsignedToSigned;
    if (from == kValueFloat) opcode = to == kValueSigned ? kOpFloatToSigned : kOpFloatToUnsigned;
    if (opcode == 0 || to == kValueText) return nullptr;
    return Attach(NewNode(opcode, to), std::move(node));
}

// Floating beats unsigned beats signed, as in C: -1 < 1u compares 4294967295 with 1 and gives 0.
std::int16_t CommonClass(std::int16_t a, std::int16_t b) {
    if (a == kValueFloat || b == kValueFloat) return kValueFloat;
    if (a == kValueUnsigned || b == kValueUnsigned) return kValueUnsigned;
    return kValueSigned;
}

// A text operand of a logical operator counts by its truth value.
Expression TruthOfText(Expression node) {
    // Wraps a text in a node giving a signed 0 or 1; numeric operands pass through untouched.
    if (!node || node->valueClass != kValueText) return node;
    return Attach(NewNode(kOpTruthText, kValueSigned), std::move(node));
}

enum class Family { Logical, Compare, Arithmetic, Remainder, Bitwise };

struct BinaryOperator {
    int token;
    // Higher binds tighter; ParseBinary parses the right operand at one above the operator's
    // level.
    int precedence;
    int opcode;  // first of its family
    Family family;
};

// Levels follow C from || (1) up to the multiplicative operators (9); && sits above ||, so a || b
// && c groups as a || (b && c).
constexpr BinaryOperator kBinaryOperators[] = {
    {kTokOr, 1, kOpLogicalOr, Family::Logical},
    {kTokAnd, 2, kOpLogicalAnd, Family::Logical},
    {'|', 3, kOpBitOr, Family::Bitwise},
    {'^', 4, kOpBitXor, Family::Bitwise},
    {'&', 5, kOpBitAnd, Family::Bitwise},
    {kTokEqual, 6, kOpEqual, Family::Compare},
    {kTokNotEqual, 6, kOpNotEqual, Family::Compare},
    {kTokLess, 7, kOpLess, Family::Compare},
    {kTokLessEqual, 7, kOpLessEqual, Family::Compare},
    {kTokGreater, 7, kOpGreater, Family::Compare},
    {kTokGreaterEqual, 7, kOpGreaterEqual, Family::Compare},
    {'+', 8, kOpAdd, Family::Arithmetic},
    {'-', 8, kOpSubtract, Family::Arithmetic},
    {'*', 9, kOpMultiply, Family::Arithmetic},
    {'/', 9, kOpDivide, Family::Arithmetic},
    {'%', 9, kOpRemainder, Family::Remainder},
};

// Null for any token that is not a binary operator, which ends an operand chain in ParseBinary.
const BinaryOperator* FindBinary(int token) {
    for (const BinaryOperator& op : kBinaryOperators) {
        if (op.token == token) return &op;
    }
    return nullptr;
}

Expression MakeBinary(const BinaryOperator& op, Expression a, Expression b) {
    // A null operand from an earlier failure makes the whole operation null.
    if (!a || !b) return nullptr;
    const bool textA = a->valueClass == kValueText;
    const bool textB = b->valueClass == kValueText;
    // Two texts use the text variant of && or ||, three places after the first opcode; a single
    // text operand is turned into its truth value and the pair continues as numbers.
    if (op.family == Family::Logical) {
        if (textA && textB) {
            return Attach(NewNode(op.opcode + 3, kValueSigned), std::move(a), std::move(b));
        }
        a = TruthOfText(std::move(a));
        b = TruthOfText(std::move(b));
        if (!a || !b) return nullptr;
    } else if (textA || textB) {
        return nullptr;
    }
    const std::int16_t common = CommonClass(a->valueClass, b->valueClass);
    // Bitwise operators refuse floating operands, even when only one side is floating.
    if (op.family == Family::Bitwise && common == kValueFloat) return nullptr;
    a = Convert(std::move(a), common);
    b = Convert(std::move(b), common);
    if (!a || !b) return nullptr;
    // Example: 1 + 2.5 has common class floating, so 1 is wrapped in a signed-to-floating node and
    // the opcode is kOpAdd + 2.
    const int opcode = op.opcode + FamilyIndex(common);
    // Comparisons and logical operators yield a signed 0 or 1 whatever their operand class.
    const bool truth = op.family == Family::Logical || op.family == Family::Compare;
    return Attach(NewNode(opcode, truth ? std::int16_t{kValueSigned} : common), std::move(a),
                  std::move(b));
}

// ---- parser ------------------------------------------------------------------

class Parser {
  public:
    Parser(std::string_view text, const RecordSchema& schema) : scanner_(text), schema_(schema) {}

    // Reads the first token, then requires the whole text to form one sequence: a null tree
    // without a recorded error, or tokens left over, become kExprSyntax. `*out` is written only on
    // success.
    int Parse(Expression* out) {
        Advance();
        Expression tree = ParseSequence();
        if (error_ == kExprOk && (!tree || token_.kind != kTokEnd)) error_ = kExprSyntax;
        if (error_ != kExprOk) return error_;
        *out = std::move(tree);
        return kExprOk;
    }

  private:
    // Once an error is set the current token is frozen; a too-long token turns into the end so
    // every loop unwinds.
    void Advance() {
        if (error_ != kExprOk) return;
        const int kind = scanner_.Next(&token_);
        if (kind == kExprTokenTooLong) {
            error_ = kExprTokenTooLong;
            token_.kind = kTokEnd;
        }
    }

    // Consumes the token only on a match, and never after an error.
    bool Accept(int kind) {
        if (error_ != kExprOk || token_.kind != kind) return false;
        Advance();
        return true;
    }

    // Bounds the recursion of nested operands.
    struct Nest {
        // Counts live ParseUnary frames; every parenthesis and prefix operator passes through one,
        // so ((((x or ----x nested deeper than 64 levels is refused.
        explicit Nest(Parser& p) : parser(p) { ++parser.depth_; }
        ~Nest() { --parser.depth_; }
        bool TooDeep() const { return parser.depth_ > kDeepestNesting; }
        Parser& parser;
    };

    // Comma binds loosest and groups left; the node takes the right operand's class, so a, b
    // yields b's value after a has been evaluated.
    Expression ParseSequence() {
        Expression left = ParseBinary(1);
        while (left && token_.kind == ',') {
            Advance();
            Expression right = ParseBinary(1);
            if (!right) return nullptr;
            const std::int16_t valueClass = right->valueClass;
            left = Attach(NewNode(kOpSequence, valueClass), std::move(left), std::move(right));
        }
        return left;
    }

    // Precedence climbing: the right operand is parsed one level higher, so operators of equal
    // level group left. For a - b - c: left is a, the first '-' (level 8) parses b at level 9 and
    // stops at the second '-', giving a - b, then the loop takes - c.
    Expression ParseBinary(int lowest) {
        Expression left = ParseUnary();
        for (;;) {
            if (!left || error_ != kExprOk) return nullptr;
            const BinaryOperator* op = FindBinary(token_.kind);
            if (!op || op->precedence < lowest) return left;
            Advance();
            Expression right = ParseBinary(op->precedence + 1);
            left = MakeBinary(*op, std::move(left), std::move(right));
        }
    }

    Expression ParseUnary() {
        Nest nest(*this);
        // Too deep, or after an error: null, which Parse turns into the recorded error or a syntax
        // error.
        if (nest.TooDeep() || error_ != kExprOk) return nullptr;
        const int kind = token_.kind;
        if (kind != '-' && kind != '+' && kind != '!' && kind != '~') return ParsePrimary();
        Advance();
        Expression operand = ParseUnary();
        if (!operand) return nullptr;
        const std::int16_t c = operand->valueClass;
        switch (kind) {
            case '+':
                // Unary plus adds no node and only refuses a text.
                return c == kValueText ? nullptr : std::move(operand);
            case '-':
                if (c == kValueText) return nullptr;
                // Integer negation shares one opcode for signed and unsigned and keeps the class;
                // floats get their own.
                return Attach(NewNode(c == kValueFloat ? kOpNegateFloat : kOpNegate, c),
                              std::move(operand));
            case '!':
                // ! always yields signed: the text form tests for a missing or empty text, and the
                // numeric forms pick their variant by family index.
                return Attach(
                    NewNode(c == kValueText ? kOpNotText : kOpNot + FamilyIndex(c), kValueSigned),
                    std::move(operand));
            default:  // '~'
                // ~ needs an integer operand.
                if (c == kValueText || c == kValueFloat) return nullptr;
                return Attach(NewNode(kOpComplement, c), std::move(operand));
        }
    }

    Expression ParsePrimary() {
        // Copied first because Advance overwrites token_.
        Token t = token_;
        switch (t.kind) {
            case kTokSigned:
            case kTokUnsigned: {
                Advance();
                const bool isSigned = t.kind == kTokSigned;
                Expression node = NewNode(isSigned ? kOpSignedConst : kOpUnsignedConst,
                                          isSigned ? kValueSigned : kValueUnsigned);
                // Only the low 32 bits are kept, as a bit pattern: 3000000000 is stored as a
                // negative int32 and read back unsigned by its handler.
                node->integer = static_cast<std::int32_t>(static_cast<std::uint32_t>(t.integer));
                return node;
            }
            case kTokFloat: {
                Advance();
                Expression node = NewNode(kOpFloatConst, kValueFloat);
                node->real = t.real;
                return node;
            }
            case kTokString: {
                Advance();
                Expression node = NewNode(kOpText, kValueText);
                node->text = std::move(t.text);
                return node;
            }
            case kTokIdentifier: {
                Advance();
                const int field = schema_.FindField(t.text);
                // An unknown field name gives null, which surfaces as a plain syntax error.
                if (field < 0) return nullptr;
                Expression node = NewNode(kOpField, ClassOfType(schema_.fields[field].type));
                // The node stores the field's index; the field is located in the record only at
                // evaluation.
                node->integer = field;
                return node;
            }
            case '(': {
                Advance();
                Expression inner = ParseSequence();
                if (!inner || !Accept(')')) return nullptr;
                // Parentheses add no node, only nesting depth.
                return inner;
            }
            default:
                // Function tokens form one contiguous range from kTokAtoi to kTokStrnicmp.
                if (t.kind >= kTokAtoi && t.kind <= kTokStrnicmp) return ParseCall(t.kind);
                return nullptr;
        }
    }

    Expression ParseCall(int function) {
        Advance();
        // A function name must be followed by '('.
        if (!Accept('(')) return nullptr;
        std::vector<Expression> args;
        if (token_.kind != ')') {
            do {
                // Arguments are parsed above the comma level, so commas separate arguments instead
                // of building a sequence.
                Expression arg = ParseBinary(1);
                if (!arg) return nullptr;
                args.push_back(std::move(arg));
            } while (Accept(','));
        }
        if (!Accept(')')) return nullptr;
        return MakeCall(function, std::move(args));
    }

    // Checks only the first n arguments; callers have already checked the count.
    static bool AllTexts(const std::vector<Expression>& args, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (args[i]->valueClass != kValueText) return false;
        }
        return true;
    }

    Expression MakeCall(int function, std::vector<Expression> args) {
        auto count = [&](std::size_t n) { return args.size() == n; };
        // Refuses a text argument and otherwise converts it to the class the function wants,
        // moving it out of the vector.
        auto numeric = [&](std::size_t i, std::int16_t to) {
            return args[i]->valueClass == kValueText ? nullptr : Convert(std::move(args[i]), to);
        };
        switch (function) {
            case kTokAtoi:
            case kTokAtol:
            case kTokAtof:
            case kTokStrlen: {
                // These four take exactly one text; strlen, atoi and atol give signed, atof
                // floating.
                if (!count(1) || !AllTexts(args, 1)) return nullptr;
                const int opcode = function == kTokAtoi   ? kOpAtoi
                                   : function == kTokAtol ? kOpAtol
                                   : function == kTokAtof ? kOpAtof
                                                          : kOpStrlen;
                return Attach(NewNode(opcode, opcode == kOpAtof ? kValueFloat : kValueSigned),
                              std::move(args[0]));
            }
            case kTokAbs:
            case kTokLabs: {
                // abs and labs take any number converted to signed first, so abs(2.7) truncates to
                // 2 at evaluation.
                if (!count(1)) return nullptr;
                Expression a = numeric(0, kValueSigned);
                if (!a) return nullptr;
                return Attach(NewNode(function == kTokAbs ? kOpAbs : kOpLabs, kValueSigned),
                              std::move(a));
            }
            case kTokFabs:
            case kTokCeil:
            case kTokFloor: {
                // An integer argument is converted to floating, so floor(3) yields 3.0.
                if (!count(1)) return nullptr;
                Expression a = numeric(0, kValueFloat);
                if (!a) return nullptr;
                const int opcode = function == kTokFabs   ? kOpFabs
                                   : function == kTokCeil ? kOpCeil
                                                          : kOpFloor;
                return Attach(NewNode(opcode, kValueFloat), std::move(a));
            }
            case kTokFmod: {
                if (!count(2)) return nullptr;
                Expression a = numeric(0, kValueFloat);
                Expression b = numeric(1, kValueFloat);
                if (!a || !b) return nullptr;
                return Attach(NewNode(kOpFmod, kValueFloat), std::move(a), std::move(b));
            }
            case kTokStrcmp:
            case kTokStricmp:
                if (!count(2) || !AllTexts(args, 2)) return nullptr;
                return Attach(
                    NewNode(function == kTokStrcmp ? kOpStrcmp : kOpStricmp, kValueSigned),
                    std::move(args[0]), std::move(args[1]));
            default: {  // strncmp, strnicmp
                // strncmp and strnicmp need two texts and a number; the count becomes a third
                // child converted to signed.
                if (!count(3) || !AllTexts(args, 2)) return nullptr;
                Expression n = numeric(2, kValueSigned);
                if (!n) return nullptr;
                return Attach(
                    NewNode(function == kTokStrncmp ? kOpStrncmp : kOpStrnicmp, kValueSigned),
                    std::move(args[0]), std::move(args[1]), std::move(n));
            }
        }
    }

    Scanner scanner_;
    const RecordSchema& schema_;
    Token token_;
    int error_ = kExprOk;
    int depth_ = 0;
};

// ---- evaluator ---------------------------------------------------------------

// One 8-byte cell of the value stack. A text takes two: its length below, its
// pointer on top.
union Cell {
    // Which member is valid depends on the value class of the node that pushed it; the handlers
    // read it back without checks.
    std::int32_t i;
    std::uint32_t u;
    double f;
    const std::uint8_t* p;
    std::uint64_t length;
};
static_assert(sizeof(Cell) == 8);

struct Text {
    const std::uint8_t* p = nullptr;
    std::size_t length = 0;
    // An empty text counts as missing, as does a null pointer; the truth, not and text && and ||
    // handlers use this.
    bool Missing() const { return p == nullptr || length == 0; }
};

class Evaluator;
using OpHandler = void (*)(Evaluator&, const ExprNode&);
// Entry opcode - 1 handles that opcode, for opcodes 1 to kOpcodeCount.
const std::array<OpHandler, kOpcodeCount>& Handlers();

class Evaluator {
  public:
    // A negative length is treated as 0, so every field lookup then fails.
    Evaluator(const std::uint8_t* record, int length, const RecordSchema& schema)
        : record_(record),
          length_(length < 0 ? 0 : static_cast<std::size_t>(length)),
          schema_(schema) {}

    // Runs a node; false once the evaluation has stopped.
    bool Run(const ExprNode* node) {
        // A null node or an opcode outside the table stops evaluation with kExprBadNode; the
        // result is also false when this node's own handler stopped it.
        if (stopped_) return false;
        if (!node || node->opcode < 1 || node->opcode > kOpcodeCount) {
            Fail(kExprBadNode);
            return false;
        }
        Handlers()[static_cast<std::size_t>(node->opcode - 1)](*this, *node);
        return !stopped_;
    }

    void Fail(int error) {
        // Only the first error is kept. A zero divisor is recorded but lets evaluation go on with
        // a 0 result, so a later stopping error does not replace it: in 1 / 0 + f on a record too
        // short for field f, the result reports division by zero.
        if (error_ == kExprOk) error_ = error;
        if (error != kExprDivideByZero) stopped_ = true;
    }

    bool Push(Cell cell) {
        // Overflow stops evaluation with kExprStackFull; each text value takes two of the cells.
        if (sp_ >= kStackCells) {
            Fail(kExprStackFull);
            return false;
        }
        cells_[sp_++] = cell;
        return true;
    }
    void PushSigned(std::int32_t v) { Push(Cell{.i = v}); }
    void PushUnsigned(std::uint32_t v) { Push(Cell{.u = v}); }
    void PushFloat(double v) { Push(Cell{.f = v}); }
    void PushText(Text t) {
        // The pointer goes on only if the length did, keeping a text's two cells together.
        if (Push(Cell{.length = t.length})) Push(Cell{.p = t.p});
    }

    // Pop and PopText do no checks of their own; Operands calls Need before the handlers pop.
    bool Need(int cells) {
        if (sp_ < cells) {
            Fail(kExprTooFewValues);
            return false;
        }
        return true;
    }
    Cell Pop() { return cells_[--sp_]; }
    // Pops in the reverse order of PushText: pointer first, then length.
    Text PopText() {
        Text t;
        t.p = Pop().p;
        t.length = static_cast<std::size_t>(Pop().length);
        return t;
    }
    int Used() const { return sp_; }

    // Public so the handler functions can read the record and schema, and EvaluateExpression the
    // error.
    const std::uint8_t* record_;
    std::size_t length_;
    const RecordSchema& schema_;
    int error_ = kExprOk;

  private:
    std::array<Cell, kStackCells> cells_{};
    int sp_ = 0;
    bool stopped_ = false;
};

// A text occupies a length cell and a pointer cell.
int CellsOf(std::int16_t valueClass) {
    return valueClass == kValueText ? 2 : 1;
}

// Evaluates the operands of `node` (left, then right, then third) and checks
// that their cells are there.
bool Operands(Evaluator& e, const ExprNode& node) {
    // Runs the children left, right, third, so their cells end up in that order with the last on
    // top; a node with no children at all is an error rather than a handler reading an empty
    // stack.
    int cells = 0;
    for (const ExprNode* child : {node.left.get(), node.right.get(), node.third.get()}) {
        if (!child) continue;
        if (!e.Run(child)) return false;
        cells += CellsOf(child->valueClass);
    }
    if (cells == 0) {
        e.Fail(kExprTooFewValues);
        return false;
    }
    return e.Need(cells);
}

void FieldValue(Evaluator& e, const ExprNode& node) {
    // A tree with field references evaluated without a record stops with kExprNoRecord.
    if (!e.record_) return e.Fail(kExprNoRecord);
    FieldPlace place;
    const int rc = LocateField(e.schema_, e.record_, e.length_, node.integer, &place);
    if (rc != kExprOk) return e.Fail(rc);
    const std::uint8_t* p = e.record_ + place.offset;
    // Booleans become 0 or 1, narrow integers are sign- or zero-extended by their class, and a
    // 32-bit float is widened to double; memcpy reads the floats because the offset may not suit
    // their alignment. An Int16 whose stored bits are 0xFFFF pushes -1, a UInt16 with the same
    // bits 65535.
    switch (e.schema_.fields[static_cast<std::size_t>(node.integer)].type) {
        case kFieldBool:
            return e.PushSigned(p[0] != 0 ? 1 : 0);
        case kFieldInt8:
            return e.PushSigned(static_cast<std::int8_t>(p[0]));
        case kFieldUInt8:
            return e.PushUnsigned(p[0]);
        case kFieldInt16:
            return e.PushSigned(static_cast<std::int16_t>(GetU16(p)));
        case kFieldUInt16:
            return e.PushUnsigned(GetU16(p));
        case kFieldInt32:
        case kFieldLong32:
            return e.PushSigned(static_cast<std::int32_t>(GetU32(p)));
        case kFieldUInt32:
        case kFieldULong32:
        case kFieldWord32:
            return e.PushUnsigned(GetU32(p));
        case kFieldFloat32: {
            float f;
            std::memcpy(&f, p, sizeof f);
            return e.PushFloat(f);
        }
        case kFieldFloat64: {
            double d;
            std::memcpy(&d, p, sizeof d);
            return e.PushFloat(d);
        }
        default:
            // Every text type lands here, pushing a view into the record itself.
            return e.PushText(Text{place.text, place.textLength});
    }
}

// Conversions with defined results where C leaves them open: NaN gives 0,
// values beyond the target saturate.
std::int32_t FloatToSigned(double f) {
    if (std::isnan(f)) return 0;
    // Examples: 3e9 gives 2147483647, and -7.9 truncates toward zero to -7.
    if (f >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (f <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(f);
}
std::uint32_t FloatToUnsigned(double f) {
    // Negative values above -2147483648 pass through int32 and wrap: -1.5 gives -1 and so
    // 4294967295, -0.5 gives 0; 5e9 saturates at 4294967295.
    if (std::isnan(f) || f <= -2147483648.0) return 0;
    if (f < 0) return static_cast<std::uint32_t>(static_cast<std::int32_t>(f));
    if (f >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(f);
}

// Copy of a text for the number parsers (texts of 127 or more give none).
bool NumberText(const Text& t, char (&out)[kLongestNumberText + 1]) {
    std::size_t n = 0;
    // The copy stops at the first NUL byte as well as at the stored length; the terminator written
    // below is what strtod and DecimalOf need.
    if (t.p) {
        while (n < t.length && t.p[n] != 0) ++n;
    }
    if (n >= kLongestNumberText) return false;
    if (n) std::memcpy(out, t.p, n);
    out[n] = '\0';
    return true;
}

// Decimal text to a 32-bit integer, wrapping like the machine word.
std::int32_t DecimalOf(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v') ++s;
    // Skips leading whitespace, takes one sign, then reads digits until the first non-digit,
    // accumulating modulo 2^32: 4294967297 gives 1, -2147483648 gives the most negative value, and
    // a text with no digits gives 0.
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    std::uint32_t value = 0;
    while (IsDigit(*s)) value = value * 10u + static_cast<std::uint32_t>(*s++ - '0');
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

// Length up to the first NUL or the stored length, whichever comes first; strlen uses it, so a
// field holding ab, NUL, cd measures 2.
std::size_t TextLength(const Text& t) {
    std::size_t n = 0;
    if (t.p) {
        while (n < t.length && t.p[n] != 0) ++n;
    }
    return n;
}

// Folds only ASCII a to z to upper case, then subtracts the bytes as signed chars, so bytes from
// 0x80 up sort below ASCII: 0xE9 against 'a' gives -23 - 97 = -120.
int CompareChar(std::uint8_t a, std::uint8_t b, bool fold) {
    if (fold) {
        if (a >= 'a' && a <= 'z') a = static_cast<std::uint8_t>(a - 32);
        if (b >= 'a' && b <= 'z') b = static_cast<std::uint8_t>(b - 32);
    }
    return static_cast<signed char>(a) - static_cast<signed char>(b);
}

// Whole texts: missing first, then the shorter first, then by characters.
int CompareTexts(const Text& a, const Text& b, bool fold) {
    // A null pointer sorts before a present text and two null pointers are equal. Unlike C strcmp,
    // length decides before content: "b" sorts before "aa". Bytes past a NUL take part, and an
    // empty text with a pointer sorts as the shortest text rather than as missing.
    if (!a.p || !b.p) return (a.p ? 1 : 0) - (b.p ? 1 : 0);
    if (a.length != b.length) return a.length < b.length ? -1 : 1;
    for (std::size_t i = 0; i < a.length; ++i) {
        const int d = CompareChar(a.p[i], b.p[i], fold);
        if (d != 0) return d;
    }
    return 0;
}

// At most n characters, stopping equal at the end of either text.
int CompareTextsUpTo(const Text& a, const Text& b, std::int32_t n, bool fold) {
    if (!a.p || !b.p) return (a.p ? 1 : 0) - (b.p ? 1 : 0);
    // A count of 0 or less compares nothing and gives 0; the loop also stops at the shorter text,
    // so comparing abc with ab for 3 characters gives 0.
    const std::size_t limit = n > 0 ? static_cast<std::size_t>(n) : 0;
    for (std::size_t i = 0; i < limit && i < a.length && i < b.length; ++i) {
        const int d = CompareChar(a.p[i], b.p[i], fold);
        if (d != 0) return d;
    }
    return 0;
}

// Binary integer operations on 32-bit words: wrapping, with defined answers
// for a zero divisor (0 and error 9) and for the most negative value divided
// by -1 (the quotient wraps, the remainder is 0).
template <typename Op>
void SignedBinary(Evaluator& e, const ExprNode& node, Op op) {
    // The right operand is on top, so it is popped first. Signed operations return an int32; the
    // unsigned and floating ones return a whole Cell so that comparisons can put their 0 or 1 in
    // the signed member.
    if (!Operands(e, node)) return;
    const std::int32_t b = e.Pop().i;
    const std::int32_t a = e.Pop().i;
    e.PushSigned(op(e, a, b));
}
template <typename Op>
void UnsignedBinary(Evaluator& e, const ExprNode& node, Op op) {
    if (!Operands(e, node)) return;
    const std::uint32_t b = e.Pop().u;
    const std::uint32_t a = e.Pop().u;
    e.Push(op(e, a, b));
}
template <typename Op>
void FloatBinary(Evaluator& e, const ExprNode& node, Op op) {
    if (!Operands(e, node)) return;
    const double b = e.Pop().f;
    const double a = e.Pop().f;
    e.Push(op(e, a, b));
}

// Bit reinterpretation lets signed arithmetic run in unsigned, where overflow wraps: 2147483647 +
// 1 gives -2147483648.
std::int32_t Wrap(std::uint32_t v) {
    return static_cast<std::int32_t>(v);
}
std::uint32_t Bits(std::int32_t v) {
    return static_cast<std::uint32_t>(v);
}

// Signed, unsigned and floating members of one family, in table order.
#define ARITH(op)                                                                                \
    [](Evaluator& e, const ExprNode& n) {                                                        \
        SignedBinary(e, n, [](Evaluator&, std::int32_t a, std::int32_t b) {                      \
            return Wrap(Bits(a) op Bits(b));                                                     \
        });                                                                                      \
    },                                                                                           \
        [](Evaluator& e, const ExprNode& n) {                                                    \
            UnsignedBinary(e, n, [](Evaluator&, std::uint32_t a, std::uint32_t b) {              \
                return Cell{.u = a op b};                                                        \
            });                                                                                  \
        },                                                                                       \
        [](Evaluator& e, const ExprNode& n) {                                                    \
            FloatBinary(e, n, [](Evaluator&, double a, double b) { return Cell{.f = a op b}; }); \
        }

// Each expands to three handlers, signed, unsigned and floating, all leaving a signed 0 or 1. It
// also serves && and ||, which therefore evaluate both operands: 0 && 1 / 0 still divides and
// reports division by zero.
#define COMPARE(op)                                                                                \
    [](Evaluator& e, const ExprNode& n) {                                                          \
        SignedBinary(e, n,                                                                         \
                     [](Evaluator&, std::int32_t a, std::int32_t b) { return (a op b) ? 1 : 0; }); \
    },                                                                                             \
        [](Evaluator& e, const ExprNode& n) {                                                      \
            UnsignedBinary(e, n, [](Evaluator&, std::uint32_t a, std::uint32_t b) {                \
                return Cell{.i = (a op b) ? 1 : 0};                                                \
            });                                                                                    \
        },                                                                                         \
        [](Evaluator& e, const ExprNode& n) {                                                      \
            FloatBinary(                                                                           \
                e, n, [](Evaluator&, double a, double b) { return Cell{.i = (a op b) ? 1 : 0}; }); \
        }

template <typename Op>
void Unary(Evaluator& e, const ExprNode& node, Op op) {
    // Hands the raw cell to `op`, which picks the member to read and the one to write.
    if (!Operands(e, node)) return;
    const Cell a = e.Pop();
    e.Push(op(e, a));
}

template <typename Op>
void TextUnary(Evaluator& e, const ExprNode& node, Op op) {
    if (!Operands(e, node)) return;
    // Pops both cells of the text and pushes whatever cell `op` builds.
    const Text a = e.PopText();
    e.Push(op(a));
}

template <typename Op>
void TextBinary(Evaluator& e, const ExprNode& node, Op op) {
    if (!Operands(e, node)) return;
    std::int32_t n = 0;
    // A third operand, the strncmp count, is on top and comes off before the two texts.
    if (node.third) n = e.Pop().i;
    const Text b = e.PopText();
    const Text a = e.PopText();
    e.PushSigned(op(a, b, n));
}

const std::array<OpHandler, kOpcodeCount>& Handlers() {
    // Entries must stay in opcode order, entry i serving opcode i + 1; inserting one shifts every
    // later opcode. The table is built once, on first use.
    static const std::array<OpHandler, kOpcodeCount> table = {
        // 1 field, 2-5 constants
        FieldValue,
        [](Evaluator& e, const ExprNode& n) { e.PushSigned(n.integer); },
        [](Evaluator& e, const ExprNode& n) { e.PushUnsigned(Bits(n.integer)); },
        [](Evaluator& e, const ExprNode& n) { e.PushFloat(n.real); },
        [](Evaluator& e, const ExprNode& n) {
            // The constant's text points at the node's own string, so nothing is copied and the
            // tree must outlive the evaluation.
            e.PushText(Text{reinterpret_cast<const std::uint8_t*>(n.text.data()), n.text.size()});
        },
        // 6-11 conversions
        [](Evaluator& e, const ExprNode& n) {
            Unary(e, n, [](Evaluator&, Cell a) { return Cell{.f = static_cast<double>(a.i)}; });
        },
        [](Evaluator& e, const ExprNode& n) {
            Unary(e, n, [](Evaluator&, Cell a) { return Cell{.u = Bits(a.i)}; });
        },
        [](Evaluator& e, const ExprNode& n) {
            Unary(e, n, [](Evaluator&, Cell a) { return Cell{.f = static_cast<double>(a.u)}; });
        },
        [](Evaluator& e, const ExprNode& n) {
            Unary(e, n, [](Evaluator&, Cell a) { return Cell{.i = Wrap(a.u)}; });
        },
        [](Evaluator& e, const ExprNode& n) {
            Unary(e, n, [](Evaluator&, Cell a) { return Cell{.i = FloatToSigned(a.f)}; });
        },
        [](Evaluator& e, const ExprNode& n) {
            Unary(e, n, [](Evaluator&, Cell a) { return Cell{.u = FloatToUnsigned(a.f)}; });
        },
        // 12 both operands in turn: the right one's value stays
        [](Evaluator& e, const ExprNode& n) {
            if (!e.Run(n.left.get())) return;
            // Drops the one or two cells of the left value so only the right one stays; if the
            // left run stopped, nothing is popped.
            for (int i = 0; i < CellsOf(n.left->valueClass); ++i) e.Pop();
            e.Run(n.right.get());
        },
        // 13-16 text comparisons
        [](Evaluator& e, const ExprNode& n) {
            // 13 to 16 are the case-folding and exact forms of the counted compare, then of the
            // whole-text compare; each pushes the comparison's difference, not just its sign.
            TextBinary(e, n, [](const Text& a, const Text& b, std::int32_t k) {
                return CompareTextsUpTo(a, b, k, true);
            });
        },
        [](Evaluator& e, const ExprNode& n) {
            TextBinary(e, n, [](const Text& a, const Text& b, std::int32_t k) {
                return CompareTextsUpTo(a, b, k, false);
            });
        },
        [](Evaluator& e, const ExprNode& n) {
            TextBinary(e, n, [](const Text& a, const Text& b, std::int32_t) {
                return CompareTexts(a, b, true);
            });
        },
        [](Evaluator& e, const ExprNode& n) {
            TextBinary(e, n, [](const Text& a, const Text& b, std::int32_t) {
                return CompareTexts(a, b, false);
            });
        },
        // 17 strlen
        [](Evaluator& e, const ExprNode& n) {
            TextUnary(e, n, [](const Text& a) {
                return Cell{.i = static_cast<std::int32_t>(TextLength(a))};
            });
        },
        // 18 fmod
        [](Evaluator& e, const ExprNode& n) {
            // fmod by zero records the error and yields 0, and evaluation continues.
            FloatBinary(e, n, [](Evaluator& ev, double a, double b) {
                if (b == 0) {
                    ev.Fail(kExprDivideByZero);
                    return Cell{.f = 0};
                }
                return Cell{.f = std::fmod(a, b)};
            });
        },
        // 19 floor, 20 ceil, 21 fabs
        [](Evaluator& e, const ExprNode& n) {
            Unary(e, n, [](Evaluator&, Cell a) { return Cell{.f = std::floor(a.f)}; });
        },
        [](Evaluator& e, const ExprNode& n) {
            Unary(e, n, [](Evaluator&, Cell a) { return Cell{.f = std::ceil(a.f)}; });
        },
        [](Evaluator& e, const ExprNode& n) {
            Unary(e, n, [](Evaluator&, Cell a) { return Cell{.f = std::fabs(a.f)}; });
        },
        // 22, 23 abs, labs (the most negative value wraps to itself)
        [](Evaluator& e, const ExprNode& n) {
            Unary(e, n, [](Evaluator&, Cell a) {
                return Cell{.i = a.i < 0 ? Wrap(0u - Bits(a.i)) : a.i};
            });
        },
        [](Evaluator& e, const ExprNode& n) {
            Unary(e, n, [](Evaluator&, Cell a) {
                // labs is handled exactly like abs.
                return Cell{.i = a.i < 0 ? Wrap(0u - Bits(a.i)) : a.i};
            });
        },
        // 24, 25 atoi, atol; 26 atof
        [](Evaluator& e, const ExprNode& n) {
            TextUnary(e, n, [](const Text& a) {
                char s[kLongestNumberText + 1];
                // atoi and atol behave alike: the text goes through DecimalOf, and a text of 127
                // or more characters before its first NUL gives 0.
                return Cell{.i = NumberText(a, s) ? DecimalOf(s) : 0};
            });
        },
        [](Evaluator& e, const ExprNode& n) {
            TextUnary(e, n, [](const Text& a) {
                char s[kLongestNumberText + 1];
                return Cell{.i = NumberText(a, s) ? DecimalOf(s) : 0};
            });
        },
        [](Evaluator& e, const ExprNode& n) {
            TextUnary(e, n, [](const Text& a) {
                char s[kLongestNumberText + 1];
                // strtod runs on the NUL-terminated copy; a text too long to copy gives 0.0.
                return Cell{.f = NumberText(a, s) ? std::strtod(s, nullptr) : 0.0};
            });
        },
        // 27 integer negation (wrapping), 28 floating negation, 29 complement
        [](Evaluator& e, const ExprNode& n) {
            // Done on the unsigned member for both classes: 5 gives -5 as signed, 1u gives
            // 4294967295, and -2147483648 stays itself.
            Unary(e, n, [](Evaluator&, Cell a) { return Cell{.u = 0u - a.u}; });
        },
        [](Evaluator& e, const ExprNode& n) {
            Unary(e, n, [](Evaluator&, Cell a) { return Cell{.f = -a.f}; });
        },
        [](Evaluator& e, const ExprNode& n) {
            Unary(e, n, [](Evaluator&, Cell a) { return Cell{.u = ~a.u}; });
        },
        // 30-32 logical not, 33 not of a text
        [](Evaluator& e, const ExprNode& n) {
            // 30 to 32 test the member of the operand's class; 33 is true for a missing or empty
            // text.
            Unary(e, n, [](Evaluator&, Cell a) { return Cell{.i = a.i == 0 ? 1 : 0}; });
        },
        [](Evaluator& e, const ExprNode& n) {
            Unary(e, n, [](Evaluator&, Cell a) { return Cell{.i = a.u == 0 ? 1 : 0}; });
        },
        [](Evaluator& e, const ExprNode& n) {
            Unary(e, n, [](Evaluator&, Cell a) { return Cell{.i = a.f == 0 ? 1 : 0}; });
        },
        [](Evaluator& e, const ExprNode& n) {
            TextUnary(e, n, [](const Text& a) { return Cell{.i = a.Missing() ? 1 : 0}; });
        },
        // 34-42 addition, subtraction, multiplication (wrapping integers)
        ARITH(+),
        ARITH(-),
        ARITH(*),
        // 43-45 division
        [](Evaluator& e, const ExprNode& n) {
            // -1 is taken apart because dividing the most negative value by -1 overflows in C++;
            // negating instead wraps it to itself. Otherwise division truncates toward zero: -7 /
            // 2 gives -3.
            SignedBinary(e, n, [](Evaluator& ev, std::int32_t a, std::int32_t b) {
                if (b == 0) {
                    ev.Fail(kExprDivideByZero);
                    return 0;
                }
                if (b == -1) return Wrap(0u - Bits(a));
                return a / b;
            });
        },
        [](Evaluator& e, const ExprNode& n) {
            // Division by zero yields 0 with the error recorded, and evaluation continues.
            UnsignedBinary(e, n, [](Evaluator& ev, std::uint32_t a, std::uint32_t b) {
                if (b == 0) {
                    ev.Fail(kExprDivideByZero);
                    return Cell{.u = 0};
                }
                return Cell{.u = a / b};
            });
        },
        [](Evaluator& e, const ExprNode& n) {
            FloatBinary(e, n, [](Evaluator& ev, double a, double b) {
                if (b == 0) {
                    ev.Fail(kExprDivideByZero);
                    return Cell{.f = 0};
                }
                return Cell{.f = a / b};
            });
        },
        // 46-48 remainder
        [](Evaluator& e, const ExprNode& n) {
            // The remainder takes the dividend's sign, -7 % 2 giving -1; any remainder by -1 is 0.
            SignedBinary(e, n, [](Evaluator& ev, std::int32_t a, std::int32_t b) {
                if (b == 0) {
                    ev.Fail(kExprDivideByZero);
                    return 0;
                }
                if (b == -1) return 0;
                return a % b;
            });
        },
        [](Evaluator& e, const ExprNode& n) {
            UnsignedBinary(e, n, [](Evaluator& ev, std::uint32_t a, std::uint32_t b) {
                if (b == 0) {
                    ev.Fail(kExprDivideByZero);
                    return Cell{.u = 0};
                }
                return Cell{.u = a % b};
            });
        },
        [](Evaluator& e, const ExprNode& n) {
            // The floating remainder is fmod, as for opcode 18, with the same zero-divisor rule.
            FloatBinary(e, n, [](Evaluator& ev, double a, double b) {
                if (b == 0) {
                    ev.Fail(kExprDivideByZero);
                    return Cell{.f = 0};
                }
                return Cell{.f = std::fmod(a, b)};
            });
        },
        // 49-66 comparisons
        COMPARE(<),
        COMPARE(<=),
        COMPARE(==),
        COMPARE(!=),
        COMPARE(>),
        COMPARE(>=),
        // 67-72 bitwise and, or, exclusive or (signed, unsigned)
        [](Evaluator& e, const ExprNode& n) {
            // The bitwise operations act on the bit pattern directly, so they need no wrapping
            // helpers.
            SignedBinary(e, n, [](Evaluator&, std::int32_t a, std::int32_t b) { return a & b; });
        },
        [](Evaluator& e, const ExprNode& n) {
            UnsignedBinary(e, n, [](Evaluator&, std::uint32_t a, std::uint32_t b) {
                return Cell{.u = a & b};
            });
        },
        [](Evaluator& e, const ExprNode& n) {
            SignedBinary(e, n, [](Evaluator&, std::int32_t a, std::int32_t b) { return a | b; });
        },
        [](Evaluator& e, const ExprNode& n) {
            UnsignedBinary(e, n, [](Evaluator&, std::uint32_t a, std::uint32_t b) {
                return Cell{.u = a | b};
            });
        },
        [](Evaluator& e, const ExprNode& n) {
            SignedBinary(e, n, [](Evaluator&, std::int32_t a, std::int32_t b) { return a ^ b; });
        },
        [](Evaluator& e, const ExprNode& n) {
            UnsignedBinary(e, n, [](Evaluator&, std::uint32_t a, std::uint32_t b) {
                return Cell{.u = a ^ b};
            });
        },
        // 73-76 logical and, 77-80 logical or
        COMPARE(&&),
        [](Evaluator& e, const ExprNode& n) {
            // Text && and ||: a text counts as true when it is present and non-empty, and both
            // texts are evaluated first.
            TextBinary(e, n, [](const Text& a, const Text& b, std::int32_t) {
                return !a.Missing() && !b.Missing() ? 1 : 0;
            });
        },
        COMPARE(||),
        [](Evaluator& e, const ExprNode& n) {
            TextBinary(e, n, [](const Text& a, const Text& b, std::int32_t) {
                return !a.Missing() || !b.Missing() ? 1 : 0;
            });
        },
        // 81-83 truth values, 84 truth of a text
        [](Evaluator& e, const ExprNode& n) {
            // 81 to 84 reduce a value to a signed 0 or 1 by testing the member of its class, or a
            // text's presence.
            Unary(e, n, [](Evaluator&, Cell a) { return Cell{.i = a.i != 0 ? 1 : 0}; });
        },
        [](Evaluator& e, const ExprNode& n) {
            Unary(e, n, [](Evaluator&, Cell a) { return Cell{.i = a.u != 0 ? 1 : 0}; });
        },
        [](Evaluator& e, const ExprNode& n) {
            Unary(e, n, [](Evaluator&, Cell a) { return Cell{.i = a.f != 0 ? 1 : 0}; });
        },
        [](Evaluator& e, const ExprNode& n) {
            TextUnary(e, n, [](const Text& a) { return Cell{.i = a.Missing() ? 0 : 1}; });
        },
    };
    return table;
}

#undef ARITH
#undef COMPARE

}  // namespace

// The first exact, case-sensitive match wins, so a duplicate name always refers to its first
// field; -1 when none matches.
int RecordSchema::FindField(std::string_view name) const {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

// Copies the pad byte and the field types in schema order.
KeySchema RecordSchema::KeyTypes() const {
    KeySchema keys;
    keys.padByte = padByte;
    for (const SchemaField& f : fields) keys.fieldTypes.push_back(f.type);
    return keys;
}

int CompileExpression(std::string_view text, const RecordSchema& schema, Expression* out) {
    // Cleared first so that any failure leaves `*out` empty.
    out->reset();
    try {
        Parser parser(text, schema);
        return parser.Parse(out);
    } catch (const std::bad_alloc&) {
        out->reset();  // the subtrees built so far went with the parser
        return kExprSyntax;
    }
}

void FreeExpression(Expression& tree) {
    tree.reset();
}

Evaluation EvaluateExpression(const ExprNode* tree, const std::uint8_t* record, int recordLength,
                              const RecordSchema& schema) {
    Evaluation result;
    Evaluator e(record, recordLength, schema);
    // A null tree fails in Run with kExprBadNode.
    const bool ran = e.Run(tree);
    result.error = e.error_;
    // On a stopping error only the error is filled in; a division by zero does not stop, so it
    // comes back with a value (1 / 0 gives integer 0 and kExprDivideByZero).
    if (!ran) return result;
    result.valueClass = tree->valueClass;
    // Checks that the root's cells are really on the stack before popping them.
    if (!e.Need(CellsOf(tree->valueClass))) {
        result.error = e.error_;
        return result;
    }
    switch (tree->valueClass) {
        case kValueFloat:
            result.real = e.Pop().f;
            break;
        case kValueText:
            // A text result comes back only as a truth value: 1 when present and non-empty, else
            // 0.
            result.integer = e.PopText().Missing() ? 0 : 1;
            break;
        default:
            // Signed and unsigned results both come back in `integer`, so an unsigned 4294967295
            // reads as -1.
            result.integer = e.Pop().i;
            break;
    }
    return result;
}

}  // namespace isam
