// The design screen's two message boxes carry their title inside the box,
// where it shows whether or not the window manager draws a title bar.
#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>

#include "design_fixture.h"

namespace {
class DesignMessages : public DesignScreenFixture {
 protected:
  QMessageBox* box(const char* name) const {
    for (auto* b : scope->findChildren<QMessageBox*>(name))
      if (b->isVisible()) return b;
    return nullptr;
  }
};
}  // namespace

TEST_F(DesignMessages, TitleInTheBoxAndNoIconOnOk) {
  struct Case {
    const char* name;
    QString title;
    std::function<void(DesignScreen*)> show;
  };
  const std::vector<Case> cases = {
      {"problemDialog", "Can't do that", [](DesignScreen* s) { s->problem("That layer is locked."); }},
      {"noticeDialog", "Imported", [](DesignScreen* s) { s->notice("3 shapes came in."); }},
  };
  for (const auto& c : cases) {
    c.show(screen);
    ASSERT_TRUE(waitFor([&] { return box(c.name) != nullptr; })) << c.name;
    QMessageBox* b = box(c.name);
    EXPECT_EQ(b->windowTitle(), c.title);
    bool titled = false;
    for (auto* label : b->findChildren<QLabel*>()) titled = titled || (label->isVisible() && label->text() == c.title);
    EXPECT_TRUE(titled) << c.name << ": the title shows only in the window's title bar";
    EXPECT_FALSE(b->informativeText().isEmpty());
    ASSERT_EQ(b->buttons().size(), 1);
    EXPECT_TRUE(b->buttons()[0]->icon().isNull()) << c.name;
    shot(b, std::string("message-") + c.name);
    b->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
