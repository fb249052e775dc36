// CStageLog: per layer id, the tags that built the layer's current state (saves replay them).
#pragma once

#include "script/script_block.h"

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class CStageLog {
public:
    using Records = std::vector<CScriptBlock>;
    using Logs = std::map<std::string, Records>;
    using Keys = std::vector<std::string>;

    // The log of id becomes just this tag.
    void start(const std::string& id, const CScriptBlock& tag);
    void append(const std::string& id, const CScriptBlock& tag);
    // Updates the latest record with the tag's name (and the tag's values of every key
    // parameter) with the tag's parameters; appends when there is none.
    void merge(const std::string& id, const CScriptBlock& tag, const Keys& keys = {});
    // Removes the records named like tag whose key parameters equal the tag's.
    void forget(const std::string& id, const CScriptBlock& tag, const Keys& keys = {});
    // Removes the whole log of id and of every id below it ("id.").
    void forgetTree(const std::string& id);
    // Moves the logs of from and below to to and below, setting each record's "id".
    void move(const std::string& from, const std::string& to);
    void clear() { logs_.clear(); }

    const Logs& getLogs() const { return logs_; }
    Logs& logs() { return logs_; }
    // Null when the id has no log.
    const Records* find(const std::string& id) const;

private:
    static bool matches(const CScriptBlock& record, const CScriptBlock& tag, const Keys& keys);
    static bool isInTree(std::string_view id, std::string_view root);

    Logs logs_;
};

} // namespace velmora
