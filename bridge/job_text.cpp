#include "job_text.h"

#include <cstring>

namespace bridge {
namespace {

// Large enough that the per-block cost vanishes, small enough that the last
// block's unused room doesn't matter on a small board.
constexpr size_t kBlockBytes = 1 << 20;

}  // namespace

JobText::JobText(const std::vector<std::string>& lines) {
  for (const std::string& l : lines) append(l);
}

void JobText::append(std::string_view line) {
  size_t need = line.size() + 1;
  if (blocks_.empty() || kBlockBytes - blocks_.back().used < need) {
    // A line never spans two blocks.
    blocks_.push_back({std::make_unique<char[]>(std::max(kBlockBytes, need)), 0});
  }
  Block& b = blocks_.back();
  std::memcpy(b.data.get() + b.used, line.data(), line.size());
  b.data[b.used + line.size()] = '\n';
  b.used += need;
  bytes_ += need;
  ++lines_;
}

std::string_view JobText::next(Position& at) const {
  while (at.block < blocks_.size() && at.offset >= blocks_[at.block].used) {
    ++at.block;
    at.offset = 0;
  }
  if (at.block >= blocks_.size()) return {};
  const Block& b = blocks_[at.block];
  const char* start = b.data.get() + at.offset;
  const char* end = static_cast<const char*>(std::memchr(start, '\n', b.used - at.offset));
  size_t len = static_cast<size_t>(end - start) + 1;
  at.offset += len;
  return {start, len};
}

std::vector<std::string> JobText::lines() const {
  std::vector<std::string> out;
  out.reserve(lines_);
  Position at;
  for (std::string_view l = next(at); !l.empty(); l = next(at)) out.emplace_back(l.substr(0, l.size() - 1));
  return out;
}

void JobText::clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  lines_ = 0;
  bytes_ = 0;
}

}  // namespace bridge
