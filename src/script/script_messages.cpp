// Conversion of the parser's fixed messages into the script encoding.
#include "script/script_messages.h"

#include "script/script_parser.h"
#include "storage/encoding.h"

namespace velmora {

std::string scriptMessage(std::string_view utf8, int32_t encoding)
{
    switch (encoding) {
    case SCRIPT_SJIS:
        return convertText(utf8, ENCODING_UTF8, ENCODING_SJIS);
    case SCRIPT_EUCJP:
        return convertText(utf8, ENCODING_UTF8, ENCODING_EUCJP);
    default:
        return std::string(utf8);
    }
}

} // namespace velmora
