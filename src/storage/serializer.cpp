// CSerializer: trailer-layout writer, trailer and inline readers, extension registry.
#include "storage/serializer.h"

#include "base/log.h"

#include <algorithm>
#include <mutex>

namespace velmora {

namespace {

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<std::shared_ptr<ISerializerExtension>>& registry()
{
    static std::vector<std::shared_ptr<ISerializerExtension>> extensions;
    return extensions;
}

} // namespace

void registerExtension(std::shared_ptr<ISerializerExtension> extension)
{
    if (!extension)
        return;
    std::lock_guard lock(registryMutex());
    registry().push_back(std::move(extension));
}

std::vector<std::shared_ptr<ISerializerExtension>> getExtensions()
{
    std::lock_guard lock(registryMutex());
    return registry();
}

CSerializer::CSerializer(uint32_t minimumChunkSize)
    : stream_(minimumChunkSize)
{
    openScopes_.push_back(OpenScope {});
}

CSerializer::~CSerializer() = default;

// ---- writer -----------------------------------------------------------------------------

namespace {

using Field = std::pair<uint32_t, uint32_t>;
using FieldIterator = std::vector<Field>::iterator;

bool keyBefore(const Field& a, const Field& b)
{
    return a.first < b.first;
}

// Sorts a scope's fields by key, so that the same state always gives the same bytes, and
// keeps only the last write of a key written twice. Objects nearly always write their keys
// in order; small scopes out of order are sorted in place.
FieldIterator sortFields(FieldIterator first, FieldIterator last)
{
    if (!std::is_sorted(first, last, keyBefore)) {
        if (last - first <= 32) {
            for (FieldIterator i = first + 1; i < last; ++i)
                for (FieldIterator j = i; j != first && keyBefore(*j, *(j - 1)); --j)
                    std::iter_swap(j, j - 1);
        } else {
            std::stable_sort(first, last, keyBefore);
        }
    }
    FieldIterator out = first;
    for (FieldIterator i = first; i != last; ++i) {
        if (i + 1 != last && (i + 1)->first == i->first)
            continue;
        *out++ = *i;
    }
    return out;
}

} // namespace

void CSerializer::closeScope()
{
    if (reading_) {
        if (readStack_.size() <= 1)
            return; // the root stays: an unbalanced close must not leave us without scope
        if (layout_ == LAYOUT_INLINE)
            stream_.setPosition(readScopes_[readStack_.back()].scope.base);
        readStack_.pop_back();
        return;
    }
    if (openScopes_.empty())
        return;
    const OpenScope scope = openScopes_.back();
    openScopes_.pop_back();
    const auto first = openFields_.begin() + scope.firstField;
    const auto last = sortFields(first, openFields_.end());
    const size_t at = scopeTable_.size();
    scopeTable_.resize(at + 2 + 2 * static_cast<size_t>(last - first));
    uint32_t* word = scopeTable_.data() + at;
    *word++ = scope.base;
    *word++ = static_cast<uint32_t>(last - first);
    for (auto field = first; field != last; ++field) {
        *word++ = field->first;
        *word++ = field->second;
    }
    openFields_.resize(scope.firstField);
    ++closedScopes_;
}

CMemoryPtr CSerializer::finish()
{
    if (!openScopes_.empty()) {
        const uint32_t bodySize = stream_.getPosition();
        closeScope();
        writeValue(closedScopes_);
        // Words in host order, as every value of the body.
        stream_.write(scopeTable_.data(), static_cast<uint32_t>(scopeTable_.size() * sizeof(uint32_t)));
        writeValue(bodySize);
    }
    return stream_.toMemory();
}

void CSerializer::clearWriter()
{
    openScopes_.clear();
    openFields_.clear();
    scopeTable_.clear();
    closedScopes_ = 0;
}

void CSerializer::reset()
{
    stream_.clear();
    clearWriter();
    readScopes_.clear();
    readStack_.clear();
    reading_ = false;
    damaged_ = false;
    openScopes_.push_back(OpenScope {});
}

void CSerializer::writeString(const std::string& value)
{
    writeValue(static_cast<uint32_t>(value.size()));
    stream_.write(value.data(), static_cast<uint32_t>(value.size()));
}

void CSerializer::writeAny(const std::any& value)
{
    if (!keyless_)
        beginField(0, true);
    for (const auto& extension : getExtensions()) {
        if (extension->serialize(*this, value))
            break;
    }
    if (!keyless_)
        closeScope();
}

// ---- reader -----------------------------------------------------------------------------

void CSerializer::markDamaged(const char* what)
{
    if (damaged_)
        return;
    damaged_ = true;
    logMessage(LOG_NOTE, "serializer: damaged data (%s); unreadable values keep their defaults", what);
}

void CSerializer::pushReadScope(Scope scope)
{
    ReadScope entry;
    entry.scope = std::move(scope);
    entry.opened = true;
    readScopes_.push_back(std::move(entry));
    readStack_.push_back(static_cast<uint32_t>(readScopes_.size() - 1));
}

bool CSerializer::beginRead(int layout, CMemoryPtr memory)
{
    reading_ = true;
    damaged_ = false;
    layout_ = layout == LAYOUT_INLINE ? LAYOUT_INLINE : LAYOUT_TRAILER;
    clearWriter();
    readScopes_.clear();
    readStack_.clear();
    const uint32_t size = memory ? memory->size() : 0;
    stream_.attach(std::move(memory));
    const bool failed = layout_ == LAYOUT_INLINE ? readInlineRoot() : readTrailer();
    if (failed) {
        // Nothing can be trusted: every value reads as absent or short.
        markDamaged(layout_ == LAYOUT_INLINE ? "root field table" : "scope table");
        readScopes_.clear();
        readStack_.clear();
        pushReadScope(Scope { size, {} });
        stream_.setPosition(size);
    }
    return failed;
}

bool CSerializer::readTrailer()
{
    const CMemoryPtr memory = stream_.getCurrent();
    if (!memory || memory->size() < 16)
        return true;
    uint32_t bodySize = 0;
    stream_.setPosition(memory->size() - 4);
    stream_.read(&bodySize, 4);
    if (bodySize > memory->size() - 16)
        return true;
    stream_.setPosition(bodySize);
    uint32_t count = 0;
    stream_.read(&count, 4);
    if (count == 0 || count > (stream_.getRemaining() - 4) / 8)
        return true;
    std::vector<Scope> records(count);
    for (Scope& record : records) {
        uint32_t fieldCount = 0;
        if (stream_.read(&record.base, 4) || stream_.read(&fieldCount, 4)
            || fieldCount > stream_.getRemaining() / 8)
            return true;
        for (uint32_t i = 0; i < fieldCount; ++i) {
            uint32_t pair[2];
            stream_.read(pair, 8);
            record.fields[pair[0]] = pair[1];
        }
    }
    buildScopeTree(records);
    // Values live in the body only: reads stop where the scope table begins.
    stream_.attach(std::make_shared<CMemory>(memory->buffer(), memory->offset(), bodySize));
    return false;
}

// Records come in closing order, so a scope's nested scopes are the records just before
// it that begin at or after its base. The root is closed last; it is taken from the end
// of the table rather than by base, because an object written first shares base 0 with it.
void CSerializer::buildScopeTree(std::vector<Scope>& records)
{
    readScopes_.clear();
    readScopes_.reserve(records.size());
    std::vector<uint32_t> pending;
    for (uint32_t i = 0; i < records.size(); ++i) {
        ReadScope entry;
        entry.scope = std::move(records[i]);
        size_t first = pending.size();
        const bool root = i + 1 == records.size();
        while (first > 0 && (root || readScopes_[pending[first - 1]].scope.base >= entry.scope.base))
            --first;
        entry.children.assign(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
        pending.resize(first);
        pending.push_back(i);
        readScopes_.push_back(std::move(entry));
    }
    readScopes_.back().opened = true;
    readStack_.assign(1, static_cast<uint32_t>(readScopes_.size() - 1));
}

bool CSerializer::readInlineRoot()
{
    const CMemoryPtr& memory = stream_.getCurrent();
    Scope root;
    root.base = memory ? memory->size() : 0;
    uint32_t fieldCount = 0;
    if (stream_.read(&fieldCount, 4) || fieldCount > stream_.getRemaining() / 8)
        return true;
    for (uint32_t i = 0; i < fieldCount; ++i) {
        uint32_t pair[2];
        stream_.read(pair, 8);
        root.fields[pair[0]] = pair[1];
    }
    pushReadScope(std::move(root));
    return false;
}

bool CSerializer::findField(uint32_t key, bool openScope)
{
    if (!reading_ || readStack_.empty())
        return true;
    if (key != 0) {
        const Scope& scope = readScopes_[readStack_.back()].scope;
        const auto found = scope.fields.find(key);
        if (found == scope.fields.end())
            return true;
        stream_.setPosition(found->second);
    }
    if (openScope) {
        if (layout_ == LAYOUT_INLINE)
            openInlineScope();
        else
            openTrailerScope(key != 0);
    }
    return false;
}

// A keyed object is the nested scope that begins exactly at the field's position. An
// object read in sequence is the next unopened nested scope at or after the position, so
// that a reader which skipped fields it does not know still lands on the right object.
void CSerializer::openTrailerScope(bool keyed)
{
    const uint32_t position = stream_.getPosition();
    ReadScope& parent = readScopes_[readStack_.back()];
    auto& children = parent.children;
    auto candidate = std::lower_bound(children.begin(), children.end(), position,
        [this](uint32_t index, uint32_t base) { return readScopes_[index].scope.base < base; });
    while (candidate != children.end() && readScopes_[*candidate].opened
        && (!keyed || readScopes_[*candidate].scope.base == position))
        ++candidate;
    if (candidate == children.end() || (keyed && readScopes_[*candidate].scope.base != position)) {
        // No record for this object (damaged or hand-made data): it reads as empty.
        pushReadScope(Scope { position, {} });
        return;
    }
    ReadScope& child = readScopes_[*candidate];
    child.opened = true;
    stream_.setPosition(child.scope.base);
    readStack_.push_back(*candidate);
}

void CSerializer::openInlineScope()
{
    const uint32_t size = stream_.getCurrent() ? stream_.getCurrent()->size() : 0;
    const uint64_t start = stream_.getPosition();
    uint32_t length = 0;
    uint32_t fieldCount = 0;
    const bool unreadable = stream_.read(&length, 4) || stream_.read(&fieldCount, 4);
    const uint64_t end = start + 4 + length;
    if (unreadable || end > size || length < 4 + 8ull * fieldCount) {
        markDamaged("object header");
        pushReadScope(Scope { size, {} });
        stream_.setPosition(size);
        return;
    }
    Scope scope;
    scope.base = static_cast<uint32_t>(end);
    for (uint32_t i = 0; i < fieldCount; ++i) {
        uint32_t pair[2];
        stream_.read(pair, 8);
        if (start + 4 + pair[1] <= end)
            scope.fields[pair[0]] = static_cast<uint32_t>(start + 4 + pair[1]);
    }
    pushReadScope(std::move(scope));
}

bool CSerializer::readCount(uint32_t& count, uint32_t minimumElementSize)
{
    if (stream_.read(&count, 4)) {
        markDamaged("value cut short");
        return true;
    }
    const uint32_t total = stream_.getCurrent() ? stream_.getCurrent()->size() : 0;
    const uint32_t limit = minimumElementSize > 0 ? stream_.getRemaining() / minimumElementSize : total;
    if (count > limit) {
        markDamaged("element count larger than the data");
        return true;
    }
    return false;
}

void CSerializer::readString(std::string& target)
{
    uint32_t count = 0;
    if (stream_.read(&count, 4)) {
        markDamaged("value cut short");
        target.clear();
        return;
    }
    if (count == 0) {
        target.clear();
        return;
    }
    // A count beyond the data is damage, not a request for that much memory.
    if (count > stream_.getRemaining()) {
        markDamaged("string longer than the data");
        target.clear();
        return;
    }
    target.resize(count);
    stream_.read(target.data(), count);
}

void CSerializer::readAny(std::any& target)
{
    if (!keyless_)
        findField(0, true);
    for (const auto& extension : getExtensions()) {
        if (extension->deserialize(*this, target))
            break;
    }
    if (!keyless_)
        closeScope();
}

} // namespace velmora
