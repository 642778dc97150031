#pragma once
// Lines of text written straight into a reply as the inside of one of its
// JSON strings: escaped as they come, each ended by an escaped line end. A
// photo's G-code runs to tens of megabytes, and writing it once more to
// escape it would cost as much as making it.
//
// This is the one place that knows the text lands inside a JSON string;
// whoever writes lines into it writes plain text.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kept_room.h"
#include "page_toucher.h"

namespace orva {

// The room of large replies handed back (see orva_free), for the next one.
KeptRoom<std::string>& replyRoom();

// Replies that the engine goes on reading once they are handed out: a burn's
// packed moves are kept once, in the reply, for the caller and for
// "renderBurn" alike. Handed back through orva_free, such a reply is kept
// here until the engine lets go of it too.
class SharedReplies {
 public:
  // The reply that starts at `data` is to be read by the engine as well.
  void share(const char* data);
  // It has been handed out (orva_call): it lives until both let go.
  void handedOut(const char* data);
  // Whether the engine may read it: handed out, and not let go.
  bool readable(const char* data);
  // For orva_free: takes the reply while the engine still reads it (true).
  bool keep(std::unique_ptr<std::string>& reply);
  // The engine reads it no more; one handed back already is freed.
  void letGo(const char* data);

 private:
  struct Entry {
    bool out = false;
    std::unique_ptr<std::string> kept;
  };
  std::mutex mutex_;
  std::unordered_map<const char*, Entry> entries_;
};
SharedReplies& sharedReplies();

class ReplyTextSink {
 public:
  // Room a fast line may take; see begin().
  static constexpr size_t kLongestFastLine = 158;

  // The lines follow `head`, the reply up to the string's opening quote.
  explicit ReplyTextSink(std::string_view head);
  // The same in `room` instead of the room kept for large replies.
  ReplyTextSink(std::string_view head, std::string room);

  // One whole line of any text.
  void line(std::string_view text);

  // The fast road for lines written millions of times: begin() gives room
  // for up to kLongestFastLine characters that JSON takes as they are (no
  // quote, backslash or control character), end() takes the line's end.
  char* begin() {
    if (size_t(stage_.get() + kStage - at_) < kLongestFastLine + 2) flush();
    return at_;
  }
  void end(char* at) {
    *at++ = '\\';
    *at++ = 'n';
    at_ = at;
    ++lines_;
  }

  // The same road for a writer that holds the place in a register of its
  // own for many lines: before each line its room is begin()'s while the
  // place is not past fastLimit(); ended() says where its lines end and how
  // many there were.
  const char* fastLimit() const { return stage_.get() + kStage - (kLongestFastLine + 2); }
  void ended(char* at, size_t lines) {
    at_ = at;
    lines_ += lines;
  }

  // This sink's text from `from` on (as text() counts it), holding `lines`
  // lines, written after `to`'s: taken from where it lies, without first
  // gathering it here, which would copy it once more.
  void appendTo(ReplyTextSink& to, size_t from, size_t lines) const;
  // The head and every line, to be grown or taken: nothing touches the
  // room ahead any more.
  std::string& owned();
  // The room of the text, emptied, for another sink.
  std::string takeRoom() {
    toucher_.stop();
    touching_ = false;
    at_ = stage_.get();
    out_.clear();
    return std::move(out_);
  }

  size_t lines() const { return lines_; }
  // The head and every line so far.
  const std::string& text() { return gathered(); }

 private:
  std::string& gathered() {
    if (at_ != stage_.get()) flush();
    return out_;
  }
  void flush();
  // The room's pages up to `more` bytes past the text are to be written
  // now: a large reply's are made ahead on a thread of their own, and a
  // write past the room, which moves it, first stops that thread.
  void ahead(size_t more);
  static constexpr size_t kTouchedFrom = size_t(8) << 20;
  bool touching_ = false;

  std::string out_;
  // Fast lines not yet in out_: they go into it a large block at a time.
  static constexpr size_t kStage = size_t(1) << 16;
  std::unique_ptr<char[]> stage_;
  char* at_;
  size_t lines_ = 0;
  // Last, so that it stops before the room goes. A megabyte ahead is
  // several parts of a photo.
  PageToucher toucher_{size_t(1) << 20};
};

}  // namespace orva
