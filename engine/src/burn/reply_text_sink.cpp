#include "burn/reply_text_sink.h"

namespace orva {

KeptRoom<std::string>& replyRoom() {
  // Never destroyed: a reply may be handed back while the process exits.
  static auto* room = new KeptRoom<std::string>;
  return *room;
}

ReplyTextSink::ReplyTextSink(std::string_view head)
    : out_(replyRoom().take()), stage_(new char[kStage]), at_(stage_.get()) {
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

void ReplyTextSink::flush() {
  out_.append(stage_.get(), size_t(at_ - stage_.get()));
  at_ = stage_.get();
}

}  // namespace orva
