#pragma once
// Where a burn lands: as drawn on the bed, or with one of nine points of the
// job under the laser's present position. The design holds the setting; the
// section shows the view's "origin" and changes it with "setOrigin".
#include <QAbstractButton>
#include <QWidget>

#include <string>
#include <vector>

class Footnote;
class QComboBox;
class QLabel;

struct Anchor {
  const char* name;   // the engine's name
  const char* label;  // the tooltip, and the footnote in lower case
};
// The nine anchors in grid order: back row first, left to right.
const std::vector<Anchor>& anchors();
// The footnote for an origin mode and anchor.
std::string originFootnote(const std::string& mode, const std::string& anchor);

class AnchorButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit AnchorButton(const Anchor& anchor, QWidget* parent = nullptr);
  const char* anchor() const { return anchor_; }
  void setChosen(bool chosen);
  bool chosen() const { return chosen_; }
  QSize sizeHint() const override { return {44, 34}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  const char* anchor_;
  bool chosen_ = false;
};

class JobOriginSection : public QWidget {
  Q_OBJECT

 public:
  explicit JobOriginSection(QWidget* parent = nullptr);
  const std::vector<AnchorButton*>& buttons() const { return buttons_; }
  QString footnote() const;

 public slots:
  void refresh();

 private:
  void send(const std::string& mode, const std::string& anchor);

  QComboBox* mode_;
  QWidget* gridBox_;
  std::vector<AnchorButton*> buttons_;
  Footnote* footnote_;
};
