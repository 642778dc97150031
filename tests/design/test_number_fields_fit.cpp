// Every number field of the inspector, in the real design screen at the
// window's smallest size, shows the whole value: a position, size or setting
// up to the largest bed with its decimals is never cut to its last digits.
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "design/inspector/side_panel.h"
#include "design/number_field.h"
#include "design_fixture.h"
#include "fmt.h"

namespace {

class NumberFieldsFit : public DesignScreenFixture {
 protected:
  void SetUp() override {
    DesignScreenFixture::SetUp();
    scope->resize(900, 560);  // the window's smallest size
  }

  // Checks every number field in the side panel with every value of the table.
  void expectAllFit(const char* where) {
    const double values[] = {54.731,   116.448,   101.31, 0,      0.25,     -12.5, 1234.568,
                             9999.999, -9999.999, 10000,  -10000, 7777.777, 0.001, 360};
    auto* panel = screen->findChild<SidePanel*>();
    ASSERT_NE(panel, nullptr);
    const QList<NumberField*> fields = panel->findChildren<NumberField*>();
    ASSERT_FALSE(fields.isEmpty()) << where;
    for (NumberField* field : fields) {
      if (!field->isVisibleTo(panel)) continue;
      for (double v : values) {
        if (field->minimum() && v < *field->minimum()) continue;  // the owner never gives such a value
        field->setValue(v);
        QCoreApplication::processEvents();
        QLineEdit* box = field->box();
        const QString text = box->text();
        EXPECT_EQ(text.toStdString(), fmt(v)) << where << " " << field->objectName().toStdString();
        EXPECT_LE(box->fontMetrics().horizontalAdvance(text), box->contentsRect().width())
            << where << " field " << field->objectName().toStdString() << " shows " << text.toStdString()
            << " in a box " << box->contentsRect().width() << " wide";
        // Nor is the box cut by the panel's right edge or its scroll bar.
        const QRect inPanel(box->mapTo(panel->viewport(), QPoint(0, 0)), box->size());
        EXPECT_LE(inPanel.right(), panel->viewport()->width() - 1)
            << where << " field " << field->objectName().toStdString();
      }
    }
  }
};

TEST_F(NumberFieldsFit, EveryInspectorFieldShowsTheWholeValue) {
  const std::string id = addRect(10, 10, 40, 20);  // a line layer: speed, offset, tabs
  ASSERT_FALSE(state->run("select", Json{{"id", id}}));
  QCoreApplication::processEvents();
  expectAllFit("line layer");
  shot(scope.get(), "number-fields-line-layer");

  // A fill layer shows its interval, overscan and angle fields as well.
  const std::string layer = (*state->view())["currentLayer"].get<std::string>();
  ASSERT_FALSE(state->run("updateLayer", Json{{"id", layer}, {"patch", {{"mode", "fill"}}}, {"live", false}}));
  ASSERT_FALSE(state->run("updateLayer", Json{{"id", layer}, {"patch", {{"passes", 2}}}, {"live", false}}));
  QCoreApplication::processEvents();
  expectAllFit("fill layer");
}

}  // namespace
