// CCompute::evaluate: tokenizes an expression once, then reduces it in six precedence passes.
#include "script/compute.h"

#include "base/number.h"
#include "script/script_parser.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velmora {
namespace {

// OP_NONE marks a token that is an operand rather than an operator.
enum OPERATOR : uint8_t {
    OP_NONE,
    OP_MUL,
    OP_DIV,
    OP_MOD,
    OP_ADD,
    OP_SUB,
    OP_LT,
    OP_GT,
    OP_LE,
    OP_GE,
    OP_EQ,
    OP_NE,
    OP_AND,
    OP_OR
};

// The pass number used by reduce: lower passes bind tighter, so in 1+2*3 the multiply is done in
// pass 1 before the add in pass 2; 0 matches no pass.
int passOf(OPERATOR op)
{
    switch (op) {
    case OP_MUL:
    case OP_DIV:
    case OP_MOD:
        return 1;
    case OP_ADD:
    case OP_SUB:
        return 2;
    case OP_LT:
    case OP_GT:
    case OP_LE:
    case OP_GE:
        return 3;
    case OP_EQ:
    case OP_NE:
        return 4;
    case OP_AND:
        return 5;
    case OP_OR:
        return 6;
    default:
        return 0;
    }
}

// The operator at the start of text and its length; a lone '=', '!', '&' or '|' is none,
// so those bytes belong to names (f.a=1 is one name).
OPERATOR matchOperator(std::string_view text, std::size_t& length)
{
    // Two-byte operators are tried first, so that "<=" is not read as "<" followed by a name that
    // starts with "=".
    length = 2;
    if (text.size() >= 2) {
        const char a = text[0], b = text[1];
        if (a == '<' && b == '=')
            return OP_LE;
        if (a == '>' && b == '=')
            return OP_GE;
        if (a == '=' && b == '=')
            return OP_EQ;
        if (a == '!' && b == '=')
            return OP_NE;
        if (a == '&' && b == '&')
            return OP_AND;
        if (a == '|' && b == '|')
            return OP_OR;
    }
    length = 1;
    // An empty text gives '\0', which falls to the default and yields OP_NONE with length 0.
    switch (text.empty() ? '\0' : text[0]) {
    case '*':
        return OP_MUL;
    case '/':
        return OP_DIV;
    case '%':
        return OP_MOD;
    case '+':
        return OP_ADD;
    case '-':
        return OP_SUB;
    case '<':
        return OP_LT;
    case '>':
        return OP_GT;
    default:
        length = 0;
        return OP_NONE;
    }
}

bool isSeparator(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}
bool isDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}
bool isHexDigit(char ch)
{
    return isDigit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

struct Token {
    OPERATOR op = OP_NONE; // OP_NONE: an operand
    // ref lets a variable be read without copying its value; reduce clears ref when the token is
    // overwritten by a computed result.
    const CVariant* ref = nullptr; // a variable's own value (never changed here)
    CVariant value; // a literal or a computed temporary

    const CVariant& operand() const { return ref ? *ref : value; }
};

// Wrapping 32-bit arithmetic: computed in unsigned so that overflow is defined, and
// INT32_MIN / -1 (which traps on x86) gives INT32_MIN with remainder 0.
int32_t wrap(uint32_t value)
{
    return static_cast<int32_t>(value);
}

// A zero divisor returns false, so the whole expression gives no result; otherwise C++ truncation
// applies, so -7 / 2 is -3 and -7 % 2 is -1.
bool divide(int32_t a, int32_t b, bool remainder, int32_t& out)
{
    if (b == 0)
        return false;
    if (b == -1) {
        out = remainder ? 0 : wrap(0u - static_cast<uint32_t>(a));
        return true;
    }
    out = remainder ? a % b : a / b;
    return true;
}

bool apply(OPERATOR op, const CVariant& left, const CVariant& right, CVariant& out)
{
    // Operands go through toInt and then unsigned, so multiply, add and subtract wrap modulo 2^32
    // instead of overflowing.
    const auto ua = [&] { return static_cast<uint32_t>(left.toInt()); };
    const auto ub = [&] { return static_cast<uint32_t>(right.toInt()); };
    int32_t result = 0;
    switch (op) {
    case OP_MUL:
        result = wrap(ua() * ub());
        break;
    case OP_DIV:
    case OP_MOD:
        if (!divide(left.toInt(), right.toInt(), op == OP_MOD, result))
            return false;
        break;
    case OP_ADD:
        // If either side is not numeric, + joins the two texts, so 'a' + 1 gives "a1".
        if (!left.isNumeric() || !right.isNumeric()) {
            out.setString(left.toString() + right.toString());
            return true;
        }
        result = wrap(ua() + ub());
        break;
    case OP_SUB:
        result = wrap(ua() - ub());
        break;
    case OP_LT:
        // Comparisons, && and || compare the integer forms and give 1 or 0.
        result = left.toInt() < right.toInt();
        break;
    case OP_GT:
        result = left.toInt() > right.toInt();
        break;
    case OP_LE:
        result = left.toInt() <= right.toInt();
        break;
    case OP_GE:
        result = left.toInt() >= right.toInt();
        break;
    case OP_EQ:
    case OP_NE: {
        // A text on either side compares texts: '01' == 1 is false, 01 == 1 is true.
        const bool equal = (!left.isString() && !right.isString()) ? left.toInt() == right.toInt()
                                                                   : left.toString() == right.toString();
        // Comparing (op == OP_EQ) with equal turns the same test into 1 or 0 for both == and !=.
        result = (op == OP_EQ) == equal;
        break;
    }
    case OP_AND:
        result = left.toInt() != 0 && right.toInt() != 0;
        break;
    case OP_OR:
        result = left.toInt() != 0 || right.toInt() != 0;
        break;
    default:
        return false;
    }
    out.setInt(result);
    return true;
}

} // namespace

// One evaluation. Every nesting level keeps its tokens on one shared stack, above the
// levels that enclose it, and leaves its single result token at its own base.
class CExpressionReader {
public:
    CExpressionReader(CCompute& store, std::string_view text, std::vector<Token>& tokens)
        : store_(store)
        , text_(text)
        , tokens_(tokens)
    {
    }

    // Reads one level up to its ')' or the end; true with the result at tokens_[base].
    bool readLevel(int depth);

private:
    bool readToken(std::size_t base);
    // An operand may only start the level or follow an operator, which rejects two operands in a
    // row such as "1 2".
    bool placeable(std::size_t base) const { return tokens_.size() == base || tokens_.back().op != OP_NONE; }
    bool readNumber(std::size_t base);
    bool readString(std::size_t base);
    bool readSubExpression(std::size_t base, int depth);
    bool readName(std::size_t base, int depth);
    bool reduce(std::size_t base);

    CCompute& store_;
    std::string_view text_;
    std::vector<Token>& tokens_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    bool levelClosed_ = false;
};

bool CExpressionReader::readLevel(int depth)
{
    // Depth 0 is the top level, so kMaxNesting nested parentheses are read and one more makes the
    // expression fail.
    if (depth > CCompute::kMaxNesting)
        return false;
    const std::size_t base = tokens_.size();
    // depth_ and levelClosed_ are shared by all levels; saving and restoring them lets a ')' close
    // only the innermost level being read.
    const int outerDepth = depth_;
    depth_ = depth;
    levelClosed_ = false;
    // A level ends at its ')' or at the end of the text, so parentheses still open at the end are
    // accepted.
    while (pos_ < text_.size() && !levelClosed_) {
        if (!readToken(base))
            return false;
    }
    levelClosed_ = false;
    depth_ = outerDepth;
    // An empty text or "()" leaves no token and so no result.
    if (tokens_.size() == base)
        return false; // no token: no result
    return reduce(base);
}

bool CExpressionReader::readToken(std::size_t base)
{
    const char ch = text_[pos_];
    if (isSeparator(ch)) {
        ++pos_;
        return true;
    }
    if (isDigit(ch))
        return readNumber(base);
    // Digits are tested first, so a digit never opens a string even if it is in the quote set.
    if (store_.isQuoteChar(static_cast<unsigned char>(ch)))
        return readString(base);
    if (ch == ')') {
        ++pos_;
        levelClosed_ = true;
        return true;
    }
    if (ch == '(')
        return readSubExpression(base, depth_ + 1);
    std::size_t length = 0;
    const OPERATOR op = matchOperator(text_.substr(pos_), length);
    if (op != OP_NONE) {
        pos_ += length;
        Token token;
        token.op = op;
        tokens_.push_back(std::move(token));
        return true;
    }
    return readName(base, depth_ + 1);
}

bool CExpressionReader::readNumber(std::size_t base)
{
    const std::size_t begin = pos_;
    bool hex = false;
    ++pos_;
    // A leading 0x or 0X switches to hex digits; "0x" with no digits after it passes just those
    // two bytes to strtol32.
    if (text_[begin] == '0' && pos_ < text_.size() && (text_[pos_] == 'x' || text_[pos_] == 'X')) {
        hex = true;
        ++pos_;
    }
    while (pos_ < text_.size() && (hex ? isHexDigit(text_[pos_]) : isDigit(text_[pos_])))
        ++pos_;
    if (!placeable(base))
        return false;
    int32_t value = strtol32(text_.substr(begin, pos_ - begin), hex ? 16 : 10);
    // An operator that opens the list or follows another operator is a sign of this literal.
    const std::size_t n = tokens_.size();
    // Example: in "3*-2" the tokens are 3, *, - when 2 arrives; the token before - is an operator,
    // so - is folded into the literal as -2. In "3-2" the - follows 3 and stays a binary operator.
    if (n > base && (n - 1 == base || tokens_[n - 2].op != OP_NONE)) {
        const OPERATOR sign = tokens_.back().op;
        // A leading operator that is not a sign, as in "*2", makes the expression fail.
        if (sign != OP_ADD && sign != OP_SUB)
            return false;
        if (sign == OP_SUB)
            value = wrap(0u - static_cast<uint32_t>(value));
        tokens_.pop_back();
    }
    Token token;
    token.value.setInt(value);
    tokens_.push_back(std::move(token));
    return true;
}

bool CExpressionReader::readString(std::size_t base)
{
    const int32_t encoding = store_.getEncoding();
    std::string literal;
    ++pos_;
    while (pos_ < text_.size()) {
        const unsigned char ch = static_cast<unsigned char>(text_[pos_]);
        if (store_.isQuoteChar(ch)) {
            ++pos_;
            if (!placeable(base))
                return false;
            Token token;
            token.value.setString(std::move(literal));
            tokens_.push_back(std::move(token));
            return true;
        }
        // A backslash copies the following single byte as it is, so a quote byte can be put inside
        // a literal.
        if (ch == '\\') {
            ++pos_;
            if (pos_ >= text_.size())
                break;
            literal += text_[pos_++];
            continue;
        }
        // A multibyte character is copied whole, clipped to the bytes left in the text.
        const std::size_t length = std::min<std::size_t>(scriptCharLength(ch, encoding), text_.size() - pos_);
        literal.append(text_.data() + pos_, length);
        pos_ += length;
    }
    return true; // cut off by the end of the text: dropped
}

bool CExpressionReader::readSubExpression(std::size_t base, int depth)
{
    if (!placeable(base))
        return false;
    ++pos_;
    // The sub-level's result token stays where it lands: it is this level's operand.
    return readLevel(depth);
}

bool CExpressionReader::readName(std::size_t base, int depth)
{
    const int32_t encoding = store_.getEncoding();
    std::string built;
    std::size_t segment = pos_;
    bool composed = false;
    while (pos_ < text_.size()) {
        const unsigned char ch = static_cast<unsigned char>(text_[pos_]);
        std::size_t length = 0;
        // A name runs until a separator, ')' or an operator, so a lone '=' stays part of it.
        if (isSeparator(ch) || ch == ')' || matchOperator(text_.substr(pos_), length) != OP_NONE)
            break;
        // A quote byte inside a name makes the expression fail.
        if (store_.isQuoteChar(ch))
            return false;
        if (ch == '(') {
            // f.item(f.i) names f.item3: the sub-expression's text form joins the name.
            built.append(text_.data() + segment, pos_ - segment);
            // Example: with f.i holding 3, "f.item(f.i)" keeps "f.item", evaluates f.i to 3 and
            // goes on to look up f.item3.
            ++pos_;
            const std::size_t subBase = tokens_.size();
            if (!readLevel(depth))
                return false;
            built += tokens_[subBase].operand().toString();
            // The sub-level's result is only used as text, so its token is dropped before the
            // name's own token is pushed.
            tokens_.resize(subBase);
            segment = pos_;
            composed = true;
            continue;
        }
        pos_ += std::min<std::size_t>(scriptCharLength(ch, encoding), text_.size() - pos_);
    }
    if (!placeable(base))
        return false;
    std::string_view name = text_.substr(segment, pos_ - segment);
    if (composed) {
        built.append(name);
        name = built;
    }
    // An unknown name is created as 0 in the store and looked up again, so the token refers to the
    // stored value.
    const CVariant* value = store_.find(name);
    if (!value) {
        store_.setInt(name, 0);
        value = store_.find(name);
        if (!value)
            return false;
    }
    Token token;
    token.ref = value;
    tokens_.push_back(std::move(token));
    return true;
}

bool CExpressionReader::reduce(std::size_t base)
{
    // Each pass compacts the tokens in place: kept tokens move down to out, and an operator of
    // this pass merges the last kept operand with the next token into one result. Example: 1+2*3
    // becomes 1+6 after pass 1 and 7 after pass 2.
    for (int pass = 1; pass <= 6; ++pass) {
        std::size_t out = base;
        for (std::size_t i = base; i < tokens_.size(); ++i) {
            Token& token = tokens_[i];
            if (token.op == OP_NONE || passOf(token.op) != pass) {
                if (out != i)
                    tokens_[out] = std::move(token);
                ++out;
                continue;
            }
            // Left operand is the last kept token; right operand is the next one.
            if (out == base || tokens_[out - 1].op != OP_NONE)
                return false;
            // An operator with no operand on its left, or with no operand or another operator on
            // its right, as in "1+", makes the expression fail.
            if (i + 1 >= tokens_.size() || tokens_[i + 1].op != OP_NONE)
                return false;
            CVariant result;
            if (!apply(token.op, tokens_[out - 1].operand(), tokens_[i + 1].operand(), result))
                return false;
            tokens_[out - 1].ref = nullptr;
            tokens_[out - 1].value = std::move(result);
            // Skips the right operand, which is now part of the result.
            ++i;
        }
        tokens_.resize(out);
    }
    tokens_.resize(base + 1);
    return true;
}

void CCompute::addQuoteChar(unsigned char ch)
{
    // The set and the 256-entry table are kept in step; the table makes isQuoteChar a single
    // lookup.
    quoteChars_.insert(ch);
    quoteTable_[ch] = true;
}

void CCompute::setQuoteChars(std::set<unsigned char> chars)
{
    quoteChars_ = std::move(chars);
    // The table is cleared before refilling, so bytes dropped from the set stop being quotes.
    std::fill(std::begin(quoteTable_), std::end(quoteTable_), false);
    for (unsigned char ch : quoteChars_)
        quoteTable_[ch] = true;
}

std::optional<CVariant> CCompute::evaluate(std::string_view text)
{
    // Reused between evaluations to keep the hot path free of allocations.
    thread_local std::vector<Token> stack;
    // Cutting the stack back to its size on entry drops whatever a failed read left behind and
    // keeps any tokens that were there before.
    const std::size_t base = stack.size();
    CExpressionReader reader(*this, text, stack);
    std::optional<CVariant> result;
    if (reader.readLevel(0))
        result = stack[base].operand();
    stack.resize(base);
    return result;
}

std::string CCompute::evaluateToText(std::string_view text)
{
    std::optional<CVariant> value = evaluate(text);
    return value ? value->toString() : std::string();
}

} // namespace velmora
