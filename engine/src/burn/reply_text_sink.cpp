#include "burn/reply_text_sink.h"

#include <algorithm>
#include <cstdint>

namespace orva {

KeptRoom<std::string>& replyRoom() {
  // Never destroyed: a reply may be handed back while the process exits.
  static auto* room = new KeptRoom<std::string>;
  return *room;
}

SharedReplies& sharedReplies() {
  // Never destroyed, like the replies it may hold.
  static auto* replies = new SharedReplies;
  return *replies;
}

void SharedReplies::share(const char* data) {
  std::lock_guard lock(mutex_);
  entries_[data] = Entry{};
}

void SharedReplies::handedOut(const char* data) {
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(data); it != entries_.end()) it->second.out = true;
}

bool SharedReplies::readable(const char* data) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(data);
  return it != entries_.end() && it->second.out;
}

bool SharedReplies::keep(std::unique_ptr<std::string>& reply) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(reply->data());
  if (it == entries_.end()) return false;
  it->second.kept = std::move(reply);
  return true;
}

void SharedReplies::letGo(const char* data) {
  std::unique_ptr<std::string> kept;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(data);
    if (it == entries_.end()) return;
    kept = std::move(it->second.kept);
    entries_.erase(it);
  }
  // Outside the lock, as orva_free does: its room serves the next reply.
  if (kept) replyRoom().giveBack(std::move(*kept));
}

ReplyTextSink::ReplyTextSink(std::string_view head) : ReplyTextSink(head, replyRoom().take()) {}

ReplyTextSink::ReplyTextSink(std::string_view head, std::string room)
    : out_(std::move(room)), stage_(new char[kStage]), at_(stage_.get()) {
  out_.assign(head);
}

void ReplyTextSink::line(std::string_view t) {
  std::string& out = gathered();
  if (touching_) ahead(t.size() * 6 + 2);  // each character escaped at most as \u00XX
  for (char c : t) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (u < 0x20) {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    } else {
      out.push_back(c);
    }
  }
  out += "\\n";
  ++lines_;
}

void ReplyTextSink::ahead(size_t more) {
  // Only a large reply's pages are worth a thread: a photo's runs to tens of
  // megabytes, written by the one thread that joins the writers' parts.
  if (!touching_ && out_.capacity() < kTouchedFrom) return;
  touching_ = true;
  toucher_.ahead(out_.data(), out_.capacity(), out_.size() + more);
}

std::string& ReplyTextSink::owned() {
  toucher_.stop();
  touching_ = false;
  return gathered();
}

void ReplyTextSink::appendTo(ReplyTextSink& to, size_t from, size_t lines) const {
  const size_t gathered = std::min(from, out_.size());
  const std::string_view tail = std::string_view(out_).substr(gathered);
  const std::string_view staged(stage_.get() + (from - gathered), size_t(at_ - stage_.get()) - (from - gathered));
  std::string& out = to.gathered();
  to.ahead(tail.size() + staged.size());
  out.append(tail);
  out.append(staged);
  to.lines_ += lines;
}

void ReplyTextSink::flush() {
  if (touching_) ahead(size_t(at_ - stage_.get()));
  out_.append(stage_.get(), size_t(at_ - stage_.get()));
  at_ = stage_.get();
}

}  // namespace orva
