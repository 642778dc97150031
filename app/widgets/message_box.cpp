#include "message_box.h"

#include <QAbstractButton>
#include <QIcon>
#include <QShowEvent>

namespace {
class TitledBox : public QMessageBox {
 public:
  TitledBox(const QString& title, const QString& message, StandardButtons buttons, QWidget* parent)
      : QMessageBox(NoIcon, title, title, buttons, parent) {
    setInformativeText(message);
    setStyleSheet("QLabel#qt_msgbox_label { font-weight: 600; }");
  }

 protected:
  // Buttons are added up to the moment the box shows; a standard one comes
  // with the style's icon (a green check on OK) that says nothing the word
  // doesn't.
  void showEvent(QShowEvent* event) override {
    for (QAbstractButton* b : buttons()) b->setIcon(QIcon());
    QMessageBox::showEvent(event);
  }
};
}  // namespace

QMessageBox* messageBox(QWidget* context, const QString& title, const QString& message,
                        QMessageBox::StandardButtons buttons) {
  auto* box = new TitledBox(title, message, buttons, context ? context->window() : nullptr);
  box->setAttribute(Qt::WA_DeleteOnClose);
  if (context) box->setWindowModality(Qt::WindowModal);
  return box;
}
