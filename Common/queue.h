#pragma once
// TQueue<T>: the work queue shared by worker threads (which pop) and the main thread (which pushes
// and moves visible items forward). The items are a list whose last entry is the front of the
// queue (the next to leave); new items enter at list index 0. Every operation below holds the
// queue's own lock for its duration. Items() is the raw list for a caller that fills or reads it
// directly; such a caller brackets its work with Lock() and Unlock() (the lock is re-entrant, so
// the operations may be called inside the bracket).
#include <algorithm>
#include <deque>
#include <mutex>

namespace common {

template <typename T>
class TQueue {
public:
    // Puts Value at the back of the queue (list index 0).
    void Push(const T& value) {
        std::lock_guard guard(lock_);
        items_.push_front(value);
    }

    // Removes and returns the front item; the empty value of T when the queue is empty.
    T Pop() {
        std::lock_guard guard(lock_);
        if (items_.empty()) return T{};
        T value = std::move(items_.back());
        items_.pop_back();
        return value;
    }

    // Moves Value to the front (it leaves next); nothing when it is not queued.
    void MoveFirst(const T& value) {
        std::lock_guard guard(lock_);
        MoveTo(value, static_cast<long long>(items_.size()) - 1);
    }

    // Moves Value to place Idx counted from the front (0 = next to leave); a place beyond the back
    // puts it at the back. Nothing when it is not queued.
    void MoveIndex(const T& value, int idx) {
        std::lock_guard guard(lock_);
        MoveTo(value, static_cast<long long>(items_.size()) - idx - 1);
    }

    // Removes the first occurrence (in list order) of Value.
    void Remove(const T& value) {
        std::lock_guard guard(lock_);
        auto it = std::find(items_.begin(), items_.end(), value);
        if (it != items_.end()) items_.erase(it);
    }

    int Count() const {
        std::lock_guard guard(lock_);
        return static_cast<int>(items_.size());
    }

    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }

    // The raw list (index 0 = back of the queue); not locked, see above.
    std::deque<T>& Items() { return items_; }

private:
    // The list index Target counts as in the list: the item is taken out, then inserted there.
    void MoveTo(const T& value, long long target) {
        auto it = std::find(items_.begin(), items_.end(), value);
        if (it == items_.end()) return;
        if (target < 0) target = 0;
        T item = std::move(*it);
        items_.erase(it);
        target = std::min<long long>(target, static_cast<long long>(items_.size()));
        items_.insert(items_.begin() + target, std::move(item));
    }

    mutable std::recursive_mutex lock_;
    std::deque<T> items_;
};

} // namespace common
