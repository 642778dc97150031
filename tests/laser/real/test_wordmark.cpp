// The wordmark's size and the path-data reader its letters are built with.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "laser/wordmark.h"
#include "laser_test_support.h"

namespace {

struct Segment {
  QPainterPath::ElementType type;
  double x, y;
};

std::vector<Segment> segments(const QPainterPath& path) {
  std::vector<Segment> out;
  for (int i = 0; i < path.elementCount(); ++i) {
    const auto e = path.elementAt(i);
    out.push_back({e.type, e.x, e.y});
  }
  return out;
}

bool operator==(const Segment& a, const Segment& b) { return a.type == b.type && a.x == b.x && a.y == b.y; }
void PrintTo(const Segment& s, std::ostream* os) { *os << int(s.type) << "(" << s.x << "," << s.y << ")"; }

constexpr auto M = QPainterPath::MoveToElement;
constexpr auto L = QPainterPath::LineToElement;
constexpr auto C = QPainterPath::CurveToElement;
constexpr auto D = QPainterPath::CurveToDataElement;

struct PathCase {
  const char* data;
  std::vector<Segment> want;
};

TEST(ParseSvgPath, Table) {
  const PathCase cases[] = {
      // Pairs after the first become lines; Z closes back to the start.
      {"M0 0 10 0 10 10Z", {{M, 0, 0}, {L, 10, 0}, {L, 10, 10}, {L, 0, 0}}},
      {"M0 0H5V5", {{M, 0, 0}, {L, 5, 0}, {L, 5, 5}}},
      // Relative commands draw nothing: their numbers are skipped one by one.
      {"m1 1l2 2", {}},
      // Number forms: .5, -3, 1e3, 2.5E-1, and 1-2 read as 1 and -2.
      {"M.5-3L1e3 2.5E-1", {{M, 0.5, -3}, {L, 1000, 0.25}}},
      {"M1-2", {{M, 1, -2}}},
      {"M0,0 L3,4", {{M, 0, 0}, {L, 3, 4}}},
      // A quadratic curve becomes a cubic through its control point.
      {"M0 0Q3 3 6 0", {{M, 0, 0}, {C, 2, 2}, {D, 4, 2}, {D, 6, 0}}},
      {"M0 0C1 2 3 4 5 6", {{M, 0, 0}, {C, 1, 2}, {D, 3, 4}, {D, 5, 6}}},
      // Closing does not move the current point: H goes on from the last point.
      {"M0 0L4 4ZH8", {{M, 0, 0}, {L, 4, 4}, {L, 0, 0}, {M, 0, 0}, {L, 8, 4}}},
      // Numbers after Z with no command are skipped.
      {"M0 0L1 1Z 7 7", {{M, 0, 0}, {L, 1, 1}, {L, 0, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(segments(parseSvgPath(c.data)), c.want) << c.data;
}

TEST(ParseSvgPath, ATriangleIsClosed) {
  const QPainterPath p = parseSvgPath("M0 0 10 0 10 10Z");
  EXPECT_TRUE(p.contains(QPointF(8, 2)));
  EXPECT_FALSE(p.contains(QPointF(2, 8)));
}

TEST(Wordmark, SizeAndInk) {
  ensureLaserTestApp();
  Wordmark mark(44);
  EXPECT_EQ(mark.size(), QSize(107, 44));
  EXPECT_EQ(mark.accessibleName(), "Orva");
  QImage image(mark.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  mark.render(&image);
  int ink = 0, beam = 0, core = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() < 60 && c.green() < 60 && c.blue() < 60) ++ink;
      if (c.red() > 230 && c.green() > 70 && c.green() < 110 && c.blue() < 60) ++beam;
      if (c.red() > 240 && c.green() > 190 && c.blue() > 100 && c.blue() < 150) ++core;
    }
  EXPECT_GT(ink, 300);  // the letters
  EXPECT_GT(beam, 30);  // the beam and the spot
  EXPECT_GT(core, 2);   // the spot's core
}

}  // namespace
