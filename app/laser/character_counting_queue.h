#pragma once
// GRBL's character-counting flow control: several lines may sit in the
// controller's receive buffer at once, but never more bytes than it holds.
// Every line sent stays counted until GRBL answers it ("ok" or "error:"),
// and GRBL answers strictly in order.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

template <class Tag>
class CharacterCountingQueue {
 public:
  // GRBL's serial receive buffer is 128 bytes; one is kept free so the ring
  // buffer never reads as empty when it is full.
  static constexpr size_t capacity = 127;

  void enqueue(std::string line, Tag tag) { pending_.emplace_back(std::move(line), std::move(tag)); }

  // What the caller must now write, in order, each followed by a line feed.
  std::vector<std::pair<std::string, Tag>> takeSendable() {
    std::vector<std::pair<std::string, Tag>> out;
    takeSendable([&](std::string&& line, const Tag& tag) { out.emplace_back(std::move(line), tag); });
    return out;
  }

  // The same, handed to `write(std::string&&, const Tag&)` line by line
  // without gathering them first; returns how many lines went.
  template <class Write>
  size_t takeSendable(Write&& write) {
    size_t sent = 0;
    while (!pending_.empty()) {
      const size_t cost = pending_.front().first.size() + 1;
      // A line too long for the buffer still goes, but only on its own.
      if (bytesUnanswered_ + cost > capacity && !unanswered_.empty()) break;
      unanswered_.emplace_back(cost, pending_.front().second);
      bytesUnanswered_ += cost;
      write(std::move(pending_.front().first), pending_.front().second);
      pending_.pop_front();
      ++sent;
    }
    return sent;
  }

  // The oldest unanswered line's tag, now answered; none when nothing was sent.
  std::optional<Tag> acknowledge() {
    if (unanswered_.empty()) return std::nullopt;
    auto [cost, tag] = std::move(unanswered_.front());
    unanswered_.pop_front();
    bytesUnanswered_ -= cost;
    return std::optional<Tag>(std::move(tag));
  }

  // Lines already sent stay counted: their answers are still on the way.
  void removeQueued() { pending_.clear(); }

  void removeAll() {
    pending_.clear();
    unanswered_.clear();
    bytesUnanswered_ = 0;
  }

  size_t bytesUnanswered() const { return bytesUnanswered_; }
  size_t pendingCount() const { return pending_.size(); }
  size_t unansweredCount() const { return unanswered_.size(); }

 private:
  std::deque<std::pair<std::string, Tag>> pending_;
  std::deque<std::pair<size_t, Tag>> unanswered_;
  size_t bytesUnanswered_ = 0;
};
