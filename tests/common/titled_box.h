#pragma once
// What every message box shows: its title as a visible label inside the box
// (a window manager may draw no title bar), the message under it, and no
// icon on the box or its buttons.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>

#include <string>

inline void expectTitledBox(QMessageBox* box, const QString& title, const QString& message) {
  ASSERT_NE(box, nullptr) << title.toStdString();
  const std::string name = title.toStdString();
  EXPECT_TRUE(box->isVisible()) << name;
  EXPECT_EQ(box->windowTitle(), title);
  bool titled = false, told = false;
  for (QLabel* label : box->findChildren<QLabel*>()) {
    if (!label->isVisible()) continue;
    titled = titled || label->text() == title;
    told = told || label->text() == message;
  }
  EXPECT_TRUE(titled) << name << ": the title shows only in the window's title bar";
  EXPECT_TRUE(told) << name << ": the message is not shown";
  EXPECT_EQ(box->icon(), QMessageBox::NoIcon) << name;
  EXPECT_TRUE(box->iconPixmap().isNull()) << name;
  EXPECT_FALSE(box->buttons().isEmpty()) << name;
  for (QAbstractButton* b : box->buttons()) EXPECT_TRUE(b->icon().isNull()) << name << ": " << b->text().toStdString();
}
