// The canvas's thin strokes against the cover they promise, worked out pixel
// by pixel the plain way: each pixel of the clip takes the strongest cover of
// any of the stroke's segments, one minus its distance past the half width.
#include <gtest/gtest.h>

#include <QImage>
#include <QPolygonF>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "design/thin_stroke.h"

namespace {

struct StrokeCase {
  std::string name;
  double width;
  QRect clip;  // of an 80 x 80 image
  std::vector<QPolygonF> lines;
  bool closed;
};

double distanceToSegment(QPointF p, QPointF a, QPointF b) {
  const double dx = b.x() - a.x(), dy = b.y() - a.y(), l2 = dx * dx + dy * dy;
  const double t = l2 > 0 ? std::clamp(((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x() - a.x() - t * dx, p.y() - a.y() - t * dy);
}

// The cover of one pixel in 255ths.
int referenceCover(const StrokeCase& c, QPoint pixel) {
  const QPointF centre(pixel.x() + 0.5, pixel.y() + 0.5);
  const double reach = c.width / 2 + 0.5, peak = std::min(c.width, 1.0);
  double cover = 0;
  for (const QPolygonF& line : c.lines) {
    const qsizetype n = line.size();
    if (n < 2) continue;
    for (qsizetype i = 0; i < (c.closed ? n : n - 1); ++i)
      cover = std::max(cover, std::min(reach - distanceToSegment(centre, line[i], line[(i + 1) % n]), peak));
  }
  return static_cast<int>(std::floor(cover * 255 + 0.5));
}

QPolygonF spoke(QPointF from, double degrees, double length) {
  const double a = degrees * M_PI / 180;
  return QPolygonF({from, from + length * QPointF(std::cos(a), std::sin(a))});
}

std::vector<QPolygonF> spokes(QPointF centre, double step, double length) {
  std::vector<QPolygonF> lines;
  for (double d = 0; d < 360; d += step) lines.push_back(spoke(centre + QPointF(0.3, -0.2), d, length));
  return lines;
}

std::vector<StrokeCase> strokeCases() {
  const QRect whole(0, 0, 80, 80), inner(11, 13, 47, 41);
  const QPolygonF star = [] {
    QPolygonF p;
    for (int k = 0; k < 10; ++k) {
      const double a = k * M_PI / 5, r = k % 2 ? 9.3 : 31.7;
      p << QPointF(40.25 + r * std::cos(a), 39.6 + r * std::sin(a));
    }
    return p;
  }();
  std::vector<StrokeCase> all;
  for (double width : {0.5, 1.0, 1.25, 2.0, 3.0}) {
    const std::string w = "width " + std::to_string(width) + ": ";
    all.push_back({w + "spokes every 7.5 degrees", width, whole, spokes({40, 40}, 7.5, 36), false});
    all.push_back({w + "spokes off the clip's edges", width, inner, spokes({40, 40}, 11.25, 60), false});
    all.push_back({w + "short pieces and dots at sub-pixel ends",
                   width,
                   whole,
                   {QPolygonF({{10.1, 10.9}, {10.4, 11.2}}), QPolygonF({{20.5, 20.5}, {21.5, 20.5}}),
                    QPolygonF({{30.77, 10.23}, {32.1, 12.9}}), QPolygonF({{50.5, 50.5}, {50.5, 50.5}}),
                    QPolygonF({{60.05, 30.95}, {60.05, 33.45}}), QPolygonF({{5.2, 70.3}, {75.9, 70.3001}}),
                    QPolygonF({{5.2, 74.3}, {75.9, 74.2}}), QPolygonF({{70.4, 5.2}, {70.4004, 60.3}})},
                   false});
    all.push_back({w + "a closed star with sharp corners", width, whole, {star}, true});
    all.push_back({w + "a closed star across the clip's edges", width, inner, {star}, true});
    all.push_back({w + "a closed polygon with a repeated point and a back-track",
                   width,
                   whole,
                   {QPolygonF({{12.2, 15.7}, {64.9, 20.1}, {64.9, 20.1}, {30.3, 66.6}, {50.1, 40.0}, {8.8, 44.4}})},
                   true});
    all.push_back({w + "lines that leave the image",
                   width,
                   QRect(0, 30, 80, 20),
                   {QPolygonF({{-30.0, 35.5}, {120.0, 41.2}}), QPolygonF({{40.3, -50.0}, {39.9, 150.0}}),
                    QPolygonF({{-10.0, -10.0}, {95.0, 95.0}, {95.0, -20.0}}),
                    QPolygonF({{-2.0e5, 44.7}, {3.0e5, 47.9}}), QPolygonF({{-1.0e5, -3.0e5}, {1.0e5, 3.0e5}})},
                   false});
  }
  return all;
}

// Every pixel of the clip is within one step of 255 of its reference cover,
// and nothing outside the clip is touched. One stroker draws every case, so a
// cover left over from one stroke would show in the next.
TEST(ThinStroke, EveryPixelTakesTheCoverOfItsDistanceToTheNearestSegment) {
  ThinStroker stroker;
  for (const StrokeCase& c : strokeCases()) {
    SCOPED_TRACE(c.name);
    QImage image(80, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    std::vector<ThinStroker::Line> lines;
    for (const QPolygonF& line : c.lines) lines.push_back({&line, c.closed});
    stroker.stroke(image.bits(), image.bytesPerLine(), c.clip, lines, Qt::black, c.width);
    int worst = 0, drawn = 0, outside = 0;
    QPoint worstAt;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb pixel = image.pixel(x, y);
        const int cover = 255 - qRed(pixel);
        ASSERT_TRUE(qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel) && qAlpha(pixel) == 255);
        if (!c.clip.contains(x, y)) {
          outside += cover != 0;
          continue;
        }
        const int expected = referenceCover(c, {x, y});
        if (std::abs(cover - expected) > worst) {
          worst = std::abs(cover - expected);
          worstAt = {x, y};
        }
        drawn += cover > 0;
      }
    }
    EXPECT_LE(worst, 1) << "at " << worstAt.x() << "," << worstAt.y();
    EXPECT_EQ(outside, 0);
    EXPECT_GT(drawn, 0);
  }
}

}  // namespace

// The canvas draws a part of its picture again through a smaller clip, and
// in bands side by side: inside any clip each pixel must be exactly what the
// whole image drawn at once has there.
TEST(ThinStroke, APixelIsTheSameThroughAnyClip) {
  ThinStroker whole, part;
  const QRect clips[] = {{0, 0, 80, 1},    {0, 37, 80, 9},  {1, 1, 3, 78},
                         {13, 21, 29, 17}, {41, 0, 39, 80}, {77, 3, 3, 5}};
  for (const StrokeCase& c : strokeCases()) {
    SCOPED_TRACE(c.name);
    std::vector<ThinStroker::Line> lines;
    for (const QPolygonF& line : c.lines) lines.push_back({&line, c.closed});
    QImage all(80, 80, QImage::Format_ARGB32_Premultiplied);
    all.fill(Qt::white);
    whole.stroke(all.bits(), all.bytesPerLine(), all.rect(), lines, Qt::black, c.width);
    for (const QRect& clip : clips) {
      QImage some(80, 80, QImage::Format_ARGB32_Premultiplied);
      some.fill(Qt::white);
      part.stroke(some.bits(), some.bytesPerLine(), clip, lines, Qt::black, c.width);
      int differ = 0;
      for (int y = clip.top(); y <= clip.bottom(); ++y)
        for (int x = clip.left(); x <= clip.right(); ++x) differ += all.pixel(x, y) != some.pixel(x, y);
      EXPECT_EQ(differ, 0) << "through " << clip.x() << "," << clip.y() << " " << clip.width() << "x" << clip.height();
    }
  }
}

// A colour over other colours: each channel of a pixel moves from what was
// there toward the stroke's colour by the pixel's cover (one step of the
// cover and one of rounding apart at most), alpha included.
TEST(ThinStroke, AColourIsBlendedOverWhatIsThereByItsCover) {
  const QColor colour(0xd0, 0x20, 0x90);
  ThinStroker stroker;
  for (const StrokeCase& c : strokeCases()) {
    SCOPED_TRACE(c.name);
    QImage image(80, 80, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 80; ++x) {
        const int alpha = 128 + (x + 2 * y) % 128;
        reinterpret_cast<QRgb*>(image.scanLine(y))[x] = qRgba(x * 3 % alpha, y * 3 % alpha, (x * y) % alpha, alpha);
      }
    const QImage before = image;
    std::vector<ThinStroker::Line> lines;
    for (const QPolygonF& line : c.lines) lines.push_back({&line, c.closed});
    stroker.stroke(image.bits(), image.bytesPerLine(), c.clip, lines, colour, c.width);
    int worst = 0;
    for (int y = c.clip.top(); y <= c.clip.bottom(); ++y) {
      for (int x = c.clip.left(); x <= c.clip.right(); ++x) {
        const double cover = referenceCover(c, {x, y}) / 255.0;
        // The premultiplied values as they lie, as the stroker blends them.
        const QRgb was = reinterpret_cast<const QRgb*>(before.constScanLine(y))[x];
        const QRgb now = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
        auto apart = [&](int source, int below, int got) {
          return std::abs(got - static_cast<int>(std::lround(source * cover + below * (1 - cover))));
        };
        worst =
            std::max({worst, apart(colour.red(), qRed(was), qRed(now)), apart(colour.green(), qGreen(was), qGreen(now)),
                      apart(colour.blue(), qBlue(was), qBlue(now)), apart(255, qAlpha(was), qAlpha(now))});
      }
    }
    EXPECT_LE(worst, 2);
  }
}
