// Multibyte-aware splitting with an escape character.
#include "script/escaped_split.h"

#include "script/script_parser.h"

#include <algorithm>

namespace velmora {

std::vector<std::string> splitEscaped(std::string_view text, int encoding, char delimiter, char escape)
{
    // Starts with one empty piece, so "" gives {""} and a trailing delimiter adds an empty last
    // piece: "a," gives {"a", ""}.
    std::vector<std::string> pieces(1);
    size_t i = 0;
    while (i < text.size()) {
        char ch = text[i];
        if (ch == delimiter) {
            pieces.emplace_back();
            ++i;
            continue;
        }
        if (ch == escape) {
            // An escape at the very end is dropped; otherwise the character after it, a delimiter
            // included, is copied whole.
            if (++i >= text.size())
                break;
        }
        size_t length
            = std::min(static_cast<size_t>(scriptCharLength(static_cast<unsigned char>(text[i]), encoding)),
                text.size() - i);
        pieces.back().append(text.substr(i, length));
        i += length;
    }
    return pieces;
}

} // namespace velmora
