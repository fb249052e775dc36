// CScriptParams: the sorted flat array, copy on write, and the slab the parser fills.
#include "script/script_params.h"

#include "storage/large_pages.h"

#include <algorithm>
#include <new>

namespace velmora {
namespace {

// Entries of the first slab: a few pages, so a small script does not hold a large block.
// Each further slab doubles up to one large page.
constexpr uint32_t kFirstSlabEntries = 1024;

// Orders entries by raw byte comparison of the key, which is the order the array is kept in, so
// std::lower_bound can compare an entry with a bare string_view key.
bool keyLess(const CScriptParams::value_type& entry, std::string_view key)
{
    return std::string_view(entry.first) < key;
}

} // namespace

// The caller holds the single reference it starts with, and no entry is constructed yet. A large
// store always takes exactly one aligned large page whatever capacity says, so the caller must
// pick a capacity that fits in it after the header.
CScriptParams::Store* CScriptParams::newStore(uint32_t capacity, bool slab, bool large)
{
    void* raw = large ? ::operator new(kLargePageBytes, std::align_val_t(kLargePageBytes))
                      : ::operator new(sizeof(Store) + std::size_t(capacity) * sizeof(value_type));
    if (large)
        adviseLargePages(raw, kLargePageBytes);
    Store* store = ::new (raw) Store;
    store->refs.store(1, std::memory_order_relaxed);
    store->capacity = capacity;
    store->used = 0;
    store->slab = slab;
    store->large = large;
    return store;
}

// Only the first `used` entries were ever constructed, so only those are destroyed. The large flag
// is read before the header's destructor runs, and it picks the delete that matches the aligned or
// plain new used in newStore.
void CScriptParams::destroy(Store* store)
{
    value_type* entries = store->entries();
    std::destroy(entries, entries + store->used);
    const bool large = store->large;
    store->~Store();
    if (large)
        ::operator delete(static_cast<void*>(store), std::align_val_t(kLargePageBytes));
    else
        ::operator delete(static_cast<void*>(store));
}

// reserve first so the emplace loop grows the array once; emplace leaves an existing key alone, so
// the first of equal keys wins.
CScriptParams::CScriptParams(std::initializer_list<value_type> entries)
{
    reserve(entries.size());
    for (const value_type& entry : entries)
        emplace(entry.first, entry.second);
}

// A private store keeps its buffer for reuse. A shared or slab store is only released, so the
// other lists that point into it keep their entries.
void CScriptParams::clear()
{
    if (ownsStore()) {
        std::destroy(data_, data_ + size_);
        store_->used = 0;
        size_ = 0;
        return;
    }
    release(store_);
    store_ = nullptr;
    data_ = nullptr;
    size_ = 0;
}

void CScriptParams::reserve(size_type count)
{
    if (count > size_)
        makeOwn(count - size_);
}

void CScriptParams::makeOwn(size_type extra)
{
    // Already private with enough spare room: nothing to copy.
    if (ownsStore() && store_->capacity - size_ >= extra)
        return;
    if (!store_ && extra == 0)
        return; // nothing to own yet
    const size_type wanted = size_type(size_) + extra;
    // The new store gets at least four slots, and a private store that has run out doubles.
    // Example: private, capacity 4, size 4, extra 1 gives max(5, 4) = 5, then max(5, 8) = 8.
    size_type capacity = std::max<size_type>(wanted, 4);
    if (ownsStore())
        capacity = std::max<size_type>(capacity, size_type(store_->capacity) * 2);
    Store* fresh = newStore(static_cast<uint32_t>(capacity), false);
    value_type* target = fresh->entries();
    // A private store gives up its strings; a shared one keeps them for its other users.
    if (ownsStore()) {
        for (uint32_t i = 0; i < size_; ++i, ++fresh->used)
            ::new (target + i) value_type(std::move(data_[i]));
    } else {
        // Copying strings can throw. fresh->used counts the entries built so far, so
        // destroy(fresh) frees exactly those, and the list is left on its old store.
        try {
            for (uint32_t i = 0; i < size_; ++i, ++fresh->used)
                ::new (target + i) value_type(data_[i]);
        } catch (...) {
            destroy(fresh);
            throw;
        }
    }
    // For a private store this frees the moved-from shells; for a shared one it only drops this
    // list's reference.
    release(store_);
    store_ = fresh;
    data_ = target;
}

CScriptParams::const_iterator CScriptParams::lowerBound(std::string_view key) const
{
    // Parameters mostly arrive in key order (saves, compiled scripts): try the end first.
    if (size_ == 0 || std::string_view(data_[size_ - 1].first) < key)
        return end();
    return std::lower_bound(begin(), end(), key, keyLess);
}

CScriptParams::iterator CScriptParams::find(std::string_view key)
{
    // The index is taken before makeOwn because makeOwn may move the entries to a new array; a
    // missing key maps to index size_, which is still end() afterwards.
    const size_type index = static_cast<size_type>(std::as_const(*this).find(key) - data_);
    makeOwn();
    return data_ + index;
}

std::pair<CScriptParams::iterator, bool> CScriptParams::place(std::string_view key)
{
    const const_iterator at = lowerBound(key);
    const size_type index = static_cast<size_type>(at - data_);
    // An existing key is only made private, so the caller can write its value; no empty value is
    // inserted.
    if (at != cend() && at->first == key) {
        makeOwn();
        return { data_ + index, false };
    }
    return { insertAt(index, key, std::string()), true };
}

std::pair<CScriptParams::iterator, bool> CScriptParams::emplace(std::string_view key, std::string value)
{
    const const_iterator at = lowerBound(key);
    const size_type index = static_cast<size_type>(at - data_);
    if (at != cend() && at->first == key) {
        makeOwn();
        return { data_ + index, false };
    }
    // When the key already exists, the value passed in is dropped.
    return { insertAt(index, key, std::move(value)), true };
}

CScriptParams::iterator CScriptParams::insertAt(size_type index, std::string_view key, std::string value)
{
    // The entry is built before makeOwn. The key view may point into this list's own entries,
    // which makeOwn can move or free.
    value_type entry(std::string(key), std::move(value));
    makeOwn(1);
    ::new (data_ + size_) value_type(std::move(entry));
    ++size_;
    ++store_->used;
    // The new entry is appended, then rotated into its sorted place. Example: keys a,c,d and
    // insert b at index 1 gives a,c,d,b, and rotating [1,4) so the last element comes first gives
    // a,b,c,d.
    std::rotate(data_ + index, data_ + size_ - 1, data_ + size_);
    return data_ + index;
}

CScriptParams::iterator CScriptParams::erase(const_iterator position)
{
    // position may point into a shared array, so it becomes an index before makeOwn swaps in a
    // private copy.
    const size_type index = static_cast<size_type>(position - data_);
    makeOwn();
    std::move(data_ + index + 1, data_ + size_, data_ + index);
    --size_;
    --store_->used;
    // After the shift the last slot holds a moved-from entry; destroying it and lowering `used`
    // keeps `used` equal to the list size.
    std::destroy_at(data_ + size_);
    return data_ + index;
}

CScriptParams::size_type CScriptParams::erase(std::string_view key)
{
    // The const find is used so that a missing key does not make the list copy a shared store.
    const const_iterator at = std::as_const(*this).find(key);
    if (at == cend())
        return 0;
    erase(at);
    return 1;
}

bool CScriptParams::operator==(const CScriptParams& other) const
{
    // Both lists are sorted with unique keys, so comparing entries in order is the same as
    // comparing them as maps.
    return std::equal(begin(), end(), other.begin(), other.end());
}

CScriptParams CScriptParams::Slab::take(std::vector<value_type>& pending, std::size_t from)
{
    CScriptParams list;
    const auto first = pending.begin() + static_cast<std::ptrdiff_t>(from);
    // An empty range gives a list with no store and leaves the slab untouched.
    if (first == pending.end())
        return list;
    // Sort by key keeping equal keys in arrival order, then keep the last of each run. Tags
    // are short: an insertion sort needs no buffer.
    const auto byKey = [](const value_type& a, const value_type& b) { return a.first < b.first; };
    if (pending.end() - first > 32) {
        std::stable_sort(first, pending.end(), byKey);
    } else {
        for (auto it = first + 1; it < pending.end(); ++it) {
            // Entries not smaller than their predecessor stay where they are. The inner loop
            // shifts only while strictly smaller, so equal keys keep arrival order, as stable_sort
            // does.
            if (!byKey(*it, it[-1]))
                continue;
            value_type entry = std::move(*it);
            auto hole = it;
            for (; hole != first && byKey(entry, hole[-1]); --hole)
                *hole = std::move(hole[-1]);
            *hole = std::move(entry);
        }
    }
    auto kept = first;
    // An entry is skipped when the next one has the same key, so only the last of each run is
    // kept. Example: b=1, a=2, b=3 sorts to a=2, b=1, b=3 and keeps a=2, b=3.
    for (auto it = first; it != pending.end(); ++it) {
        if (it + 1 != pending.end() && it[1].first == it->first)
            continue;
        if (kept != it)
            *kept = std::move(*it);
        ++kept;
    }
    const auto count = static_cast<uint32_t>(kept - first);
    // When the slab is full, the object drops its own reference. The old slab lives on in the
    // lists that point into it.
    if (!current_ || current_->capacity - current_->used < count) {
        // The number of entries that fit in one large page after the header.
        constexpr auto kLargeEntries
            = static_cast<uint32_t>((kLargePageBytes - sizeof(Store)) / sizeof(value_type));
        // The first slab takes kFirstSlabEntries entries, and each later one doubles its
        // predecessor's capacity, capped at what one large page holds.
        const uint32_t next = current_
            ? static_cast<uint32_t>(std::min<uint64_t>(uint64_t(current_->capacity) * 2, kLargeEntries))
            : kFirstSlabEntries;
        release(current_);
        // A list bigger than the next slab gets a store of exactly its size. Being full, that
        // store is replaced on the next take, which doubles from its capacity.
        if (count > next)
            current_ = newStore(count, true); // one tag with thousands of parameters
        else
            current_ = newStore(next, true, next == kLargeEntries);
    }
    value_type* target = current_->entries() + current_->used;
    for (uint32_t i = 0; i < count; ++i, ++current_->used)
        ::new (target + i) value_type(std::move(first[i]));
    // This leaves pending as it was before this tag's entries, [0, from).
    pending.erase(first, pending.end());
    // The list holds its own reference besides current_. The slab flag keeps ownsStore false, so
    // any edit through the list copies the entries out first.
    retain(current_);
    list.store_ = current_;
    list.data_ = target;
    list.size_ = count;
    return list;
}

} // namespace velmora
