#pragma once
// GRBL's character-counting flow control: several lines may sit in the
// controller's receive buffer at once, but never more bytes than it holds.
// Every line sent stays counted until GRBL answers it ("ok" or "error:"),
// and GRBL answers strictly in order.
#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

namespace grbl {

// GRBL's serial receive buffer is 128 bytes; one is kept free so the ring
// buffer never reads as empty when it is full.
constexpr size_t kReceiveBufferBytes = 127;

// The lines sent and not yet answered, each with the caller's tag.
template <class Tag>
class CharacterWindow {
 public:
  explicit CharacterWindow(size_t capacity = kReceiveBufferBytes) : capacity_(capacity) {}

  // Whether a line costing `cost` bytes (its line feed included) may go
  // now, behind `aheadBytes` in `aheadLines` lines about to go first. A line
  // too long for the buffer still goes, but only on its own.
  bool admits(size_t cost, size_t aheadBytes = 0, size_t aheadLines = 0) const {
    return bytes_ + aheadBytes + cost <= capacity_ || (sent_.empty() && aheadLines == 0);
  }

  void sent(size_t cost, Tag tag) {
    sent_.emplace_back(cost, std::move(tag));
    bytes_ += cost;
  }

  // The oldest unanswered line's tag, now answered; none when nothing was sent.
  std::optional<Tag> acknowledge() {
    if (sent_.empty()) return std::nullopt;
    auto [cost, tag] = std::move(sent_.front());
    sent_.pop_front();
    bytes_ -= cost;
    return std::optional<Tag>(std::move(tag));
  }

  // After a reset: the answers will never come.
  void clear() {
    sent_.clear();
    bytes_ = 0;
  }

  size_t bytes() const { return bytes_; }
  size_t count() const { return sent_.size(); }
  bool empty() const { return sent_.empty(); }

 private:
  size_t capacity_;
  std::deque<std::pair<size_t, Tag>> sent_;
  size_t bytes_ = 0;
};

}  // namespace grbl
