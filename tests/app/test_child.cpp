// The tests' finder of a screen's named parts: it hands back the one part of
// the asked type and name however deep it lies, and fails the test that asks
// for a part that is missing, of another type or named twice, where it asks.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <stdexcept>

#include "child.h"
#include "qt_app.h"

namespace {

class ChildFinder : public testing::Test {
 protected:
  void SetUp() override {
    auto* column = new QVBoxLayout(&screen);
    auto* card = new QWidget;
    column->addWidget(card);
    field = new QLineEdit(card);
    field->setObjectName("hostField");
    auto* first = new QLabel("one", card);
    first->setObjectName("note");
    auto* second = new QLabel("two", &screen);
    second->setObjectName("note");
  }
  QApplication& app = testApp();
  QWidget screen;
  QLineEdit* field = nullptr;
};

TEST_F(ChildFinder, FindsTheOneNamedPartDeepInsideByParentPointerReferenceOrOwner) {
  EXPECT_EQ(child<QLineEdit>(&screen, "hostField"), field);
  EXPECT_EQ(child<QLineEdit>(screen, "hostField"), field);
  EXPECT_EQ(child<QWidget>(&screen, "hostField"), field) << "a base class finds the part too";
  auto owned = std::make_unique<QWidget>();
  auto* inside = new QLabel(owned.get());
  inside->setObjectName("title");
  EXPECT_EQ(child<QLabel>(owned, "title"), inside);
}

TEST_F(ChildFinder, AMissingMistypedOrDoubledPartFailsTheTestThatAsks) {
  EXPECT_NONFATAL_FAILURE(EXPECT_THROW(child<QLineEdit>(&screen, "portField"), std::logic_error),
                          "no QLineEdit named \"portField\" under QWidget");
  EXPECT_NONFATAL_FAILURE(EXPECT_THROW(child<QLabel>(&screen, "hostField"), std::logic_error),
                          "no QLabel named \"hostField\"");
  EXPECT_NONFATAL_FAILURE(EXPECT_THROW(child<QLabel>(&screen, "note"), std::logic_error),
                          "more than one QLabel named \"note\"");
  EXPECT_NONFATAL_FAILURE(EXPECT_THROW(child<QLabel>(static_cast<QObject*>(nullptr), "note"), std::logic_error),
                          "under a null parent");
}

}  // namespace
