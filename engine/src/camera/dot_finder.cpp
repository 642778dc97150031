#include "camera/dot_finder.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <deque>
#include <map>

#include <opencv2/imgproc.hpp>

#include "command_table.h"

namespace orva {

namespace {

// A dot this much darker than its surroundings (out of 255) is never noise.
constexpr double kMinContrast = 20;
// A neighbour is looked for within this share of the step to it.
constexpr double kSearchShare = 0.3;
// Pictures are searched at most this many pixels wide.
constexpr int kMaxSide = 2600;
// Middle dots tried as the starting point of the walk.
constexpr size_t kSeeds = 6;

int odd(double v) { return std::max(3, int(std::lround(v)) | 1); }

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
  return v[v.size() / 2];
}

struct Walked {
  std::vector<int> i, j;  // lattice steps from the seed; INT_MIN when not reached
  cv::Point2d u, v;       // the seed's steps to its neighbours
  size_t reached = 0;
};

using Blob = DotFinder::Blob;

// Blobs by square cells of the picture, so that a picture full of flecks
// (a textured card, a fabric) is searched cell by cell, not blob by blob.
class BlobCells {
 public:
  BlobCells(const std::vector<Blob>& found, cv::Size picture)
      : found_(found), cellsX_(picture.width / int(kCell) + 1), cellsY_(picture.height / int(kCell) + 1) {
    cells_.resize(size_t(cellsX_) * size_t(cellsY_));
    for (size_t k = 0; k < found.size(); ++k) {
      const int cx = std::clamp(int(found[k].at.x / kCell), 0, cellsX_ - 1),
                cy = std::clamp(int(found[k].at.y / kCell), 0, cellsY_ - 1);
      cells_[size_t(cy) * size_t(cellsX_) + size_t(cx)].push_back(int(k));
    }
  }

  // The blob nearest p closer than `within`, or -1.
  int nearest(cv::Point2d p, double within) const {
    int best = -1;
    double bestD = within * within;
    const int x0 = std::max(0, int((p.x - within) / kCell)), x1 = std::min(cellsX_ - 1, int((p.x + within) / kCell));
    const int y0 = std::max(0, int((p.y - within) / kCell)), y1 = std::min(cellsY_ - 1, int((p.y + within) / kCell));
    for (int cy = y0; cy <= y1; ++cy)
      for (int cx = x0; cx <= x1; ++cx)
        for (int k : cells_[size_t(cy) * size_t(cellsX_) + size_t(cx)]) {
          const cv::Point2d d = found_[size_t(k)].at - p;
          const double dd = d.dot(d);
          if (dd < bestD) {
            bestD = dd;
            best = k;
          }
        }
    return best;
  }

 private:
  static constexpr double kCell = 16;
  const std::vector<Blob>& found_;
  int cellsX_, cellsY_;
  std::vector<std::vector<int>> cells_;
};

// Walks the lattice from one seed: each dot's neighbours are looked for one
// step on (the step measured where the walk came from, so it follows the
// lens's bending), or two steps on past a dot that is missing.
Walked walkLattice(const std::vector<Blob>& found, const BlobCells& cells, size_t seed) {
  Walked w;
  w.i.assign(found.size(), INT_MIN);
  w.j.assign(found.size(), INT_MIN);
  std::vector<size_t> order(found.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  const cv::Point2d s = found[seed].at;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return cv::norm(found[a].at - s) < cv::norm(found[b].at - s); });
  if (order.size() < 3) return w;
  const cv::Point2d u = found[order[1]].at - s;
  cv::Point2d v;
  bool haveV = false;
  for (size_t k = 2; k < order.size() && !haveV; ++k) {
    const cv::Point2d c = found[order[k]].at - s;
    if (cv::norm(c) > 2 * cv::norm(u)) break;
    if (std::abs(c.dot(u)) < 0.5 * cv::norm(c) * cv::norm(u)) {
      v = c;
      haveV = true;
    }
  }
  if (!haveV) return w;
  w.u = u;
  w.v = v;
  std::vector<cv::Point2d> stepU(found.size()), stepV(found.size());
  std::map<std::pair<int, int>, size_t> taken;
  std::deque<size_t> queue{seed};
  w.i[seed] = w.j[seed] = 0;
  stepU[seed] = u;
  stepV[seed] = v;
  taken[{0, 0}] = seed;
  w.reached = 1;
  while (!queue.empty()) {
    const size_t b = queue.front();
    queue.pop_front();
    const std::array<std::array<int, 2>, 4> dirs{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
    for (const auto& d : dirs) {
      const cv::Point2d step = d[0] ? stepU[b] * double(d[0]) : stepV[b] * double(d[1]);
      for (int k = 1; k <= 2; ++k) {
        const int c = cells.nearest(found[b].at + step * double(k), kSearchShare * cv::norm(step));
        if (c < 0) continue;
        const int ni = w.i[b] + d[0] * k, nj = w.j[b] + d[1] * k;
        if (w.i[size_t(c)] == INT_MIN && !taken.count({ni, nj})) {
          w.i[size_t(c)] = ni;
          w.j[size_t(c)] = nj;
          taken[{ni, nj}] = size_t(c);
          const cv::Point2d moved = (found[size_t(c)].at - found[b].at) * (1.0 / k);
          stepU[size_t(c)] = d[0] ? moved * double(d[0]) : stepU[b];
          stepV[size_t(c)] = d[1] ? moved * double(d[1]) : stepV[b];
          ++w.reached;
          queue.push_back(size_t(c));
        }
        break;
      }
    }
  }
  return w;
}

// Seeds: ordinary-sized dots nearest the middle of the picture.
std::vector<size_t> seedsNearTheMiddle(const std::vector<Blob>& found, cv::Size picture) {
  std::vector<double> areas;
  for (const auto& b : found) areas.push_back(b.area);
  const double typical = median(areas);
  const cv::Point2d middle(picture.width / 2.0, picture.height / 2.0);
  std::vector<size_t> seeds;
  for (size_t k = 0; k < found.size(); ++k)
    if (found[k].area > 0.5 * typical && found[k].area < 2 * typical) seeds.push_back(k);
  std::sort(seeds.begin(), seeds.end(),
            [&](size_t a, size_t b) { return cv::norm(found[a].at - middle) < cv::norm(found[b].at - middle); });
  if (seeds.size() > kSeeds) seeds.resize(kSeeds);
  return seeds;
}

struct Turn {
  int a, b, c, d;  // column = a·i + b·j, row = c·i + d·j
};

// The turns of the lattice that keep the bed's x to y counter-clockwise.
std::vector<Turn> turnsSeenFromAbove(const Walked& best) {
  std::vector<Turn> turns;
  for (const Turn& t : std::initializer_list<Turn>{{1, 0, 0, 1},
                                                   {0, 1, -1, 0},
                                                   {-1, 0, 0, -1},
                                                   {0, -1, 1, 0},
                                                   {1, 0, 0, -1},
                                                   {0, 1, 1, 0},
                                                   {-1, 0, 0, 1},
                                                   {0, -1, -1, 0}}) {
    // Picture directions of one column and one row on.
    const cv::Point2d col = best.u * double(t.a) + best.v * double(t.b);
    const cv::Point2d row = best.u * double(t.c) + best.v * double(t.d);
    // Bed x to bed y turns counter-clockwise seen from above: clockwise in
    // picture coordinates, whose y runs down.
    if (col.x * row.y - col.y * row.x < 0) turns.push_back(t);
  }
  return turns;
}

// How the walked lattice lies on the grid: a turn and the grid cell of the
// lattice's origin.
struct Placement {
  Turn turn{};
  int column = 0, row = 0;
};

// Which lattice direction is which grid direction. The camera looks down
// on the bed, so the grid is never seen mirrored: of the eight ways to lay
// the lattice on the grid only the four turns remain, and the wide first
// dot (or, without it, the grid's own size) picks one. Nothing when none fits.
std::optional<Placement> placeOnGrid(const std::vector<Blob>& found, const Walked& best,
                                     const std::vector<size_t>& walked, const DotGrid& grid) {
  std::vector<double> walkedAreas;
  for (size_t k : walked) walkedAreas.push_back(found[k].area);
  const double walkedTypical = median(walkedAreas);
  size_t mark = walked.front();
  for (size_t k : walked)
    if (found[k].area > found[mark].area) mark = k;
  const bool haveMark = found[mark].area >= 2 * walkedTypical;

  int bestCount = -1;
  Placement chosen;
  for (const Turn& t : turnsSeenFromAbove(best)) {
    int oc = 0, orow = 0;
    if (haveMark) {
      oc = -(t.a * best.i[mark] + t.b * best.j[mark]);
      orow = -(t.c * best.i[mark] + t.d * best.j[mark]);
    } else {
      int minC = INT_MAX, minR = INT_MAX, maxC = INT_MIN, maxR = INT_MIN;
      for (size_t k : walked) {
        const int c = t.a * best.i[k] + t.b * best.j[k], r = t.c * best.i[k] + t.d * best.j[k];
        minC = std::min(minC, c);
        minR = std::min(minR, r);
        maxC = std::max(maxC, c);
        maxR = std::max(maxR, r);
      }
      if (maxC - minC != grid.columns - 1 || maxR - minR != grid.rows - 1) continue;
      oc = -minC;
      orow = -minR;
    }
    int inside = 0;
    for (size_t k : walked) {
      const int c = t.a * best.i[k] + t.b * best.j[k] + oc, r = t.c * best.i[k] + t.d * best.j[k] + orow;
      if (c >= 0 && c < grid.columns && r >= 0 && r < grid.rows) inside += 2;
    }
    // A grid that fits both ways round: the bed's back is most likely at the
    // top of the picture.
    if (!haveMark && (best.u * double(t.c) + best.v * double(t.d)).y < 0) inside += 1;
    if (inside > bestCount) {
      bestCount = inside;
      chosen = {t, oc, orow};
    }
  }
  if (bestCount < 0) return std::nullopt;
  return chosen;
}

}  // namespace

std::vector<DotFinder::Blob> DotFinder::blobs(const cv::Mat& grey, const cv::Mat& before) const {
  // The widest dot as the camera may see it: the bed filling the picture.
  const double pxPerMM = double(std::max(grey.cols, grey.rows)) / std::max(grid_.width, grid_.height);
  const double markPx = 2 * grid_.radiusOf(0) * pxPerMM;
  cv::Mat dark;
  if (!before.empty()) {
    cv::subtract(before, grey, dark);  // saturates: what got lighter counts as nothing
  } else {
    // The card round each dot, as if the dot were not there.
    cv::Mat card;
    const int k = odd(std::max(9.0, 2.5 * markPx));
    cv::morphologyEx(grey, card, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, {k, k}));
    cv::subtract(card, grey, dark);
  }
  cv::GaussianBlur(dark, dark, {3, 3}, 0);
  cv::Mat mask;
  const double otsu = cv::threshold(dark, mask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  cv::threshold(dark, mask, std::max(otsu, kMinContrast), 255, cv::THRESH_BINARY);
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
  const double maxSide = std::max(6.0, 3 * markPx);
  std::vector<Blob> out;
  for (int l = 1; l < n; ++l) {
    const int x = stats.at<int>(l, cv::CC_STAT_LEFT), y = stats.at<int>(l, cv::CC_STAT_TOP);
    const int w = stats.at<int>(l, cv::CC_STAT_WIDTH), h = stats.at<int>(l, cv::CC_STAT_HEIGHT);
    const int area = stats.at<int>(l, cv::CC_STAT_AREA);
    if (area < 3 || w > maxSide || h > maxSide) continue;
    if (std::max(w, h) > 3 * std::min(w, h) || area < 0.35 * w * h) continue;
    // The centre weighed by how dark each pixel is: finer than a pixel.
    double sx = 0, sy = 0, sw = 0;
    for (int yy = y; yy < y + h; ++yy) {
      const int* lab = labels.ptr<int>(yy);
      const uchar* d = dark.ptr<uchar>(yy);
      for (int xx = x; xx < x + w; ++xx) {
        if (lab[xx] != l) continue;
        sx += d[xx] * double(xx);
        sy += d[xx] * double(yy);
        sw += d[xx];
      }
    }
    if (sw > 0) out.push_back({{sx / sw, sy / sw}, double(area)});
  }
  return out;
}

std::vector<std::optional<cv::Point2d>> DotFinder::find(const cv::Mat& grey, const cv::Mat& before) const {
  const int side = std::max(grey.cols, grey.rows);
  if (side > kMaxSide) {
    // A huge picture is looked at smaller: the dots stay several pixels
    // wide, and the work no longer grows with the camera's resolution.
    const double f = double(kMaxSide) / side;
    cv::Mat g, b;
    cv::resize(grey, g, {}, f, f, cv::INTER_AREA);
    if (!before.empty()) cv::resize(before, b, g.size(), 0, 0, cv::INTER_AREA);
    auto small = find(g, b);
    const double back = double(grey.cols) / g.cols;
    for (auto& p : small)
      if (p) *p = cv::Point2d((p->x + 0.5) * back - 0.5, (p->y + 0.5) * back - 0.5);
    return small;
  }
  std::vector<std::optional<cv::Point2d>> result(grid_.count());
  const std::vector<Blob> found = blobs(grey, before);
  if (found.size() < 5) return result;

  const BlobCells cells(found, grey.size());
  Walked best;
  for (size_t s : seedsNearTheMiddle(found, grey.size())) {
    Walked w = walkLattice(found, cells, s);
    if (w.reached > best.reached) best = std::move(w);
  }
  if (best.reached < 5) return result;

  std::vector<size_t> walked;
  for (size_t k = 0; k < found.size(); ++k)
    if (best.i[k] != INT_MIN) walked.push_back(k);
  const auto placed = placeOnGrid(found, best, walked, grid_);
  if (!placed)
    throw CommandError(
        "Orva couldn't tell which way round the dots are: the wide dot at the front left didn't show. "
        "Make sure the camera sees the front-left corner of the bed.");
  const Turn& t = placed->turn;
  for (size_t k : walked) {
    const int c = t.a * best.i[k] + t.b * best.j[k] + placed->column;
    const int r = t.c * best.i[k] + t.d * best.j[k] + placed->row;
    if (c >= 0 && c < grid_.columns && r >= 0 && r < grid_.rows)
      result[size_t(r) * size_t(grid_.columns) + size_t(c)] = found[k].at;
  }
  return result;
}

}  // namespace orva
