#pragma once
// The layer-name box of the layer settings. It commits on Enter and on losing
// the focus, always trimmed and never empty. Its text is never reset from a
// later name: each layer gets a field of its own.
#include <QWidget>

#include <functional>

class QLineEdit;

class NameField : public QWidget {
  Q_OBJECT

 public:
  NameField(const QString& name, std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);
  // The owner's name now. A name changed from elsewhere (undo, another
  // design) shows while the box has no focus; what the user types is kept.
  void setName(const QString& name);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void submit();
  void leave();

  QString name_;
  std::function<void(const QString&)> onChanged_;
  QLineEdit* box_;
};
