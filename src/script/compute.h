// CCompute: the variable table plus the expression evaluator behind `$` parameters.
#pragma once

#include "script/variables.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velmora {

class CCompute : public CVariables {
public:
    // Sub-expressions nested deeper than this give no result: texts typed by players or
    // fetched over HTTP reach the evaluator through `$$`, and must not exhaust the stack.
    static constexpr int kMaxNesting = 64;

    CCompute() = default;

    // The value of the expression, or nothing when it is malformed (nothing is logged).
    // Unknown names are created as the integer 0 in the store's own table.
    std::optional<CVariant> evaluate(std::string_view text);
    // toString of evaluate, or "" when there is no result.
    std::string evaluateToText(std::string_view text);

    // Bytes that open and close string literals ("'" is added by the interpreter).
    const std::set<unsigned char>& quoteChars() const { return quoteChars_; }
    void addQuoteChar(unsigned char ch);
    void setQuoteChars(std::set<unsigned char> chars);
    bool isQuoteChar(unsigned char ch) const { return quoteTable_[ch]; }

    // The process encoding (0 Shift_JIS, 1 EUC-JP, 2 UTF-8): string literals take a
    // multibyte character whole, so its trail byte never closes the literal.
    void setEncoding(int encoding) { encoding_ = encoding; }
    int getEncoding() const { return encoding_; }

private:
    friend class CExpressionReader;
    std::set<unsigned char> quoteChars_;
    bool quoteTable_[256] = {};
    int encoding_ = 0;
};

} // namespace velmora
