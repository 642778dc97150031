#include "burn/burn_job.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

#include "grbl/number_format.h"

#include "burn/line_paths.h"
#include "burn/picture_rows.h"
#include "burn/scan_rows.h"
#include "command_table.h"
#include "design_view.h"
#include "raster/dither.h"
#include "raster/picture_raster.h"

namespace orva {

namespace {

const char* modeLabel(const std::string& mode) {
  if (mode == "fill") return "Fill";
  if (mode == "image") return "Image";
  return "Line";
}

const char* ditherLabel(const std::string& d) {
  if (d == "threshold") return "Threshold";
  if (d == "ordered") return "Ordered";
  if (d == "floydSteinberg") return "Floyd\xE2\x80\x93Steinberg";
  if (d == "atkinson") return "Atkinson";
  if (d == "jarvis") return "Jarvis";
  if (d == "stucki") return "Stucki";
  if (d == "grayscale") return "Grayscale";
  return "";
}

std::string shapeName(const Shape& s) {
  if (!s.name.empty()) return s.name;
  if (s.kind == "image") return "A picture";
  if (s.kind == "text") return "A text";
  return "A shape";
}

// Where the job's anchor is on the bounds of what burns.
Point anchorPoint(const Bounds& b, const std::string& anchor) {
  static const char* names[] = {"topLeft", "top",        "topRight", "left",       "center",
                                "right",   "bottomLeft", "bottom",   "bottomRight"};
  int index = 0;
  for (int i = 0; i < 9; ++i)
    if (anchor == names[i]) index = i;
  const double x = index % 3 == 0 ? b.x : index % 3 == 1 ? b.x + b.width / 2 : b.right();
  const double y = index / 3 == 0 ? b.top() : index / 3 == 1 ? b.y + b.height / 2 : b.y;
  return {x, y};
}

struct LayerContent {
  std::vector<ShapeOutlines> outlines;  // vector shapes, bed mm
  std::vector<const Shape*> pictures;
  bool any = false;
};

// Writes a large reply through a small buffer: a byte at a time into the
// string itself would cost a capacity check per byte.
class ReplyWriter {
 public:
  explicit ReplyWriter(std::string& out) : out_(out) {}
  ~ReplyWriter() { flush(); }

  void flush() {
    out_.append(buf_, size_t(at_ - buf_));
    at_ = buf_;
  }
  void put(char c) {
    room(1);
    *at_++ = c;
  }
  void put(std::string_view t) {
    if (t.size() > kRoom) {
      flush();
      out_.append(t);
      return;
    }
    room(t.size());
    at_ = std::copy(t.begin(), t.end(), at_);
  }
  // A count of thousandths written by the G-code number rule (three
  // decimals at most, no trailing zeros), which the preview reads as well.
  static char* thousandthsAt(char* at, int64_t q) { return grbl::writeThousandths(at, q); }
  void thousandths(int64_t q) {
    room(24);
    at_ = thousandthsAt(at_, q);
  }
  // A move's "x,y,power,kind": a scan line keeps its y and its power move
  // after move, so their text is remembered.
  void move(const BurnMove& m) {
    room(80);
    at_ = thousandthsAt(at_, m.x);
    *at_++ = ',';
    if (m.y != lastY_ || yLength_ == 0) {
      lastY_ = m.y;
      yLength_ = size_t(thousandthsAt(yText_, m.y) - yText_);
    }
    at_ = std::copy_n(yText_, yLength_, at_);
    *at_++ = ',';
    if (m.power != lastPower_ || powerLength_ == 0) {
      lastPower_ = m.power;
      powerLength_ = size_t(thousandthsAt(powerText_, m.power) - powerText_);
    }
    at_ = std::copy_n(powerText_, powerLength_, at_);
    *at_++ = ',';
    *at_++ = m.kind ? '1' : '0';
  }
  void number(double v) {
    int64_t q = 0;
    if (grbl::fmtThousandths(v, q)) {
      thousandths(q);
      return;
    }
    std::string t;
    grbl::appendFmt(t, v);
    put(t);
  }

 private:
  static constexpr size_t kRoom = 1 << 16;
  void room(size_t n) {
    if (size_t(buf_ + kRoom - at_) < n) flush();
  }
  std::string& out_;
  char buf_[kRoom];
  char* at_ = buf_;
  int32_t lastY_ = 0;
  uint16_t lastPower_ = 0;
  char yText_[32], powerText_[32];  // with the writer's slack
  size_t yLength_ = 0, powerLength_ = 0;
};

// What one layer burns, made before any of it is written. Image layers
// stream their picture rows: they are made again for each pass from the burn
// levels instead of being held (a photo gives millions of moves), and the
// first pass writes each chunk of rows as soon as it is dithered. Filled in
// place: the pictures' work runs on while the layer is written.
struct LayerStrokes {
  std::vector<Stroke> strokes;
  std::optional<LayerPictures> pictures;
  size_t count = 0;  // room for the picture rows' points
  bool anyPictureRow = false;
  bool firstReverse = false;
};

// The strokes and picture rows of one layer, `eff` at its clamped power;
// what the layer's mode can't burn is told in `skipped`.
void makeLayerStrokes(LayerStrokes& made, const Layer& eff, const LayerContent& c, const ScanSettings& scan,
                      Point position, std::vector<std::string>& skipped) {
  const double power = eff.power;
  bool reverse = false;
  ScanSettings flat = scan;
  flat.angle = 0;
  made.firstReverse = reverse;
  if (eff.mode == "image") {
    const bool gray = eff.dither == "grayscale";
    double powerOf[256];
    for (int i = 0; i < 256; ++i)
      powerOf[i] = raster::levelPower(uint8_t(i), power, std::clamp(eff.minPower, 0.0, 100.0), gray);
    made.pictures.emplace(c.pictures, scan, eff.dither, eff.invert, powerOf);
    made.count += made.pictures->pointsAtMost();
    made.anyPictureRow = made.pictures->anyLine();
    // Drawn shapes on an image layer engrave as filled areas, in the
    // direction the pictures' rows leave.
    std::vector<std::vector<std::vector<Point>>> closed;
    for (const auto& o : c.outlines) closed.push_back(o.closed);
    if (!closed.empty() && scan.bidirectional && made.pictures->lines() % 2) reverse = !reverse;
    made.strokes = hatch(fillArea(closed), flat, power, reverse);
  } else if (eff.mode == "fill") {
    for (const Shape* s : c.pictures) skipped.push_back(shapeName(*s) + ": pictures burn only on an image layer");
    std::vector<std::vector<std::vector<Point>>> closed;
    for (const auto& o : c.outlines) closed.push_back(o.closed);
    bool openLines = false;
    for (const auto& o : c.outlines) openLines = openLines || !o.open.empty();
    if (openLines) skipped.push_back(eff.name + ": open lines can't be filled");
    auto area = fillArea(closed);
    made.strokes = hatch(area, scan, power, reverse);
    if (eff.crossHatch) {
      ScanSettings across = scan;
      across.angle += 90;
      auto more = hatch(area, across, power, reverse);
      std::move(more.begin(), more.end(), std::back_inserter(made.strokes));
    }
  } else {
    for (const Shape* s : c.pictures) skipped.push_back(shapeName(*s) + ": pictures burn only on an image layer");
    made.strokes = linePaths(c.outlines, eff, position);
  }
}

// How many writers write a photo's parts.
unsigned partWriters(const BurnOptions& opt) {
  if (opt.partWriters > 0) return opt.partWriters;
  unsigned cores = std::thread::hardware_concurrency();
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = unsigned(CPU_COUNT(&set));
#endif
  return cores > 1 ? std::min(cores, 8u) : 0;
}

// Picture `i`'s rows written a part at a time by `writers` threads, each
// part as soon as its levels are final, and joined onto `w` in order by
// this one; a bounded number of parts is ever under way.
void writePictureInParts(GcodeWriter& w, LayerPictures& pictures, size_t i, bool& reverse, bool lastTime, double speed,
                         unsigned writers, int partRows) {
  const raster::Grid& grid = pictures.grid(i);
  const int parts = (grid.rows + partRows - 1) / partRows;
  const ScanSettings& scan = pictures.scan();
  const double(&powerOf)[256] = pictures.powerOf();
  // Every row moves to the same few thousand x: their numbers once for all.
  const std::vector<ScanX> xs = w.scanXs(imageRowXs(grid, scan));
  struct Part {
    std::unique_ptr<GcodeWriter> writer;
    std::exception_ptr error;
    bool done = false, reverseAfter = false;
  };
  std::vector<Part> results(static_cast<size_t>(parts));
  std::vector<GcodeWriter::PartRoom> rooms;
  std::mutex mutex;
  // Apart, so that each wakes only who waits for it: a part done wakes the
  // joining thread, and only when it is the part that thread waits for; a
  // part joined wakes one writer, for the one more part it lets be claimed.
  std::condition_variable partDone, roomFree;
  int joined = 0;
  bool stopping = false;
  // Parts are claimed in order, each with the direction its first row
  // runs in: every row with something to burn turns the next one.
  std::mutex claiming;
  std::atomic<int> claimed = 0;
  bool rowReverse = reverse;
  const int ahead = int(writers) + 1;
  auto work = [&] {
    for (;;) {
      {
        std::unique_lock lock(mutex);
        roomFree.wait(lock, [&] { return stopping || claimed >= parts || claimed < joined + ahead; });
        if (stopping) return;
      }
      int c = 0, first = 0, end = 0;
      bool rev = false, awaited = false;
      const uint8_t* levels = nullptr;
      GcodeWriter::PartRoom room;
      std::unique_lock claim(claiming);
      if (claimed >= parts) return;
      c = claimed++;
      try {
        first = c * partRows;
        end = std::min(grid.rows, first + partRows);
        levels = pictures.levelsUpTo(i, end);
        rev = rowReverse;
        // The part's own rows, counted while they are sure to be held: the
        // rows of a part joined already may have been let go.
        for (int r = first; r < end; ++r)
          if (scan.bidirectional && rowBurns(levels + size_t(r) * size_t(grid.columns), grid.columns, powerOf))
            rowReverse = !rowReverse;
        claim.unlock();
        {
          std::lock_guard lock(mutex);
          if (!rooms.empty()) {
            room = std::move(rooms.back());
            rooms.pop_back();
          }
        }
        auto part = w.part(std::move(room));
        GcodeWriter& out = *part;
        out.imageRows(xs, levels, grid, first, end, scan, powerOf, rev, speed);
        std::lock_guard lock(mutex);
        results[size_t(c)].writer = std::move(part);
        results[size_t(c)].reverseAfter = rev;
        results[size_t(c)].done = true;
        awaited = c == joined;
      } catch (...) {
        if (claim.owns_lock()) claim.unlock();
        std::lock_guard lock(mutex);
        results[size_t(c)].error = std::current_exception();
        results[size_t(c)].done = true;
        awaited = c == joined;
      }
      if (awaited) partDone.notify_one();
    }
  };
  std::vector<std::thread> threads;
  auto stop = [&] {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    roomFree.notify_all();
    for (std::thread& t : threads) t.join();
    threads.clear();
  };
  try {
    for (unsigned k = 0; k < writers; ++k) threads.emplace_back(work);
    for (int c = 0; c < parts; ++c) {
      Part& p = results[size_t(c)];
      {
        std::unique_lock lock(mutex);
        partDone.wait(lock, [&] { return p.done; });
      }
      if (p.error) std::rethrow_exception(p.error);
      GcodeWriter::PartRoom room = w.join(*p.writer);
      p.writer.reset();
      reverse = p.reverseAfter;
      if (lastTime) pictures.letGoUpTo(i, std::min(grid.rows, (c + 1) * partRows));
      {
        std::lock_guard lock(mutex);
        rooms.push_back(std::move(room));
        ++joined;
      }
      roomFree.notify_one();
    }
  } catch (...) {
    stop();
    throw;
  }
  stop();
}

// Writes the layer's passes, each lowered by the layer's Z step, with air
// assist round them.
void writeLayer(GcodeWriter& w, const Layer& layer, LayerStrokes& made, double speed, const BurnOptions& opt) {
  w.comment("Layer: " + layer.name);
  if (layer.airAssist) w.raw("M8");
  const int64_t passes = std::max<int64_t>(1, layer.passes);
  const double zStep = passes > 1 ? std::max(0.0, layer.zStep) : 0.0;
  size_t count = made.count;
  for (const Stroke& st : made.strokes) count += st.points.size();
  w.reserve(count * size_t(passes));
  auto burnStroke = [&](const Stroke& st) {
    w.travel(st.points.front());
    for (size_t i = 0; i + 1 < st.points.size(); ++i) w.cut(st.points[i + 1], st.power[i], speed);
  };
  for (int64_t pass = 0; pass < passes; ++pass) {
    if (pass > 0) w.lowerZ(zStep);
    bool rowsReverse = made.firstReverse;
    for (size_t i = 0; made.pictures && i < made.pictures->size(); ++i) {
      const int partRows = opt.partRows;
      const unsigned writers = partRows > 0 ? partWriters(opt) : 0;
      // A photo of a few parts is written faster than the writers start.
      if (writers > 0 && made.pictures->grid(i).rows >= 4 * partRows)
        writePictureInParts(w, *made.pictures, i, rowsReverse, pass + 1 == passes, speed, writers, partRows);
      else made.pictures->rows(i, rowsReverse, burnStroke, pass + 1 == passes);
    }
    for (const Stroke& st : made.strokes) burnStroke(st);
  }
  if (zStep > 0) {
    // Back to the height the layer started at.
    w.raiseZ(zStep * double(passes - 1));
  }
  if (layer.airAssist) w.raw("M9");
}

}  // namespace

double scanOffsetAt(std::vector<ScanOffsetRow> rows, double speed) {
  if (rows.empty()) return 0;
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.speed < b.speed; });
  // Rows measured at one speed count as their average, so no span is empty.
  std::vector<ScanOffsetRow> merged;
  std::vector<int> counts;
  for (const auto& r : rows) {
    if (!merged.empty() && r.speed == merged.back().speed) {
      merged.back().offset += r.offset;
      counts.back()++;
    } else {
      merged.push_back(r);
      counts.push_back(1);
    }
  }
  for (size_t i = 0; i < merged.size(); ++i) merged[i].offset /= counts[i];
  if (speed <= merged.front().speed) return merged.front().offset;
  if (speed >= merged.back().speed) return merged.back().offset;
  for (size_t i = 0; i + 1 < merged.size(); ++i) {
    const auto& a = merged[i];
    const auto& b = merged[i + 1];
    if (speed > b.speed) continue;
    return a.offset + (b.offset - a.offset) * (speed - a.speed) / (b.speed - a.speed);
  }
  return merged.back().offset;
}

std::string layerDetail(const Layer& l) {
  std::string d = modeLabel(l.mode);
  const std::string dot = " \xC2\xB7 ";
  if (l.mode == "image") d += dot + ditherLabel(l.dither);
  d += dot;
  appendFixed3(d, l.speed);
  d += " mm/min" + dot + std::to_string(int64_t(l.power)) + " %";
  if (l.passes > 1) d += dot + std::to_string(l.passes) + " passes";
  return d;
}

PreparedBurn prepareBurn(const Document& doc, const BurnOptions& opt, const std::string& name) {
  if (doc.layers.empty()) throw CommandError("The design has no layers.");
  PreparedBurn burn;
  burn.name = name;
  burn.bed = doc.bed;
  burn.rotary = opt.rotary.enabled;

  std::map<std::string, LayerContent> content;
  for (const auto& sp : doc.shapes) {
    const Shape& s = *sp;
    if (s.kind == "image" && s.picture) {
      const Layer* l = doc.layer(s.layer);
      if (!l) {
        burn.skipped.push_back(shapeName(s) + ": its layer is missing");
        continue;
      }
      content[l->id].pictures.push_back(&s);
      content[l->id].any = true;
      continue;
    }
    if (!s.geometry) continue;
    std::map<std::string, ShapeOutlines> perLayer;
    for (const auto& pl : s.geometry->lines) {
      if (pl.size() < 2) continue;
      std::vector<Point> pts;
      pts.reserve(pl.size());
      for (size_t i = 0; i < pl.size(); ++i) pts.push_back(transformPoint(s.transform, pl.at(i)));
      bool closed = pl.closed;
      if (pts.size() > 2 && std::hypot(pts.front().x - pts.back().x, pts.front().y - pts.back().y) < 1e-9) {
        pts.pop_back();
        closed = true;
      }
      auto& o = perLayer[pl.layer];
      (closed && pts.size() >= 3 ? o.closed : o.open).push_back(std::move(pts));
    }
    for (auto& [id, o] : perLayer) {
      if (!doc.layer(id)) {
        burn.skipped.push_back(shapeName(s) + ": its layer is missing");
        continue;
      }
      content[id].outlines.push_back(std::move(o));
      content[id].any = true;
    }
  }

  // Engraving first, cutting last: a part that is cut free may shift.
  std::vector<const Layer*> order;
  for (const char* mode : {"image", "fill", "line"})
    for (const auto& l : doc.layers) {
      const bool isLine = l.mode != "image" && l.mode != "fill";
      if ((std::string(mode) == "line" && isLine) || l.mode == mode) order.push_back(&l);
    }

  burn.startsAtLaserPosition = doc.origin.mode == "laserPosition";
  Point origin{0, 0};
  if (burn.startsAtLaserPosition) {
    Bounds b = burnBounds(doc);
    if (!b.empty) origin = anchorPoint(b, doc.origin.anchor);
  }

  std::string head = "{\"ok\":{\"name\":";
  appendString(head, name);
  head += ",\"text\":\"";
  GcodeWriter w(doc.bed.maxPower, origin, opt.rotary, doc.bed, opt.limits, head, opt.moveForm);
  if (burn.startsAtLaserPosition) w.comment("Orva origin: laser position");
  w.comment("Orva job: " + name);
  w.raw("G21");
  w.raw("G90");
  // Dynamic power: the beam follows the head's speed, so corners and
  // turnarounds do not burn darker.
  w.laserOn();

  for (const Layer* lp : order) {
    const Layer& layer = *lp;
    auto it = content.find(layer.id);
    if (it == content.end() || !it->second.any) continue;
    LayerContent& c = it->second;
    if (!layer.output) {
      burn.skipped.push_back(layer.name + ": \"Burn this layer\" is off");
      continue;
    }
    const double speed = std::max(1.0, layer.speed);
    const double power = std::clamp(layer.power, 0.0, 100.0);
    Layer eff = layer;
    eff.power = power;
    ScanSettings scan;
    scan.interval = layer.interval > 0 ? layer.interval : 0.1;
    scan.overscan = std::max(0.0, layer.overscan);
    scan.angle = layer.hatchAngle;
    scan.bidirectional = layer.bidirectional;
    scan.offset = scanOffsetAt(opt.scanOffsets, speed);

    LayerStrokes made;
    makeLayerStrokes(made, eff, c, scan, w.position(), burn.skipped);
    if (made.strokes.empty() && !made.anyPictureRow) continue;
    writeLayer(w, layer, made, speed, opt);
    burn.layers.push_back({layer.name, layerDetail(layer)});
  }

  if (!w.burned())
    throw CommandError("There's nothing to burn. Add shapes to a layer that has \"Burn this layer\" on.");
  w.raw("M5");
  w.travel(origin);
  burn.outsideBed = w.outsideBed();
  burn.estimatedSeconds = w.finishEstimate();
  burn.lines = w.lines();
  burn.reply = std::move(w.out());
  burn.moves = std::move(w.moves());
  burn.moveForm = opt.moveForm;
  burn.compactMoves = std::move(w.compactMoves());
  burn.compactCount = w.compactCount();
  burn.compactMarks = std::move(w.compactMarks());
  return burn;
}

namespace {

// `bytes` appended to `out` a megabyte at a time, each part's pages
// handed back to the system once copied: they are never held twice whole.
void moveOver(std::string& out, const char* from, size_t bytes) {
  constexpr size_t kStep = size_t(1) << 20;
  for (size_t done = 0; done < bytes; done += kStep) {
    const size_t n = std::min(kStep, bytes - done);
    out.append(from + done, n);
    dropPages(from + done, n);
  }
}

}  // namespace

std::string burnReplyJson(PreparedBurn& b, bool packed) {
  std::string out = std::move(b.reply);
  b.reply.clear();
  const bool compact = b.moveForm == MoveForm::compact;
  // GcodeWriter::reserve left room for this list; a short guess for the rest.
  out.reserve(out.size() + (compact ? b.compactMoves.size() : b.moves.size() * (packed ? sizeof(BurnMove) : 24)) +
              4096);
  {
    ReplyWriter w(out);
    w.put("\",\"bed\":[");
    w.number(b.bed.width);
    w.put(',');
    w.number(b.bed.height);
    if (compact) {
      w.put("],\"compactMoves\":");
      w.put(std::to_string(b.compactCount));
    } else if (packed) {
      w.put("],\"packedMoves\":");
      w.put(std::to_string(b.moves.size()));
    } else {
      w.put("],\"moves\":[");
      for (size_t i = 0; i < b.moves.size(); ++i) {
        if (i) w.put(',');
        w.move(b.moves[i]);
      }
      w.put(']');
    }
    w.put(",\"estimatedSeconds\":");
  }
  appendNumber(out, b.estimatedSeconds);
  out += ",\"layers\":[";
  for (size_t i = 0; i < b.layers.size(); ++i) {
    if (i) out.push_back(',');
    out += "{\"name\":";
    appendString(out, b.layers[i].first);
    out += ",\"detail\":";
    appendString(out, b.layers[i].second);
    out.push_back('}');
  }
  out += "],\"rotary\":";
  out += b.rotary ? "true" : "false";
  out += ",\"startsAtLaserPosition\":";
  out += b.startsAtLaserPosition ? "true" : "false";
  out += ",\"outsideBed\":";
  out += b.outsideBed ? "true" : "false";
  out += ",\"skipped\":[";
  for (size_t i = 0; i < b.skipped.size(); ++i) {
    if (i) out.push_back(',');
    appendString(out, b.skipped[i]);
  }
  out += "]}}";
  static_assert(std::endian::native == std::endian::little, "the packed moves are little-endian");
  if (compact) {
    out.push_back('\0');
    const size_t first = out.size(), bytes = b.compactMoves.size();
    moveOver(out, b.compactMoves.data(), bytes);
    b.compactMoves = std::string();
    sharedReplies().share(out.data());
    b.shared = SharedMoves(out.data(), first, std::exchange(b.compactCount, 0), bytes, std::move(b.compactMarks));
  } else if (packed) {
    out.push_back('\0');
    out.resize((out.size() + 3) / 4 * 4, '\0');
    const size_t first = out.size();
    moveOver(out, reinterpret_cast<const char*>(b.moves.data()), b.moves.size() * sizeof(BurnMove));
    const size_t count = b.moves.size();
    b.moves = std::vector<BurnMove>();
    sharedReplies().share(out.data());
    b.shared = SharedMoves(out.data(), first, count);
  }
  return out;
}

SharedMoves::SharedMoves(const char* reply, size_t first, size_t count, size_t compactBytes,
                         std::vector<CompactMark> marks)
    : reply_(reply), first_(first), count_(count), compactBytes_(compactBytes), marks_(std::move(marks)) {}

SharedMoves& SharedMoves::operator=(SharedMoves&& o) noexcept {
  if (this != &o) {
    letGo();
    reply_ = std::exchange(o.reply_, nullptr);
    first_ = o.first_;
    count_ = o.count_;
    compactBytes_ = o.compactBytes_;
    marks_ = std::move(o.marks_);
  }
  return *this;
}

void SharedMoves::letGo() {
  if (reply_) sharedReplies().letGo(std::exchange(reply_, nullptr));
}

}  // namespace orva
