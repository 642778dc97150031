// The developer preview switch: with ORVA_PREVIEW exactly "1" the shell
// prepares the design's burn once after its first frame and opens the preview.
#include "child.h"
#include "design/burn_preview.h"
#include "design/design_screen.h"
#include "design_fixture.h"
#include "shell/shell.h"

namespace {

class PreviewSwitch : public DesignFixture {
 protected:
  void TearDown() override {
    ::unsetenv("ORVA_PREVIEW");
    DesignFixture::TearDown();
  }
  Shell* start(const char* value) {
    if (value) ::setenv("ORVA_PREVIEW", value, 1);
    else ::unsetenv("ORVA_PREVIEW");
    auto* shell = new Shell(scope.get());
    scope->layout()->addWidget(shell);
    scope->show();
    return shell;
  }
  int previews() { return static_cast<int>(scope->findChildren<BurnPreview*>().size()); }
};

TEST_F(PreviewSwitch, OneOpensThePreviewOnceAfterTheFirstFrame) {
  addRect(20, 20, 40, 30);
  Shell* shell = start("1");
  EXPECT_EQ(previews(), 0);  // nothing before the frame
  ASSERT_TRUE(waitFor([&] { return shell->firstFrameDone(); }));
  ASSERT_TRUE(waitFor([&] { return previews() > 0; }));
  EXPECT_EQ(previews(), 1);
  EXPECT_EQ(scope->findChild<BurnPreview*>()->burn()["name"], "Design");  // the design, not a test
  // Later frames open nothing more.
  scope->findChild<BurnPreview*>()->cancel();
  ASSERT_TRUE(waitFor([&] { return previews() == 0; }));
  shell->repaint();
  QCoreApplication::processEvents();
  EXPECT_FALSE(child<DesignScreen>(shell, "designScreen")->busy());
  EXPECT_EQ(previews(), 0);
}

TEST_F(PreviewSwitch, AnyOtherValueOpensNothing) {
  addRect(20, 20, 40, 30);
  for (const char* value : {"0", "true", " 1", "11", "", static_cast<const char*>(nullptr)}) {
    Shell* shell = start(value);
    ASSERT_TRUE(waitFor([&] { return shell->firstFrameDone(); })) << (value ? value : "unset");
    EXPECT_FALSE(child<DesignScreen>(shell, "designScreen")->busy()) << (value ? value : "unset");
    EXPECT_EQ(previews(), 0) << (value ? value : "unset");
    delete shell;
  }
}

}  // namespace
