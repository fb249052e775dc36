// CScriptParams: a tag's parameters, sorted by key in one flat array of shared storage.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmora {

// A parsed script holds hundreds of thousands of tags with a handful of short parameters
// each. A tree node per parameter made parsing a matter of allocating and faulting in fresh
// memory, so the entries of a list sit in one array, and the parser packs the arrays of many
// tags into one reference-counted slab. A copy shares its array (blocks are copied before
// they run and kept in logs long after their script is gone: the slab lives as long as any
// list in it); the first edit copies the entries into a store of the list's own.
//
// It reads like the ordered map it replaced: find, iteration in byte order of the key,
// operator[], insert_or_assign, emplace, erase. Keys must not be edited through an iterator,
// and an edit may move the entries, so a reference into the list does not survive one.
// Iterating a non-const list counts as an edit.
class CScriptParams {
public:
    using key_type = std::string;
    using mapped_type = std::string;
    using value_type = std::pair<std::string, std::string>;
    using size_type = std::size_t;
    using iterator = value_type*;
    using const_iterator = const value_type*;

    class Slab;

    CScriptParams() = default;
    // As a map built from a list: the first of equal keys wins.
    CScriptParams(std::initializer_list<value_type> entries);
    // As a map built from a range: the first of equal keys wins.
    template <class Iterator> CScriptParams(Iterator first, Iterator last)
    {
        if constexpr (std::is_base_of_v<std::forward_iterator_tag,
                          typename std::iterator_traits<Iterator>::iterator_category>)
            reserve(static_cast<size_type>(std::distance(first, last)));
        for (; first != last; ++first) {
            value_type entry = *first;
            emplace(std::move(entry.first), std::move(entry.second));
        }
    }
    CScriptParams(const CScriptParams& other) noexcept
        : store_(other.store_)
        , data_(other.data_)
        , size_(other.size_)
    {
        retain(store_);
    }
    CScriptParams(CScriptParams&& other) noexcept
        : store_(other.store_)
        , data_(other.data_)
        , size_(other.size_)
    {
        other.store_ = nullptr;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    CScriptParams& operator=(const CScriptParams& other) noexcept
    {
        CScriptParams copy(other);
        swap(copy);
        return *this;
    }
    CScriptParams& operator=(CScriptParams&& other) noexcept
    {
        CScriptParams moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~CScriptParams() { release(store_); }

    void swap(CScriptParams& other) noexcept
    {
        std::swap(store_, other.store_);
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }

    const_iterator begin() const { return data_; }
    const_iterator end() const { return data_ + size_; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    iterator begin()
    {
        makeOwn();
        return data_;
    }
    iterator end()
    {
        makeOwn();
        return data_ + size_;
    }
    bool empty() const { return size_ == 0; }
    size_type size() const { return size_; }
    void clear();
    void reserve(size_type count);

    const_iterator find(std::string_view key) const
    {
        const const_iterator at = lowerBound(key);
        return at != end() && at->first == key ? at : end();
    }
    iterator find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != end(); }
    size_type count(std::string_view key) const { return contains(key) ? 1 : 0; }

    // The value under key, inserted empty when absent.
    std::string& operator[](std::string_view key) { return place(key).first->second; }
    std::pair<iterator, bool> insert_or_assign(std::string_view key, std::string value)
    {
        const auto placed = place(key);
        placed.first->second = std::move(value);
        return placed;
    }
    // Leaves an existing value alone, as a map does.
    std::pair<iterator, bool> emplace(std::string_view key, std::string value);
    std::pair<iterator, bool> insert(value_type entry)
    {
        return emplace(entry.first, std::move(entry.second));
    }

    iterator erase(const_iterator position);
    size_type erase(std::string_view key);

    bool operator==(const CScriptParams& other) const;

private:
    // Header of an array of entries; `used` of them are constructed.
    struct Store {
        std::atomic<uint32_t> refs;
        uint32_t capacity;
        uint32_t used;
        bool slab; // many lists point into it: never edited in place
        bool large; // one large page, aligned to it
        value_type* entries() { return reinterpret_cast<value_type*>(this + 1); }
    };
    static_assert(sizeof(Store) % alignof(value_type) == 0);

    static Store* newStore(uint32_t capacity, bool slab, bool large = false);
    static void retain(Store* store)
    {
        if (store)
            store->refs.fetch_add(1, std::memory_order_relaxed);
    }
    static void release(Store* store)
    {
        if (store && store->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            destroy(store);
    }
    static void destroy(Store* store);

    const_iterator lowerBound(std::string_view key) const;
    // Gives the list a private store with room for `extra` more entries.
    void makeOwn(size_type extra = 0);
    bool ownsStore() const
    {
        return store_ && !store_->slab && store_->refs.load(std::memory_order_acquire) == 1;
    }
    // Finds or inserts key (with an empty value).
    std::pair<iterator, bool> place(std::string_view key);
    iterator insertAt(size_type index, std::string_view key, std::string value);

    Store* store_ = nullptr;
    value_type* data_ = nullptr;
    uint32_t size_ = 0;
};

// Packs the parameter lists of many tags into shared arrays, one allocation per few
// thousand entries. The lists it hands out keep their slab alive after the slab object dies.
class CScriptParams::Slab {
public:
    Slab() = default;
    Slab(const Slab&) = delete;
    Slab& operator=(const Slab&) = delete;
    ~Slab() { release(current_); }

    // Moves entries [from, end) of pending into a list and drops them from pending. Equal
    // keys keep the value that came last, as assignments to a map do.
    CScriptParams take(std::vector<value_type>& pending, std::size_t from);

private:
    Store* current_ = nullptr;
};

} // namespace velmora
