#pragma once
// Antialiased strokes a pixel or two wide, drawn straight into an image of
// premultiplied ARGB32 pixels. The canvas draws thousands of small outlines
// at every zoom; QPainter widens each pen wider than one pixel into an
// outline and fills that, which costs several times the pixels it touches.
// Here each pixel near a line takes the cover of a line of that width
// through it (one minus its distance past the line's half width), and where
// lines of one stroke cross or join the stronger cover wins, as in one
// QPainter stroke of the whole path.

#include <QColor>
#include <QImage>
#include <QPolygonF>
#include <QRect>

#include <climits>
#include <cstdint>
#include <vector>

class ThinStroker {
 public:
  struct Line {
    const QPolygonF* points;  // device pixels
    bool closed;
  };

  // Strokes the lines as one stroke of an opaque colour, `width` device
  // pixels wide (at most a few), over the pixels of premultiplied ARGB32
  // rows `stride` bytes apart, inside `clip` (which they must cover).
  // Strokers of their own may draw into one image's separate clips at once.
  void stroke(uchar* bits, qsizetype stride, QRect clip, const std::vector<Line>& lines, QColor colour, double width);

 private:
  void segment(QPointF a, QPointF b);

  // The cover of the stroke being drawn, one byte a pixel of the clip; rows
  // remember which columns they touched so only those are blended and
  // cleared again.
  std::vector<uint8_t> cover_;
  std::vector<int> rowFirst_, rowLast_;
  int rowsFrom_ = INT_MAX, rowsTo_ = -1;
  QRect clip_;
  float half_ = 0, peak_ = 1;
  double reach_ = 0.5;  // how far past a line's middle a pixel's centre can take cover
};
