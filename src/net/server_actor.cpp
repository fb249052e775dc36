// CActor: the queue of response bytes a connection still has to send.
#include "net/server_actor.h"

namespace velmora {

void CActor::queue(std::string bytes)
{
    if (!bytes.empty())
        responses_.push_back(std::move(bytes));
}

void CActor::consume(std::size_t sent)
{
    while (sent > 0 && !responses_.empty()) {
        std::string& front = responses_.front();
        if (sent < front.size()) {
            front.erase(0, sent);
            return;
        }
        sent -= front.size();
        responses_.pop_front();
    }
}

} // namespace velmora
