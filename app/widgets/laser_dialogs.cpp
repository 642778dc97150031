#include "laser_dialogs.h"

#include <QPointer>
#include <QPushButton>

#include <QCoro/QCoroSignal>

#include <memory>

#include "message_box.h"

namespace {
std::function<bool(const QString&, const QString&)> confirmAnswerer;
std::function<void(const QString&)> problemWatcher;
}  // namespace

void setDialogAnswerers(std::function<bool(const QString&, const QString&)> confirmAnswer,
                        std::function<void(const QString&)> problemShown) {
  confirmAnswerer = std::move(confirmAnswer);
  problemWatcher = std::move(problemShown);
}

namespace {
QMessageBox* openBox(QWidget* context, const QString& title, const QString& message) {
  return messageBox(context, title, message);
}
}  // namespace

void confirm(QWidget* context, const QString& confirmLabel, const QString& message, const QString& title,
             std::function<void()> onYes) {
  if (!context) return;
  if (confirmAnswerer) {
    if (confirmAnswerer(title, message)) onYes();
    return;
  }
  QMessageBox* box = openBox(context, title, message);
  QPushButton* cancel = box->addButton("Cancel", QMessageBox::RejectRole);
  QPushButton* yes = box->addButton(confirmLabel, QMessageBox::AcceptRole);
  box->setDefaultButton(yes);
  box->setEscapeButton(cancel);
  // Tied to the context: a screen gone by the time of the answer hears nothing.
  QObject::connect(yes, &QAbstractButton::clicked, context, std::move(onYes));
  box->open();
}

QCoro::Task<bool> confirmed(QWidget* context, const QString& confirmLabel, const QString& message,
                            const QString& title) {
  if (!context) co_return false;
  if (confirmAnswerer) co_return confirmAnswerer(title, message);
  QPointer<QMessageBox> box = openBox(context, title, message);
  // The wait hears of the answer through a queued call on the box, which a
  // box deleted on close would never receive: its deletion, queued as it
  // closes, comes first. It is deleted once the answer is in.
  box->setAttribute(Qt::WA_DeleteOnClose, false);
  QPushButton* cancel = box->addButton("Cancel", QMessageBox::RejectRole);
  QPointer<QPushButton> yes = box->addButton(confirmLabel, QMessageBox::AcceptRole);
  box->setDefaultButton(yes);
  box->setEscapeButton(cancel);
  box->open();
  // Named before the await: GCC 12 destroys temporaries of a co_await
  // expression twice.
  auto finished = qCoro(box.data(), &QMessageBox::finished);
  co_await finished;
  const bool answer = box && yes && box->clickedButton() == yes;
  if (box) box->deleteLater();
  co_return answer;
}

void showProblem(QWidget* context, const std::optional<QString>& message) {
  if (!message || !context || !context->isVisible()) return;
  if (problemWatcher) return problemWatcher(*message);
  QMessageBox* box = openBox(context, "Can't do that", *message);
  box->addButton(QMessageBox::Ok);
  box->open();
}
