// The stage-log store: start, append, merge, forget and move by layer id.
#include "stage/stage_log.h"

#include <algorithm>

namespace velmora {

bool CStageLog::matches(const CScriptBlock& record, const CScriptBlock& tag, const Keys& keys)
{
    // A different tag name never matches; with empty keys, every record that has the same name
    // does.
    if (record.getName() != tag.getName())
        return false;
    for (const std::string& key : keys) {
        // Presence is compared first, so a key set on only one of the two blocks never matches.
        if (record.hasParam(key) != tag.hasParam(key))
            return false;
        if (record.getParam(key) != tag.getParam(key))
            return false;
    }
    return true;
}

bool CStageLog::isInTree(std::string_view id, std::string_view root)
{
    if (id == root)
        return true;
    // For example, with root "a", both "a" and "a.b" are in the tree but "ab" is not.
    return id.size() > root.size() && id.substr(0, root.size()) == root && id[root.size()] == '.';
}

void CStageLog::start(const std::string& id, const CScriptBlock& tag)
{
    // Replaces the whole log for this id with just this tag.
    logs_[id] = { tag };
}

void CStageLog::append(const std::string& id, const CScriptBlock& tag)
{
    logs_[id].push_back(tag);
}

void CStageLog::merge(const std::string& id, const CScriptBlock& tag, const Keys& keys)
{
    Records& records = logs_[id];
    // The search starts from the newest record; the matching record gets the tag's params added or
    // overwritten, and any other params it has stay.
    auto latest = std::find_if(
        records.rbegin(), records.rend(), [&](const CScriptBlock& r) { return matches(r, tag, keys); });
    if (latest == records.rend()) {
        records.push_back(tag);
        return;
    }
    for (const auto& [key, value] : tag.getParams())
        latest->setParam(key, value);
}

void CStageLog::forget(const std::string& id, const CScriptBlock& tag, const Keys& keys)
{
    auto it = logs_.find(id);
    if (it == logs_.end())
        return;
    Records& records = it->second;
    std::erase_if(records, [&](const CScriptBlock& r) { return matches(r, tag, keys); });
    // An emptied log is erased, so find returns null for it.
    if (records.empty())
        logs_.erase(it);
}

void CStageLog::forgetTree(const std::string& id)
{
    std::erase_if(logs_, [&](const auto& entry) { return isInTree(entry.first, id); });
}

void CStageLog::move(const std::string& from, const std::string& to)
{
    if (from == to)
        return;
    // Moved logs are gathered into a separate map so that no rekeyed entry is visited again. For
    // example, moving "a" to "b" turns "a.c" into "b.c" and sets each record's id param to "b.c".
    Logs moved;
    for (auto it = logs_.begin(); it != logs_.end();) {
        if (!isInTree(it->first, from)) {
            ++it;
            continue;
        }
        const std::string newId = to + it->first.substr(from.size());
        for (CScriptBlock& record : it->second)
            record.setParam("id", newId);
        moved[newId] = std::move(it->second);
        it = logs_.erase(it);
    }
    // Whatever was logged at the destination described layers the move replaced.
    forgetTree(to);
    for (auto& [id, records] : moved)
        logs_[id] = std::move(records);
}

const CStageLog::Records* CStageLog::find(const std::string& id) const
{
    auto it = logs_.find(id);
    // The pointer goes into the map and is only valid until the logs change.
    return it == logs_.end() ? nullptr : &it->second;
}

} // namespace velmora
