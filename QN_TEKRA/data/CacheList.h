#pragma once
// `CCacheList`: a bounded list of cached objects with hit counts. Entries
// keep their insertion order; when the list is full a new object takes the
// place of the least-hit entry (the first of them on a tie), which keeps its
// position in the list and starts again at 0 hits.
//
// The list owns its objects; an object evicted or removed is handed to the
// caller.
#include <cstdint>
#include <list>
#include <memory>
#include <utility>

namespace tekra {

constexpr std::int32_t kDefaultCacheListCapacity = 50;

template <class Object>
class CCacheList {
  public:
    struct Entry {
        std::unique_ptr<Object> object;
        std::int32_t hits = 0;
    };
    using Position = typename std::list<Entry>::iterator;

    CCacheList() = default;
    explicit CCacheList(std::int32_t capacity) { SetCapacity(capacity); }

    // 0 when {object, 0 hits} was appended at the tail; 1 when the list was
    // full and the least-hit entry took the object in place: its old object
    // goes to `evicted` (freed when `evicted` is null).
    int Add(std::unique_ptr<Object> object, std::unique_ptr<Object>* evicted) {
        if (Count() < capacity_) {
            entries_.push_back(Entry{std::move(object), 0});
            return 0;
        }
        Position least = LeastHit();
        std::unique_ptr<Object> old = std::exchange(least->object, std::move(object));
        least->hits = 0;
        if (evicted != nullptr) *evicted = std::move(old);
        return 1;
    }

    // The entry with the fewest hits, the first in list order on a tie;
    // `End()` when the list is empty.
    Position LeastHit() {
        Position least = entries_.end();
        for (Position p = entries_.begin(); p != entries_.end(); ++p) {
            if (least == entries_.end() || p->hits < least->hits) least = p;
        }
        return least;
    }

    // 0 with the entry's object in `object` (freed when null); -1 when the
    // position holds no entry.
    int RemoveAt(Position position, std::unique_ptr<Object>* object) {
        if (position == entries_.end()) return -1;
        if (object != nullptr) *object = std::move(position->object);
        entries_.erase(position);
        return 0;
    }
    // Hit count + 1.
    void Touch(Position position) {
        if (position != entries_.end()) ++position->hits;
    }
    // 1 with the hit count in `count`; 0 when the position holds no entry.
    int GetHits(Position position, std::int32_t* count) const {
        if (position == entries_.end()) return 0;
        *count = position->hits;
        return 1;
    }
    Object* ObjectAt(Position position) const {
        return position == entries_.end() ? nullptr : position->object.get();
    }

    std::int32_t Count() const { return static_cast<std::int32_t>(entries_.size()); }
    std::int32_t GetCapacity() const { return capacity_; }
    // A list always has room for one entry: a capacity below 1 becomes 1
    // (with none there would be nothing to replace).
    void SetCapacity(std::int32_t capacity) { capacity_ = capacity < 1 ? 1 : capacity; }

    // Iteration from the head: `for (p = Head(); p != End(); p = Next(p))`.
    Position Head() { return entries_.begin(); }
    Position End() { return entries_.end(); }
    static Position Next(Position position) { return std::next(position); }

    // Removes and frees every entry.
    void RemoveAll() { entries_.clear(); }

  private:
    std::list<Entry> entries_;
    std::int32_t capacity_ = kDefaultCacheListCapacity;
};

}  // namespace tekra
