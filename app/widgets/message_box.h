#pragma once
// Every message box of the program is built here. A window manager may draw
// no title bar, so the title heads the box in bold with the message under
// it, and neither the box nor its buttons carry the style's icons.
#include <QMessageBox>

// A box on the context's window, modal to that window and deleted on close;
// a top-level box without a context. Not yet open: the caller adds its
// buttons and opens it (or runs it, without a context).
QMessageBox* messageBox(QWidget* context, const QString& title, const QString& message,
                        QMessageBox::StandardButtons buttons = QMessageBox::NoButton);
