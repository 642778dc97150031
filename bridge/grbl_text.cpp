/*
 * Prepares text going to GRBL and reads the status reports coming back. An upload passes through
 * JobPreparer, which joins chunks into lines, checks each raw line for realtime bytes, cleans it
 * and collects the result until the first refusal. Once a line is refused, later ones are only
 * counted. Status parsing keeps nothing itself: the caller owns the work offset and hands it in
 * each time.
 */
#include "grbl_text.h"

#include <locale.h>
#include <wctype.h>

#include "grbl/utf8.h"

namespace bridge {
namespace {

locale_t utf8Locale() {
  // Created once, on first use, and kept for the life of the process. It is null when the system
  // lacks C.UTF-8; cleanLine then leaves the case of non-ASCII letters alone.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

}  // namespace

std::string describe(grbl::CodeKind kind, int code) {
  if (std::optional<std::string> phrase = grbl::codePhrase(kind, code)) return *phrase;
  return "code " + std::to_string(code);
}

// For example "g1 x10 (cut) f500 ; end" becomes "G1X10F500".
std::string cleanLine(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  bool comment = false;
  for (size_t i = 0; i < line.size();) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x80) {
      ++i;
      // Tested before ";", so a semicolon inside a comment doesn't end the line. A "(" that is
      // never closed drops the rest.
      if (comment) {
        if (c == ')') comment = false;
        continue;
      }
      if (c == '(') {
        comment = true;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r') continue;
      if (c == ';') break;
      if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
      out += static_cast<char>(c);
      continue;
    }
    size_t n = grbl::utf8SequenceLength(line, i);
    // A byte that starts no valid sequence becomes U+FFFD and moves on by one byte, so the loop
    // always advances.
    char32_t cp = n == 0 ? 0xFFFD : grbl::decodeUtf8(line, i, n);
    i += n == 0 ? 1 : n;
    if (comment) continue;
    if (locale_t loc = utf8Locale()) cp = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), loc));
    grbl::appendUtf8(out, cp);
  }
  if (out == "%") out.clear();
  return out;
}

std::string realtimeByteIn(std::string_view rawLine) {
  const std::optional<unsigned char> held = grbl::firstRealtimeByte(rawLine);
  return held ? grbl::grblByteName(*held) : std::string();
}

std::string controlCharacterRefusal(std::string_view rawLine) {
  std::string found = realtimeByteIn(rawLine);
  return found.empty() ? found : "holds a control character GRBL acts on at once (" + found + ")";
}

std::string consoleLineRefusal(std::string_view rawLine) {
  std::string why = controlCharacterRefusal(rawLine);
  return why.empty() ? why : "that command can't be sent: it " + why;
}

PreparedJob prepareJob(std::string_view text) {
  JobPreparer preparer;
  preparer.add(text);
  return preparer.finish();
}

namespace {
constexpr std::string_view tooLong = "is longer than GRBL accepts (79 characters)";
}  // namespace

void JobPreparer::add(std::string_view chunk) {
  while (!chunk.empty()) {
    size_t end = chunk.find('\n');
    if (end == std::string_view::npos) {
      // A line this long is refused whatever it holds; keeping it whole
      // would let one line take as much memory as the upload.
      if (job_.error.empty() && partial_.size() + chunk.size() > kMaxRawLineBytes) {
        // The line isn't finished and so not yet counted, hence the + 1.
        refuse(number_ + 1, tooLong);
        partial_.clear();
      } else if (job_.error.empty()) {
        partial_.append(chunk);
      }
      return;
    }
    if (partial_.empty()) {
      // A line that lies whole within the chunk is used in place, without a copy.
      line(chunk.substr(0, end));
    } else {
      partial_.append(chunk.substr(0, end));
      line(partial_);
      partial_.clear();
    }
    chunk.remove_prefix(end + 1);
  }
}

void JobPreparer::line(std::string_view raw) {
  // Blank and comment lines count too, so an error names the line as numbered in the user's file.
  ++number_;
  if (!job_.error.empty()) return;
  // The raw line is checked because cleaning would rewrite stray bytes from 0x80 up before they
  // could be found.
  if (std::string why = controlCharacterRefusal(raw); !why.empty()) return refuse(number_, why);
  std::string clean = cleanLine(raw);
  // The limit applies to what is sent: a 200-character line that is mostly comment passes.
  if (clean.size() > kMaxLineBytes) return refuse(number_, tooLong);
  if (!clean.empty()) job_.lines.append(clean);
}

void JobPreparer::refuse(size_t number, std::string_view why) {
  // A refused job carries no lines, so no part of it can be run.
  job_.lines.clear();
  job_.error = "line " + std::to_string(number) + " " + std::string(why);
}

PreparedJob JobPreparer::finish() {
  // Handles a last line without a line feed; after a final line feed this is an empty line and
  // adds nothing. The job is then moved out, so a preparer serves one upload.
  line(partial_);
  partial_.clear();
  if (job_.error.empty() && job_.lines.empty()) job_.error = "there's no G-code in it";
  return std::move(job_);
}

bool parseStatus(std::string_view line, Wco& wco, Status& status) {
  const auto fields = grbl::statusReportFields(line);
  if (!fields) return false;
  // Filled apart from `status`, and fresh for each report: a feed or power the report leaves out
  // reads 0, not its earlier value.
  Status st;
  grbl::ReportedPositions reported;
  auto three = [](const std::vector<double>& v) {
    grbl::Axes a{};
    // Missing axes stay 0 and any beyond the third are ignored.
    for (size_t i = 0; i < 3 && i < v.size(); ++i) a[i] = v[i];
    return a;
  };
  st.state = std::string(fields->front());
  for (size_t i = 1; i < fields->size(); ++i) {
    const auto field = grbl::splitStatusField((*fields)[i]);
    if (!field) continue;
    const std::vector<double> nums = grbl::parseNumbers(field->value);
    if (field->name == grbl::kMachinePosition) {
      reported.machine = three(nums);
    } else if (field->name == grbl::kWorkPosition) {
      reported.work = three(nums);
    } else if (field->name == grbl::kWorkOffset) {
      reported.offset = three(nums);
    } else if (field->name == grbl::kFeed) {
      if (!nums.empty()) st.feed = nums[0];
    } else if (field->name == grbl::kFeedAndSpeed) {
      if (!nums.empty()) st.feed = nums[0];
      if (nums.size() > 1) st.power = nums[1];
    }
  }
  // GRBL's work position is the machine position less the offset: MPos 10 with offset 4 is WPos 6.
  // Without a result both positions stay 0.
  if (const auto at = grbl::resolvePositions(reported, wco)) {
    st.mpos = at->machine;
    st.wpos = at->work;
  }
  status = std::move(st);
  return true;
}

}  // namespace bridge
