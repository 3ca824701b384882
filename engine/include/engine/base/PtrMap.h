// PtrMap: a hash map keyed by pointer, stored flat (open addressing, linear
// probing, deletion by shifting back). A look-up touches one slot in the usual
// case and inserting or erasing allocates nothing, so a room of many thousand
// nodes can enter and leave without one small allocation per node.
//
// Values move when the table grows or an entry is erased: a reference or pointer
// into it holds only until the next insert or erase. Iteration order is unspecified.
// Depends on: nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace engine {

template <class V>
class PtrMap {
public:
    V* find(const void* key) {
        if (slots_.empty()) return nullptr;
        for (size_t i = home(key);; i = next(i)) {
            if (slots_[i].key == key) return &slots_[i].value;
            if (slots_[i].key == kEmpty) return nullptr;
        }
    }
    const V* find(const void* key) const { return const_cast<PtrMap*>(this)->find(key); }
    bool contains(const void* key) const { return find(key) != nullptr; }

    // The value under `key`, default-made if it was not there.
    V& operator[](const void* key) {
        if (V* v = find(key)) return *v;
        if ((size_ + 1) * 2 > slots_.size()) grow();
        size_t i = home(key);
        while (slots_[i].key != kEmpty) i = next(i);
        slots_[i].key = key;
        slots_[i].value = V();
        ++size_;
        return slots_[i].value;
    }

    bool erase(const void* key) {
        if (slots_.empty()) return false;
        size_t hole = home(key);
        while (slots_[hole].key != key) {
            if (slots_[hole].key == kEmpty) return false;
            hole = next(hole);
        }
        // Pull later entries of the run back over the hole, so no look-up ever
        // stops at it early.
        for (size_t i = next(hole); slots_[i].key != kEmpty; i = next(i)) {
            size_t h = home(slots_[i].key);
            bool reachable = hole <= i ? (h <= hole || h > i) : (h <= hole && h > i);
            if (!reachable) continue;
            slots_[hole].key = slots_[i].key;
            slots_[hole].value = std::move(slots_[i].value);
            hole = i;
        }
        slots_[hole].key = kEmpty;
        slots_[hole].value = V();
        --size_;
        return true;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() {
        slots_.clear();
        size_ = 0;
    }

private:
    // An empty slot's key: the address of a tag no caller can hold.
    static inline const char emptyTag_ = 0;
    static inline const void* const kEmpty = &emptyTag_;
    struct Slot {
        const void* key = kEmpty;
        V value{};
    };

    size_t home(const void* key) const {
        // Fibonacci hashing: nearby addresses land far apart.
        uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
        return size_t(h >> shift_);
    }
    size_t next(size_t i) const { return (i + 1) & (slots_.size() - 1); }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        const size_t cap = old.empty() ? 16 : old.size() * 2;
        slots_.assign(cap, Slot());
        shift_ = 64;
        for (size_t c = cap; c > 1; c >>= 1) --shift_;
        for (auto& s : old) {
            if (s.key == kEmpty) continue;
            size_t i = home(s.key);
            while (slots_[i].key != kEmpty) i = next(i);
            slots_[i].key = s.key;
            slots_[i].value = std::move(s.value);
        }
    }

    std::vector<Slot> slots_;  // a power of two in size, at most half full: short runs
    size_t size_ = 0;
    unsigned shift_ = 64;
};

}  // namespace engine
