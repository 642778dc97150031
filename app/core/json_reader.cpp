#include "json_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "grbl/utf8.h"

namespace {
constexpr int kMaxDepth = 512;

class Reader {
 public:
  Reader(std::string_view text, JsonTap* tap, JsonReuse* reuse)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), tap_(tap), reuse_(reuse) {}

  void listAt(const JsonListSpan& span, int depth, std::vector<double>& into) {
    p_ = begin_ + span.first;
    if (p_ >= end_ || *p_ != '[') fail("a list expected");
    numbers(into, depth);
    if (p_ != begin_ + span.end) fail("a list that ends elsewhere");
  }

  void flatPart(size_t from, size_t to, std::vector<double>& into) {
    p_ = begin_ + from;
    const char* stop = begin_ + to;
    if (stop >= end_ || (*stop != ',' && *stop != ']')) fail("a cut that is no comma");
    space();
    if (p_ == stop && *stop == ']' && from > 0 && begin_[from - 1] == '[') return;  // the empty list
    while (true) {
      into.push_back(listNumber(0));
      space();
      if (p_ == stop) return;
      if (p_ == end_ || *p_ != ',') fail("a missing comma in a list");
      ++p_;
    }
  }

  Json document() {
    Json out;
    value(out, 0);
    space();
    if (p_ != end_) fail("text after the value");
    return out;
  }

 private:
  // Past a list's "[" into `out`: false when the list is empty (and read).
  bool openList(Json& out, int depth) {
    if (depth > kMaxDepth) fail("lists and maps nested too deeply");
    ++p_;
    out = Json::array();
    space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return false;
    }
    return true;
  }

  // After an item of a list: true when another follows, false at its end.
  bool moreInList() {
    space();
    if (p_ == end_) fail("an unclosed list");
    if (*p_ == ',') {
      ++p_;
      return true;
    }
    if (*p_ == ']') {
      ++p_;
      return false;
    }
    fail("a missing comma in a list");
  }

  // An item of a list of numbers; anything else is read whole and counts as 0.
  double listNumber(int depth) {
    space();
    if (p_ != end_ && (*p_ == '-' || (*p_ >= '0' && *p_ <= '9'))) return realNumber();
    Json other;
    value(other, depth, false);
    return 0.0;
  }

  [[noreturn]] void fail(const char* what) const {
    throw std::runtime_error("The engine's reply is not JSON: " + std::string(what) + " at byte " +
                             std::to_string(p_ - begin_) + ".");
  }
  void space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  void literal(const char* word, size_t n) {
    if (size_t(end_ - p_) < n || std::memcmp(p_, word, n) != 0) fail("an unknown word");
    p_ += n;
  }

  // `onPath`: the members read so far match the start of the tap's path.
  void value(Json& out, int depth, bool onPath = true) {
    space();
    if (p_ == end_) fail("the end of the text where a value belongs");
    switch (*p_) {
      case '{':
        object(out, depth + 1, onPath);
        return;
      case '[':
        array(out, depth + 1);
        return;
      case '"': {
        std::string s;
        string(s);
        out = std::move(s);
        return;
      }
      case 't':
        literal("true", 4);
        out = true;
        return;
      case 'f':
        literal("false", 5);
        out = false;
        return;
      case 'n':
        literal("null", 4);
        out = nullptr;
        return;
      default:
        number(out);
    }
  }

  // Room for more members, the values moved over. Left to itself the map's
  // vector copies them (its elements' names are const, so moving one might
  // throw): a reply's whole shape list, again at each doubling after it.
  static void grow(Json::object_t& members) {
    Json::object_t larger;
    larger.reserve(std::max<size_t>(4, 2 * members.capacity()));
    for (auto& m : members) larger.emplace_back(m.first, std::move(m.second));
    members.swap(larger);
  }

  void object(Json& out, int depth, bool onPath) {
    if (depth > kMaxDepth) fail("lists and maps nested too deeply");
    ++p_;
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return;
    }
    const size_t level = size_t(depth - 1);  // this map's members are path[level]
    while (true) {
      space();
      if (p_ == end_ || *p_ != '"') fail("a map member without a quoted name");
      std::string key;
      string(key);
      space();
      if (p_ == end_ || *p_ != ':') fail("a missing colon");
      ++p_;
      const bool keyOnPath = onPath && tap_ && level < tap_->path.size() && tap_->path[level] == key;
      const bool keyOnReuse = onPath && reuse_ && level < reuse_->path.size() && reuse_->path[level] == key;
      if (keyOnPath && level + 1 == tap_->path.size() && !tap_->found) {
        space();
        if (p_ != end_ && *p_ == '[') {
          tap_->found = true;
          if (tap_->elsewhere && size_t(p_ - begin_) == tap_->elsewhere->first &&
              tap_->elsewhere->second <= size_t(end_ - begin_)) {
            p_ = begin_ + tap_->elsewhere->second;
          } else {
            tap_->elsewhere.reset();  // not where the scan saw it: read here after all
            numbers(*tap_->numbers, depth + 1);
          }
          goto next;
        }
      }
      {
        // A repeated name keeps its first place and takes the later value,
        // as the tree parser does.
        Json* slot = nullptr;
        for (auto& m : members)
          if (m.first.size() == key.size() && m.first == key) slot = &m.second;
        if (!slot) {
          if (members.size() == members.capacity()) grow(members);
          members.emplace_back(std::move(key), nullptr);
          slot = &members.back().second;
        }
        space();
        if (keyOnReuse && level + 1 == reuse_->path.size() && !reused_ && p_ != end_ && *p_ == '[') {
          reused_ = true;
          reuseArray(*slot, depth + 1);
        } else {
          value(*slot, depth, keyOnPath || keyOnReuse);
        }
      }
    next:
      space();
      if (p_ == end_) fail("an unclosed map");
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        return;
      }
      fail("a missing comma in a map");
    }
  }

  void array(Json& out, int depth) {
    if (!openList(out, depth)) return;
    while (true) {
      out.push_back(nullptr);
      value(out.back(), depth, false);
      if (!moreInList()) return;
    }
  }

  // Moves past one value without building it; stops at the end of the text
  // when it is malformed (the caller then reads it properly, which fails).
  void skip() {
    // Only quotes, brackets, braces and commas change what is stepped over:
    // the runs between them (digits, mostly) take one look a byte.
    static constexpr auto kMarks = [] {
      std::array<bool, 256> marks{};
      for (unsigned char c : std::string_view("\"[]{},")) marks[c] = true;
      return marks;
    }();
    const char* p = p_;  // a byte read could be p_ itself to the compiler
    int nesting = 0;
    while (true) {
      while (p != end_ && !kMarks[static_cast<unsigned char>(*p)]) ++p;
      if (p == end_) break;
      const char c = *p;
      if (c == '"') {
        ++p;
        while (p != end_ && *p != '"') p += *p == '\\' && p + 1 != end_ ? 2 : 1;
        if (p != end_) ++p;
        if (nesting == 0) break;
      } else if (c == '[' || c == '{') {
        ++nesting;
        ++p;
      } else if (c == ']' || c == '}') {
        if (nesting == 0) break;
        ++p;
        if (--nesting == 0) break;
      } else if (nesting == 0) {
        break;  // the comma after the value
      } else {
        ++p;
      }
    }
    p_ = p;
  }

  // Whether the list element at `at` is the text `earlier`: it starts with
  // it and the element ends there. A complete value read again from its
  // start ends where it ended; a number or a word might go on, so what
  // follows must close the element.
  bool comesAgain(const char* at, std::string_view earlier) const {
    if (earlier.empty() || size_t(end_ - at) < earlier.size() || std::memcmp(at, earlier.data(), earlier.size()) != 0)
      return false;
    const char* q = at + earlier.size();
    while (q != end_ && (*q == ' ' || *q == '\n' || *q == '\r' || *q == '\t')) ++q;
    return q != end_ && (*q == ',' || *q == ']');
  }

  void reuseArray(Json& out, int depth) {
    if (!openList(out, depth)) return;
    std::unordered_map<std::string_view, size_t> index;
    while (true) {
      space();
      const char* start = p_;
      const size_t now = out.size();
      std::optional<size_t> before;
      std::string_view text;
      // Most elements come again where they stood: one comparison takes such
      // an element whole, without stepping through it.
      if (now < reuse_->before.size() && comesAgain(start, reuse_->before[now])) {
        text = std::string_view(start, reuse_->before[now].size());
        p_ = start + text.size();
        before = now;
      } else {
        skip();
        // Numbers and words end at the comma: trailing blanks are not theirs.
        const char* stop = p_;
        while (stop != start && (stop[-1] == ' ' || stop[-1] == '\n' || stop[-1] == '\r' || stop[-1] == '\t')) --stop;
        text = std::string_view(start, size_t(stop - start));
        if (now < reuse_->before.size() && reuse_->before[now] == text) {
          before = now;
        } else if (!text.empty()) {
          if (index.empty())
            for (size_t i = 0; i < reuse_->before.size(); ++i) index.emplace(reuse_->before[i], i);
          if (auto it = index.find(text); it != index.end()) before = it->second;
        }
      }
      out.push_back(nullptr);
      if (before) {
        reuse_->same.emplace_back(now, *before);
      } else {
        p_ = start;
        value(out.back(), depth, false);
      }
      reuse_->spans.push_back(text);
      if (!moreInList()) return;
    }
  }

  void numbers(std::vector<double>& into, int depth) {
    ++p_;
    // A list of numbers holds no bracket: its commas up to the first one
    // count its elements (only a guess for a list of other values), so the
    // array is made once at its size.
    if (const void* close = std::memchr(p_, ']', size_t(end_ - p_)))
      into.reserve(into.size() + size_t(std::count(p_, static_cast<const char*>(close), ',')) + 1);
    space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return;
    }
    while (true) {
      into.push_back(listNumber(depth));
      if (!moreInList()) return;
    }
  }

  // A number of a tapped list straight to a double. The usual short decimal
  // (at most 15 digits, no exponent) is its digits as an exact whole number
  // divided by an exact power of ten: one correctly rounded division gives
  // the same double as from_chars, at a fraction of its cost.
  double realNumber() {
    static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* q = p_;
    const bool negative = q != end_ && *q == '-';
    if (negative) ++q;
    if (q == end_ || *q < '0' || *q > '9') fail("a malformed number");
    std::uint64_t whole = 0;
    int digits = 0, decimals = 0;
    if (*q == '0') {
      ++q;
    } else {
      for (; q != end_ && *q >= '0' && *q <= '9'; ++q, ++digits) whole = whole * 10 + unsigned(*q - '0');
    }
    if (q != end_ && *q == '.') {
      ++q;
      if (q == end_ || *q < '0' || *q > '9') fail("a malformed number");
      for (; q != end_ && *q >= '0' && *q <= '9'; ++q, ++digits, ++decimals) whole = whole * 10 + unsigned(*q - '0');
    }
    if (digits <= 15 && (q == end_ || (*q != 'e' && *q != 'E'))) {
      p_ = q;
      const double d = decimals ? double(whole) / kTens[decimals] : double(whole);
      return negative ? -d : d;
    }
    const char* start = p_;
    scanNumber();
    double d = 0;
    auto r = std::from_chars(start, p_, d);
    if (r.ptr != p_) fail("a malformed number");
    return r.ec == std::errc::result_out_of_range ? zeroOrFail(start, p_) : d;
  }

  // What from_chars finds out of range is too big for a double, which the
  // tree parser refuses, or too small for any but zero, which it reads as a
  // zero of the number's sign. The place of the first digit that is not 0,
  // with the exponent, tells which.
  double zeroOrFail(const char* start, const char* end) const {
    const bool negative = *start == '-';
    const char* digits = start + negative;
    const char* mantissaEnd = std::find_if(digits, end, [](char c) { return c == 'e' || c == 'E'; });
    const char* point = std::find(digits, mantissaEnd, '.');
    const char* first = std::find_if(digits, mantissaEnd, [](char c) { return c >= '1' && c <= '9'; });
    // The first digit stands for 10 to the power `place`.
    std::int64_t place = first < point ? point - first - 1 : point - first;
    if (mantissaEnd != end) {
      const char* e = mantissaEnd + 1;
      const bool below = *e == '-';
      if (*e == '+' || *e == '-') ++e;
      std::int64_t exponent = 0;
      auto r = std::from_chars(e, end, exponent);
      // An exponent that long outweighs any place.
      if (r.ec != std::errc() || exponent > (std::int64_t(1) << 40)) exponent = std::int64_t(1) << 40;
      place += below ? -exponent : exponent;
    }
    if (place >= 0) fail("a number out of range");
    return negative ? -0.0 : 0.0;
  }

  // Moves past a number's text, checking its form; true when it is whole.
  bool scanNumber() {
    const char* q = p_;
    if (q != end_ && *q == '-') ++q;
    if (q == end_ || *q < '0' || *q > '9') fail("a malformed number");
    if (*q == '0') {
      ++q;
    } else {
      while (q != end_ && *q >= '0' && *q <= '9') ++q;
    }
    bool integral = true;
    if (q != end_ && *q == '.') {
      integral = false;
      ++q;
      if (q == end_ || *q < '0' || *q > '9') fail("a malformed number");
      while (q != end_ && *q >= '0' && *q <= '9') ++q;
    }
    if (q != end_ && (*q == 'e' || *q == 'E')) {
      integral = false;
      ++q;
      if (q != end_ && (*q == '+' || *q == '-')) ++q;
      if (q == end_ || *q < '0' || *q > '9') fail("a malformed number");
      while (q != end_ && *q >= '0' && *q <= '9') ++q;
    }
    p_ = q;
    return integral;
  }

  void number(Json& out) {
    const char* start = p_;
    const bool integral = scanNumber();
    const char* q = p_;
    const bool negative = *start == '-';
    // Whole numbers are kept whole when they fit, as the tree parser does:
    // unsigned when not negative, signed when negative.
    if (integral) {
      if (negative) {
        std::int64_t v = 0;
        auto r = std::from_chars(start, q, v);
        if (r.ec == std::errc() && r.ptr == q) {
          out = static_cast<Json::number_integer_t>(v);
          return;
        }
      } else {
        std::uint64_t v = 0;
        auto r = std::from_chars(start, q, v);
        if (r.ec == std::errc() && r.ptr == q) {
          out = static_cast<Json::number_unsigned_t>(v);
          return;
        }
      }
    }
    double d = 0;
    auto r = std::from_chars(start, q, d);
    if (r.ptr != q) fail("a malformed number");
    out = r.ec == std::errc::result_out_of_range ? zeroOrFail(start, q) : d;
  }

  // The high bit of each byte of `w` (in memory order, little-endian) that
  // is not plain: a quote, a backslash, a control character or past ASCII.
  // A byte above one flagged may be flagged too (a borrow runs up), never
  // one below: the lowest mark is always the first byte that needs a look.
  static std::uint64_t notPlain(std::uint64_t w) {
    static_assert(std::endian::native == std::endian::little, "bytes are counted from the low end");
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    auto below = [](std::uint64_t v, unsigned n) { return (v - ones * n) & ~v & highs; };  // a byte < n
    return below(w ^ (ones * '"'), 1) | below(w ^ (ones * '\\'), 1) | below(w, 0x20) | (w & highs);
  }
  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  unsigned code4() {
    if (end_ - p_ < 4) fail("a short \\u escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex(p_[i]);
      if (h < 0) fail("a malformed \\u escape");
      v = v << 4 | unsigned(h);
    }
    p_ += 4;
    return v;
  }
  // Quotes, escapes, control characters and bytes past ASCII need a look: the
  // engine call checks its replies are UTF-8, but the reader refuses what the
  // tree parser refuses on its own.
  void string(std::string& s) {
    ++p_;
    // The text is never longer than what lies before its closing quote
    // (escapes only shorten it): it is written in place into that much room,
    // many bytes at a time, and cut to its length at the end. A job's
    // G-code, tens of megabytes with an escaped line end every few bytes, is
    // then never grown, nor appended to a line at a time.
    const char* bound = end_;
    for (const char* q = p_; q != end_;) {
      const char* quote = static_cast<const char*>(std::memchr(q, '"', size_t(end_ - q)));
      if (!quote) break;
      const char* b = quote;
      while (b != p_ && b[-1] == '\\') --b;
      if ((quote - b) % 2 == 0) {
        bound = quote;
        break;
      }
      q = quote + 1;
    }
    const size_t had = s.size();
    s.resize(had + size_t(bound - p_) + 16);
    char* o = s.data() + had;
    const auto done = [&] { s.resize(size_t(o - s.data())); };
    while (true) {
#if defined(__SSE2__)
      // Sixteen bytes copied at once and kept as far as they are plain
      // ASCII; the escaped line end that ends every line of a G-code text
      // is taken here too, without leaving the loop.
      const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
      while (end_ - p_ >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
        // Bytes past ASCII are negative as signed bytes: below a space too.
        const __m128i look = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                          _mm_cmplt_epi8(v, space));
        const unsigned marks = unsigned(_mm_movemask_epi8(look));
        if (marks == 0) {
          p_ += 16;
          o += 16;
          continue;
        }
        const int plain = std::countr_zero(marks);
        p_ += plain;
        o += plain;
        if (p_[0] != '\\' || end_ - p_ < 2 || p_[1] != 'n') break;
        *o++ = '\n';
        p_ += 2;
      }
#endif
      // Eight bytes copied at once and kept as far as they are plain ASCII,
      // no quote, backslash or control character.
      while (end_ - p_ >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p_, 8);
        std::memcpy(o, p_, 8);
        const std::uint64_t marks = notPlain(w);
        const int plain = marks ? std::countr_zero(marks) / 8 : 8;
        p_ += plain;
        o += plain;
        if (plain < 8) break;
      }
      while (p_ != end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) {
        if (static_cast<unsigned char>(*p_) < 0x80) {
          *o++ = *p_++;
          continue;
        }
        const size_t n = grbl::utf8SequenceLength(std::string_view(begin_, size_t(end_ - begin_)), size_t(p_ - begin_));
        if (n == 0) fail("bytes that are not UTF-8 in a text");
        std::memcpy(o, p_, n);
        o += n;
        p_ += n;
      }
      if (p_ == end_) fail("an unclosed text");
      if (*p_ == '"') {
        ++p_;
        done();
        return;
      }
      if (*p_ != '\\') fail("a control character in a text");
      ++p_;
      if (p_ == end_) fail("an unclosed text");
      const char e = *p_++;
      switch (e) {
        case '"':
          *o++ = '"';
          break;
        case '\\':
          *o++ = '\\';
          break;
        case '/':
          *o++ = '/';
          break;
        case 'b':
          *o++ = '\b';
          break;
        case 'f':
          *o++ = '\f';
          break;
        case 'n':
          *o++ = '\n';
          break;
        case 'r':
          *o++ = '\r';
          break;
        case 't':
          *o++ = '\t';
          break;
        case 'u': {
          unsigned c = code4();
          if (c >= 0xD800 && c <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') fail("a lone surrogate escape");
            p_ += 2;
            const unsigned low = code4();
            if (low < 0xDC00 || low > 0xDFFF) fail("a lone surrogate escape");
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          } else if (c >= 0xDC00 && c <= 0xDFFF) {
            fail("a lone surrogate escape");
          }
          // Six or twelve bytes of escape give at most four of UTF-8.
          std::string bytes;
          grbl::appendUtf8(bytes, c);
          std::memcpy(o, bytes.data(), bytes.size());
          o += bytes.size();
          break;
        }
        default:
          fail("an unknown escape");
      }
    }
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  JsonTap* tap_;
  JsonReuse* reuse_;
  bool reused_ = false;
};

// Walks the maps on a path and steps over everything else, checking no more
// than it needs to stay in step; any doubt gives up.
class Skimmer {
 public:
  explicit Skimmer(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  std::optional<JsonListSpan> find(const std::vector<std::string>& path) {
    if (path.empty() || !map(path, 0)) return std::nullopt;
    return found_;
  }

 private:
  void space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  // At an opening quote: past the closing one; the raw text between in `raw`.
  bool string(std::string_view* raw = nullptr) {
    const char* start = ++p_;
    while (true) {
      const void* q = std::memchr(p_, '"', size_t(end_ - p_));
      if (!q) return false;
      const char* quote = static_cast<const char*>(q);
      size_t slashes = 0;
      for (const char* b = quote; b != start && b[-1] == '\\'; --b) ++slashes;
      p_ = quote + 1;
      if (slashes % 2 == 0) {
        if (raw) *raw = std::string_view(start, size_t(quote - start));
        return true;
      }
    }
  }
  bool skipValue(bool* flat = nullptr) {
    space();
    if (p_ == end_) return false;
    if (*p_ == '"') return string();
    if (*p_ != '[' && *p_ != '{') {
      while (p_ != end_ && *p_ != ',' && *p_ != '}' && *p_ != ']' && *p_ != ' ' && *p_ != '\n' && *p_ != '\r' &&
             *p_ != '\t')
        ++p_;
      return true;
    }
    // A flat list (of numbers, say) ends at the first closing bracket: one
    // memchr and one count of what would make it deeper.
    if (*p_ == '[') {
      if (const void* q = std::memchr(p_, ']', size_t(end_ - p_))) {
        const char* close = static_cast<const char*>(q);
        size_t deeper = 0;
        for (const char* c = p_ + 1; c != close; ++c) deeper += (*c == '[') | (*c == '{') | (*c == '"');
        if (deeper == 0) {
          p_ = close + 1;
          if (flat) *flat = true;
          return true;
        }
      }
    }
    size_t depth = 0;
    while (p_ != end_) {
      const char c = *p_;
      if (c == '"') {
        if (!string()) return false;
        continue;
      }
      ++p_;
      if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        if (depth == 0) return false;
        if (--depth == 0) return true;
      }
    }
    return false;
  }
  // At a map on the path (path[level] names its member of interest).
  bool map(const std::vector<std::string>& path, size_t level) {
    space();
    if (p_ == end_ || *p_ != '{') return false;
    ++p_;
    space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    while (true) {
      space();
      std::string_view key;
      if (p_ == end_ || *p_ != '"' || !string(&key)) return false;
      if (key.find('\\') != std::string_view::npos) return false;
      space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      space();
      if (p_ == end_) return false;
      if (!found_ && key == path[level]) {
        if (level + 1 == path.size() && *p_ == '[') {
          JsonListSpan span;
          span.first = size_t(p_ - begin_);
          if (!skipValue(&span.flat)) return false;
          span.end = size_t(p_ - begin_);
          found_ = span;
        } else if (level + 1 < path.size() && *p_ == '{') {
          if (!map(path, level + 1)) return false;
        } else if (!skipValue()) {
          return false;
        }
      } else if (!skipValue()) {
        return false;
      }
      space();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      return false;
    }
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  std::optional<JsonListSpan> found_;
};
}  // namespace

std::optional<JsonListSpan> findList(std::string_view text, const std::vector<std::string>& path) {
  return Skimmer(text).find(path);
}

void readListNumbers(std::string_view text, const JsonListSpan& span, int depth, std::vector<double>& numbers) {
  Reader(text, nullptr, nullptr).listAt(span, depth, numbers);
}

void readFlatListPart(std::string_view text, size_t from, size_t to, std::vector<double>& numbers) {
  Reader(text, nullptr, nullptr).flatPart(from, to, numbers);
}

Json readJson(std::string_view text, JsonTap* tap, JsonReuse* reuse) { return Reader(text, tap, reuse).document(); }
