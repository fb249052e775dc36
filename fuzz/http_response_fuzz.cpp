// Fuzz target: the HTTP response parser on arbitrary bytes, fed whole and in small pieces,
// with the invariants that hold whatever the server sends.
#include "net/http_response_parser.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Outcome {
    velmora::CHttpResponseParser::RESULT result;
    int32_t status;
    std::string body;
};

Outcome run(std::string_view bytes, size_t step, bool close)
{
    velmora::CHttpResponseParser parser;
    Outcome outcome { velmora::CHttpResponseParser::MORE, 0, {} };
    parser.setBodySink([&](std::string_view piece) {
        outcome.body.append(piece);
        return true;
    });
    for (size_t at = 0; at < bytes.size() && outcome.result == velmora::CHttpResponseParser::MORE; at += step)
        outcome.result = parser.feed(bytes.substr(at, step));
    if (close)
        outcome.result = parser.peerClosed();
    outcome.status = parser.getStatusCode();
    check(parser.getBodyBytes() == outcome.body.size());
    // Header text is bounded, so a body can only be as long as the input.
    check(outcome.body.size() <= bytes.size());
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (bool close : { false, true }) {
        Outcome whole = run(bytes, bytes.size() ? bytes.size() : 1, close);
        Outcome pieces = run(bytes, 3, close);
        // How the bytes arrive never changes what the response means.
        check(whole.result == pieces.result);
        if (whole.result == velmora::CHttpResponseParser::DONE) {
            check(whole.status == pieces.status && whole.body == pieces.body);
            check(whole.status >= 200 && whole.status <= 999);
        }
    }
    return 0;
}
