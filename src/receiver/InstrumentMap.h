// A per-instrument map (instrument number to entry) with a dense index of its
// entries for the low instrument numbers, where the exchange's numbers fall:
// the receive path finds an entry through one load from the index instead of
// a bucket division and a walk of the bucket's nodes.
//
// The index holds addresses of the map's nodes, so it lives next to the map
// and every operation that can free a node (erase, clear, assignment) empties
// it; inserting never moves a node, so it leaves the index as it is. The map
// itself behaves exactly as the unordered_map it wraps: same entries, same
// order of iteration, operator[] inserts a zeroed entry.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

template <class V>
class CInstrumentMap {
  public:
    using Map = std::unordered_map<int32_t, V>;
    using key_type = typename Map::key_type;
    using mapped_type = typename Map::mapped_type;
    using iterator = typename Map::iterator;
    using const_iterator = typename Map::const_iterator;

    // Numbers 0 to kIndexed - 1 are indexed; any other stays in the map alone.
    static constexpr int32_t kIndexed = 4096;

    explicit CInstrumentMap(std::size_t buckets = 0)
        : m_map(buckets), m_index(static_cast<std::size_t>(kIndexed), nullptr) {}
    CInstrumentMap(const CInstrumentMap& other)
        : m_map(other.m_map), m_index(static_cast<std::size_t>(kIndexed), nullptr) {}
    CInstrumentMap& operator=(const CInstrumentMap& other) { return *this = other.m_map; }
    CInstrumentMap& operator=(const Map& map) {
        m_map = map;
        Forget();
        return *this;
    }
    CInstrumentMap& operator=(Map&& map) {
        m_map = std::move(map);
        Forget();
        return *this;
    }
    ~CInstrumentMap() = default;

    // Read-only access to the wrapped map (for copies and readers of the whole).
    operator const Map&() const { return m_map; }  // NOLINT(google-explicit-constructor)
    const Map& map() const { return m_map; }

    // ---- the receive path: through the index. Neither is for a thread other
    // than the one that receives, since both may write the index.
    // The entry of `key`, or null when there is none (nothing is inserted).
    V* Find(int32_t key) {
        V** slot = Slot(key);
        if (slot != nullptr && *slot != nullptr) {
            return *slot;
        }
        const auto it = m_map.find(key);
        if (it == m_map.end()) {
            return nullptr;
        }
        if (slot != nullptr) {
            *slot = &it->second;
        }
        return &it->second;
    }
    // The entry of `key`, inserted zeroed if there is none, as operator[].
    V& Entry(int32_t key) {
        V** slot = Slot(key);
        if (slot != nullptr && *slot != nullptr) {
            return **slot;
        }
        V& entry = m_map[key];
        if (slot != nullptr) {
            *slot = &entry;
        }
        return entry;
    }

    // ---- the unordered_map's own operations used elsewhere; none of them
    // writes the index except to empty it, so readers on other threads see
    // what they would see with the plain map.
    V& operator[](int32_t key) { return m_map[key]; }
    V& at(int32_t key) { return m_map.at(key); }
    const V& at(int32_t key) const { return m_map.at(key); }
    iterator find(int32_t key) { return m_map.find(key); }
    const_iterator find(int32_t key) const { return m_map.find(key); }
    std::size_t count(int32_t key) const { return m_map.count(key); }
    iterator begin() { return m_map.begin(); }
    iterator end() { return m_map.end(); }
    const_iterator begin() const { return m_map.begin(); }
    const_iterator end() const { return m_map.end(); }
    std::size_t size() const { return m_map.size(); }
    bool empty() const { return m_map.empty(); }
    std::size_t erase(int32_t key) {
        Forget();
        return m_map.erase(key);
    }
    void clear() {
        Forget();
        m_map.clear();
    }

  private:
    V** Slot(int32_t key) {
        return key >= 0 && key < kIndexed ? &m_index[static_cast<std::size_t>(key)] : nullptr;
    }
    void Forget() { std::fill(m_index.begin(), m_index.end(), nullptr); }

    Map m_map;
    // Sized once at construction, so that the receive path never allocates.
    std::vector<V*> m_index;
};
