#pragma once
// Lines waiting to go, sent as the character-counting window lets them.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "grbl/character_window.h"

namespace grbl {

template <class Tag>
class CharacterCountingQueue {
 public:
  static constexpr size_t capacity = kReceiveBufferBytes;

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
      if (!window_.admits(cost)) break;
      window_.sent(cost, pending_.front().second);
      write(std::move(pending_.front().first), pending_.front().second);
      pending_.pop_front();
      ++sent;
    }
    return sent;
  }

  std::optional<Tag> acknowledge() { return window_.acknowledge(); }

  // Lines already sent stay counted: their answers are still on the way.
  void removeQueued() { pending_.clear(); }

  void removeAll() {
    pending_.clear();
    window_.clear();
  }

  size_t bytesUnanswered() const { return window_.bytes(); }
  size_t pendingCount() const { return pending_.size(); }
  size_t unansweredCount() const { return window_.count(); }

 private:
  std::deque<std::pair<std::string, Tag>> pending_;
  CharacterWindow<Tag> window_;
};

}  // namespace grbl
