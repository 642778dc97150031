#pragma once
// The body of the design tab: the canvas area with the floating bar and the
// busy box, the inspector area at the right, the editor's keyboard shortcuts
// and the two message dialogs ("Can't do that", "Imported").
#include <QList>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

#include "json.h"

class QAction;
class QFrame;
class QLabel;
class QMessageBox;
class DesignCanvas;
class DesignController;
class FrameButtons;
class PillButton;

class DesignScreen : public QWidget {
  Q_OBJECT

 public:
  DesignScreen(DesignController& controller, QWidget* parent);

  DesignController& controller() { return controller_; }
  bool busy() const { return busy_; }
  void setBusy(bool busy);
  void setKeepProportions(bool keep);

  // The problem callback of the inspector, the sections and the sheets.
  void problem(const QString& message);
  void notice(const QString& message);
  // Fits the whole bed into the canvas area.
  void fit();
  // Prepares the design's burn, or a material test's with `test`, and opens
  // the burn preview on it.
  void prepareBurn(std::optional<Json> test = std::nullopt);
  // The preview's send: the pending job, the laser tab, and "sentToLaser" for
  // the design's own burn. Raises when the engine refuses the job.
  void sendBurn(const Json& burn);
  // The toolbar's Add and More menus.
  QList<QAction*> addMenu();
  QList<QAction*> moreMenu();

 public slots:
  void refresh();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Runs the design shortcut of the key, if it is one; false when it is not.
  bool runShortcut(QKeyEvent* event);
  bool takesWindowKeys() const;
  QMessageBox* message(const QString& title, const QString& text);
  void placeOverlays();
  QSizeF bedSize() const;
  QCoro::Task<> runPrepareBurn(std::optional<Json> test);
  QWidget* pageHost();

  DesignController& controller_;
  QWidget* canvasArea_;
  DesignCanvas* canvas_;
  FrameButtons* frameButtons_;
  QObject* menuOwner_ = nullptr;
  QWidget* floatingBar_;
  PillButton* send_;
  QWidget* busyBox_;
  QFrame* divider_;
  QWidget* inspector_;
  bool busy_ = false;
  bool keepProportions_ = true;
  bool focusedOnce_ = false;
  QSizeF lastBed_{0, 0};
};
