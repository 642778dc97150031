#include "burn/reply_text_sink.h"

#include <algorithm>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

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
  std::string& out = text();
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

void ReplyTextSink::faultIn(size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (out_.data() != faulted_) {
    faulted_ = out_.data();
    faultedTo_ = 0;
  }
  if (bytes <= faultedTo_) return;
  constexpr size_t kAhead = size_t(2) << 20;
  constexpr uintptr_t kPage = 4096;
  const size_t to = std::min(out_.capacity(), bytes + kAhead);
  const uintptr_t begin = (uintptr_t(faulted_) + faultedTo_ + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (uintptr_t(faulted_) + to) & ~(kPage - 1);
  // Only pages within the room, and their contents stay as they are; where
  // the system cannot, the pages come as they are written.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
  faultedTo_ = to;
#else
  (void)bytes;
#endif
}

void ReplyTextSink::appendTo(ReplyTextSink& to, size_t from, size_t lines) const {
  const size_t gathered = std::min(from, out_.size());
  const std::string_view tail = std::string_view(out_).substr(gathered);
  const std::string_view staged(stage_.get() + (from - gathered), size_t(at_ - stage_.get()) - (from - gathered));
  std::string& out = to.text();
  to.faultIn(out.size() + tail.size() + staged.size());
  out.append(tail);
  out.append(staged);
  to.lines_ += lines;
}

void ReplyTextSink::flush() {
  out_.append(stage_.get(), size_t(at_ - stage_.get()));
  at_ = stage_.get();
}

}  // namespace orva
