#pragma once
// The laser tab's two dialogs: a question before an action, and a problem.

#include <functional>
#include <optional>
#include <string>

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

// The questions never wait in an event loop of their own: a screen that a
// lost connection rebuilds while one is open would be deleted under it. They
// open on the context's window and return at once; the window owns them.
//
// Asks "Cancel" or the confirm label; `onYes` runs for the confirm label
// only, and only while the context still exists.
void confirm(QWidget* context, const QString& confirmLabel, const QString& message, const QString& title,
             std::function<void()> onYes);
// The same question for a caller that waits for the answer without holding
// the event loop: true for the confirm label; false for Cancel, a closed box
// or a context already gone.
QCoro::Task<bool> confirmed(QWidget* context, const QString& confirmLabel, const QString& message,
                            const QString& title);
// "Can't do that" with the message; nothing without one or a shown context.
void showProblem(QWidget* context, const std::optional<QString>& message);
inline void showProblem(QWidget* context, const std::optional<std::string>& message) {
  showProblem(context, message ? std::optional<QString>(QString::fromStdString(*message)) : std::nullopt);
}
// Dialog hooks: tests answer in place of a user.
void setDialogAnswerers(std::function<bool(const QString& title, const QString& message)> confirmAnswer,
                        std::function<void(const QString& message)> problemShown);
