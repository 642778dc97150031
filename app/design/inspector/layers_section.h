#pragma once
// The design's layers: one row per layer with its colour, name, burn summary
// and shape count; layers without shapes folded under "Not used: " while any
// layer holds shapes; "Add Layer"; and the current layer's settings below.
#include <QPointer>
#include <QWidget>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "json.h"
#include "tappable.h"

class GroupCard;
class GroupRow;
class LayerRow;
#include "design/inspector/layer_settings.h"
class QLabel;
class QVariantAnimation;
class QVBoxLayout;

class LayersSection : public QWidget {
  Q_OBJECT

 public:
  explicit LayersSection(QWidget* parent = nullptr);

  bool showUnused() const { return showUnused_; }
  // The rows of the card as shown, top to bottom (for tests and tools).
  std::vector<QWidget*> rows() const;
  LayerRow* rowFor(const std::string& layerId) const;
  LayerSettings* settings() const { return settings_; }

 public slots:
  void refresh();

 private:
  void toggleUnused();

  bool showUnused_ = false;
  GroupCard* card_;
  QVBoxLayout* column_;
  std::map<std::string, LayerRow*> layerRows_;
  GroupRow* unusedRow_;
  QWidget* addRow_;
  QPointer<LayerSettings> settings_;
};

// One layer of the list. A tap makes it current; a right-click offers
// "Delete" while the design has two layers or more.
class LayerRow : public Tappable {
  Q_OBJECT

 public:
  explicit LayerRow(std::string id, QWidget* parent = nullptr);
  void setLayer(const Json& layer, long long count, bool current, bool canDelete);
  const std::string& layerId() const { return id_; }
  bool isCurrent() const { return current_; }
  QString name() const;
  QString summary() const;
  QString countText() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  std::string id_;
  bool current_ = false;
  bool canDelete_ = false;
  qreal tint_ = 0;
  QLabel* disc_;
  QLabel* name_;
  QLabel* summary_;
  QLabel* count_;
  QLabel* pencil_;
  QVariantAnimation* fade_;
};
