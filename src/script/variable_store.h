// CVelmoraVariables: the interpreter's variable store with name spaces and macro scopes.
#pragma once

#include "script/compute.h"
#include "storage/serializer.h"

#include <deque>
#include <memory>
#include <vector>

namespace velmora {

// Names beginning "s." are system variables, "g." global ones, "t." temporaries, all
// others belong to the current play; scopes hold the parameters of running macros.
class CVelmoraVariables : public CCompute, public ISerializable {
public:
    CVelmoraVariables() = default;

    // Reads consult the current scope first (only the current one), then the own table.
    CVariant* find(std::string_view name) override;
    int32_t getInt(std::string_view name) override;
    std::string getString(std::string_view name) override;
    // Writes go to the own table, never a scope. Writing the value a name already holds
    // does nothing (an integer 5 stays an integer after setString "5"); any other change of
    // a "g." name sets the changed flag.
    void setInt(std::string_view name, int32_t value) override;
    void setString(std::string_view name, std::string_view value) override;
    // As CVariables, except that the empty name keeps the "s." variables.
    void remove(std::string_view name) override;
    // Drops everything but "g." and "s." names (before loading a game, and on reset).
    virtual void clearForLoad();

    // Scope writes: a macro call stores its parameters into the new current scope.
    void pushScope();
    void popScope();
    CVelmoraVariables* currentScope();
    std::size_t scopeCount() const { return scopes_.size(); }

    bool hasChanged() const { return changed_; }
    void clearChanged() { changed_ = false; }

    // The entries of the own table in the name spaces that saves keep: play variables
    // (game saves), "g." (the global file) and "s." (the system file), each in table order.
    // A save that writes all three files walks the table once. The pointers hold until an
    // entry is added or removed.
    struct CSavedEntries {
        std::vector<const Table::value_type*> play;
        std::vector<const Table::value_type*> global;
        std::vector<const Table::value_type*> system;
    };
    void collectSaved(CSavedEntries& entries) const;

    // Game-save form: key 1 quote characters, key 2 play variables as texts, key 3 scopes.
    void serialize(CSerializer& serializer) const override;
    // The same form, written during the one walk of the table that also collects the
    // entries for the global and system files (entries.play is left empty).
    void serializeCollecting(CSerializer& serializer, CSavedEntries& entries) const;
    void deserialize(CSerializer& serializer) override;

private:
    bool changed_ = false;
    std::deque<std::unique_ptr<CVelmoraVariables>> scopes_;
};

} // namespace velmora
