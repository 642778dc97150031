// The burn preview's frame control: it frames with the stored choice and
// says why it can't.
#include <QMessageBox>
#include <QTest>

#include "child.h"
#include "design/burn_preview.h"
#include "design_fixture.h"
#include "laser/frame_button.h"

namespace {

// Prepares a real burn through the engine, clicks one part of the preview's frame control, then
// polls for the refusal dialog and for framing to end.
class PreviewFraming : public DesignFixture {};

TEST_F(PreviewFraming, ThePreviewFramesWithTheStoredChoiceAndSaysWhyItCant) {
  addRect(20, 20, 40, 30);
  // The page is a child of scope, which deletes it; the send callback is empty because nothing is
  // sent here.
  auto* page = new BurnPreview(
      Engine::shared().call("prepareBurn", Json{{"scanOffsets", nullptr}, {"rotary", nullptr}}), [] {}, scope.get());
  scope->show();
  FrameButton* control = child<FrameButton>(page, "previewFrame");
  ASSERT_TRUE(control);
  QTest::mouseClick(control->part(true), Qt::LeftButton);
  EXPECT_EQ(state->frameOutline(), true);
  QMessageBox* box = nullptr;
  ASSERT_TRUE(waitFor([&] {
    // The dialog is looked up among the top-level windows by object name; a hidden one doesn't
    // count.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "cantFrameDialog" && w->isVisible()) box = static_cast<QMessageBox*>(w);
    return box != nullptr;
  }));
  EXPECT_EQ(box->windowTitle(), "Can't frame");
  EXPECT_EQ(box->informativeText(), "Connect to the laser on the Laser tab first.");
  // Checked with the dialog still open, so framing has to end without waiting for it to be
  // dismissed.
  EXPECT_TRUE(waitFor([&] { return !control->framing(); }));
  box->close();
}

}  // namespace
