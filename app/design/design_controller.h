#pragma once
// The design tab's shared controller: the canvas tool, whether the inspector
// is shown, the bed viewport and the canvas area's last size. The shell's toolbar, the design
// screen and the canvas all listen to its one `changed()` signal.
#include <QObject>
#include <QSize>

#include "design/bed_viewport.h"

enum class DesignTool { select, draw };

class DesignController : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  DesignTool tool() const { return tool_; }
  void setTool(DesignTool tool);  // notifies even when unchanged
  bool showInspector() const { return showInspector_; }
  void toggleInspector();
  // The mapping between bed millimetres and canvas points; the design screen
  // fits it, the canvas zooms and pans it in place.
  BedViewport& viewport() { return viewport_; }
  const BedViewport& viewport() const { return viewport_; }
  QSize canvasSize() const { return canvasSize_; }
  void setCanvasSize(QSize size) { canvasSize_ = size; }

 signals:
  void changed();

 private:
  DesignTool tool_ = DesignTool::select;
  bool showInspector_ = true;
  BedViewport viewport_;
  QSize canvasSize_{0, 0};
};
