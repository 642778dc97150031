// What an import may cost and what it may take in: files read whole or not
// at all and only when they are files, pictures refused before they are
// decoded when they would not fit, numbers that are no numbers refused, and
// a path of any bytes the system can open.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixtures/import_helpers.h"
#include "fixtures/picture_files.h"

using nlohmann::json;
using namespace orva::test;
namespace fs = std::filesystem;

namespace {

class ImportBounds : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    char folder[] = "/tmp/orva-bounds-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    dir_ = folder;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    EngineTest::TearDown();
  }
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  fs::path dir_;
};

const char* kSquareSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='10mm' height='10mm' viewBox='0 0 10 10'>"
    "<rect x='1' y='1' width='5' height='5' fill='none' stroke='black'/></svg>";

std::string fileError(const std::string& cmd, const fs::path& p) {
  json req = {{"cmd", cmd}, {"data", "file:" + p.string()}, {"name", "x"}};
  if (cmd == "importDrawing") req["kind"] = "svg";
  return error(req);
}

TEST_F(ImportBounds, AFileFarOverTheLimitIsRefusedUnreadAndNamed) {
  // Sparse: six gigabytes long, no disk used, and none of it is read.
  const fs::path big = write("huge.svg", kSquareSvg);
  ASSERT_EQ(::truncate(big.c_str(), off_t(6) << 30), 0);
  const json before = ok({{"cmd", "design"}});
  for (const char* cmd : {"importDrawing", "addImage", "merge", "replaceDesign"})
    EXPECT_EQ(fileError(cmd, big), "Can't read " + big.string() + ": it is larger than 512 MB, more than Orva reads.")
        << cmd;
  EXPECT_EQ(ok({{"cmd", "design"}}), before);
}

TEST_F(ImportBounds, DevicesPipesAndFoldersAreRefusedWithoutWaiting) {
  const fs::path zero = dir_ / "zero.svg";
  fs::create_symlink("/dev/zero", zero);
  const fs::path pipe = dir_ / "pipe.svg";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);  // no writer: a blocking open would never return
  for (const fs::path& p : {zero, pipe, dir_})
    for (const char* cmd : {"importDrawing", "addImage", "merge"})
      EXPECT_EQ(fileError(cmd, p), "Can't read " + p.string() + ": it is not a regular file.") << cmd << " " << p;
  EXPECT_EQ(error({{"cmd", "addImage"}, {"data", "file:/dev/zero"}, {"name", "x"}}),
            "Can't read /dev/zero: it is not a regular file.");
}

TEST_F(ImportBounds, ARegularFileIsReadWhole) {
  const fs::path p = write("square.svg", kSquareSvg);
  json v = ok({{"cmd", "importDrawing"}, {"kind", "svg"}, {"data", "file:" + p.string()}, {"name", "x"}});
  EXPECT_NEAR(lastShape(v)["placement"]["width"].get<double>(), 5, 1e-6);
}

TEST_F(ImportBounds, APathThatIsNotUtf8ArrivesAsItsBytes) {
  // Latin-1 "é" and a lone continuation byte: a name the system opens but
  // JSON text can't carry.
  const std::string name = std::string("plan-\xE9-\x80.svg");
  const fs::path p = write(name, kSquareSvg);
  ASSERT_TRUE(fs::exists(p));
  json v = ok(
      {{"cmd", "importDrawing"}, {"kind", "svg"}, {"data", "file64:" + orva::base64Encode(p.string())}, {"name", "x"}});
  EXPECT_NEAR(lastShape(v)["placement"]["width"].get<double>(), 5, 1e-6);
  // A missing one is named in the sentence, as any other path.
  EXPECT_NE(error({{"cmd", "addImage"}, {"data", "file64:" + orva::base64Encode("/no/such/\xFF")}, {"name", "x"}})
                .find("Can't open /no/such/"),
            std::string::npos);
}

// ---- numbers that aren't numbers ----------------------------------------------------

const std::string kNotFinite =
    "This drawing holds a number that is infinite or not a number at all, so Orva can't bring it in.";

std::string dxfLine(const std::string& x1, const std::string& y1) {
  return "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
         "0\nLINE\n8\n0\n10\n" +
         x1 + "\n20\n" + y1 +
         "\n11\n10\n21\n10\n"
         "0\nLINE\n8\n0\n10\n20\n20\n20\n11\n30\n21\n30\n0\nENDSEC\n0\nEOF\n";
}

std::string svgWith(const std::string& body) {
  return "<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='100mm' viewBox='0 0 100 100'>" + body +
         "<line x1='0' y1='0' x2='10' y2='10' stroke='black'/></svg>";
}

struct NotFiniteCase {
  const char* name;
  const char* kind;
  std::string file;
};

class NotFinite : public EngineTest, public ::testing::WithParamInterface<NotFiniteCase> {};

TEST_P(NotFinite, RefusesTheWholeImport) {
  const json before = ok({{"cmd", "design"}});
  EXPECT_EQ(importError(GetParam().kind, GetParam().file), kNotFinite);
  EXPECT_EQ(ok({{"cmd", "design"}}), before);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, NotFinite,
    ::testing::Values(
        NotFiniteCase{"DxfOverflow", "dxf", dxfLine("1e309", "5")}, NotFiniteCase{"DxfNan", "dxf", dxfLine("5", "nan")},
        NotFiniteCase{"DxfInfinity", "dxf", dxfLine("-inf", "5")},
        NotFiniteCase{"SvgLength", "svg", svgWith("<rect x='1e309' y='1' width='5' height='5'/>")},
        NotFiniteCase{"SvgPathData", "svg", svgWith("<path d='M0 0 L1e400 5' stroke='red'/>")},
        NotFiniteCase{"SvgScaleOverflows", "svg", svgWith("<rect width='5' height='5' transform='scale(1e308)'/>")},
        NotFiniteCase{"SvgTspanShift", "svg",
                      svgWith("<text font-family='Liberation Sans'><tspan dx='1e309'>H</tspan></text>")},
        NotFiniteCase{"SvgTextTurn", "svg", svgWith("<text font-family='Liberation Sans' rotate='5 1e309'>HI</text>")},
        NotFiniteCase{"SvgMaskGradient", "svg",
                      svgWith("<linearGradient id='g' x2='1e309'><stop stop-color='white'/><stop offset='1'/>"
                              "</linearGradient><mask id='m'><rect width='9' height='9' fill='url(#g)'/></mask>"
                              "<rect width='9' height='9' mask='url(#m)'/>")},
        NotFiniteCase{"SvgGradientStop", "svg",
                      svgWith("<linearGradient id='g'><stop offset='1e309' stop-color='white'/></linearGradient>"
                              "<mask id='m'><rect width='9' height='9' fill='url(#g)'/></mask>"
                              "<rect width='9' height='9' mask='url(#m)'/>")},
        NotFiniteCase{"PdfExponent", "pdf", pdfOf({"0 G 10 10 m 9e999 50 l S 20 20 m 60 60 l S"}, 100, 100)},
        NotFiniteCase{"PdfHugeNumber", "pdf",
                      pdfOf({"0 G 10 10 m " + std::string(400, '9') + " 50 l S 20 20 m 60 60 l S"}, 100, 100)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImportBounds, APdfNumberWithAFiniteExponentIsRefusedWithItsReason) {
  // The reader takes "e5" for an instruction and stops there: a page drawn
  // in part would burn less than its author drew, without a word.
  EXPECT_EQ(importError("pdf", pdfOf({"0 G 10 10 m 1e5 50 l S 20 20 m 60 60 l S"}, 100, 100)),
            "This PDF writes a number with an exponent (such as 1e5), which PDF has no form for, so Orva can't read "
            "its page.");
}

TEST_F(ImportBounds, APdfPageCutShortByAnUnknownInstructionSaysSo) {
  json v = importDrawing("pdf", pdfOf({"0 G 10 10 m 50 50 l S zz 20 20 m 60 60 l S"}, 100, 100));
  EXPECT_NE(
      v["result"]["notice"].get<std::string>().find(
          "Part of this PDF's page uses an instruction Orva doesn't know; what the page draws after it is missing."),
      std::string::npos)
      << v["result"].dump();
}

TEST_F(ImportBounds, FiniteNumbersStillComeIn) {
  json v = importDrawing("dxf", dxfLine("1e3", "-0"));
  EXPECT_NEAR(lastShape(v)["placement"]["width"].get<double>(), 1000 - 10, 1e-6);
}

// ---- work that grows with the file ----------------------------------------------------

TEST_F(ImportBounds, ASplineOfTwoHundredThousandControlPointsImports) {
  // Along a gentle wave; uniform knots, clamped ends.
  const int n = 200000, degree = 3;
  std::ostringstream s;
  s << "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nSPLINE\n8\n0\n70\n8\n71\n"
    << degree << "\n";
  const int knots = n + degree + 1;
  for (int k = 0; k < knots; ++k) s << "40\n" << std::clamp(k - degree, 0, n - degree) << "\n";
  for (int i = 0; i < n; ++i) s << "10\n" << i * 0.01 << "\n20\n" << (i % 2 ? 0.01 : 0) << "\n";
  s << "0\nENDSEC\n0\nEOF\n";
  json v = importDrawing("dxf", s.str());
  EXPECT_NEAR(lastShape(v)["placement"]["width"].get<double>(), (n - 1) * 0.01, 1e-6);
  ASSERT_EQ(lastShape(v)["lines"].size(), 1u);
  EXPECT_GE(lastShape(v)["lines"][0]["points"].size(), size_t(2 * (n - degree)));
}

// ---- pictures that would not fit ------------------------------------------------------

std::string patchedGifScreen(uint16_t w, uint16_t h) {
  std::string gif = tinyGif();  // its one frame stays 1 × 1
  gif[6] = char(w & 0xFF), gif[7] = char(w >> 8), gif[8] = char(h & 0xFF), gif[9] = char(h >> 8);
  return gif;
}

std::string pngHeader(uint32_t w, uint32_t h, int depth, int colourType) {
  std::string png = pngHeaderOnly(w, h);
  png[24] = char(depth);
  png[25] = char(colourType);
  return png;
}

// A real JPEG whose frame header claims another size.
std::string jpegClaiming(uint16_t w, uint16_t h) {
  Grey g(16, 16);
  std::string jpeg = jpegOf(g);
  for (size_t i = 2; i + 9 < jpeg.size();) {
    const auto m = static_cast<unsigned char>(jpeg[i + 1]);
    const size_t len = size_t(static_cast<unsigned char>(jpeg[i + 2])) << 8 | static_cast<unsigned char>(jpeg[i + 3]);
    if (m == 0xC0 || m == 0xC2) {
      jpeg[i + 5] = char(h >> 8), jpeg[i + 6] = char(h & 0xFF), jpeg[i + 7] = char(w >> 8),
               jpeg[i + 8] = char(w & 0xFF);
      break;
    }
    i += 2 + len;
  }
  return jpeg;
}

struct BigPicture {
  const char* name;
  std::string file;
  std::string size;
};

class PictureMemory : public EngineTest, public ::testing::WithParamInterface<BigPicture> {};

TEST_P(PictureMemory, IsRefusedBeforeItIsDecoded) {
  EXPECT_EQ(error({{"cmd", "addImage"}, {"data", data(GetParam().file)}, {"name", "x"}}),
            "This picture is too large for Orva to open: its " + GetParam().size +
                " MB of memory, and Orva gives one picture at most 1024 MB.");
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PictureMemory,
    ::testing::Values(
        BigPicture{"GifOfAHugeScreen", patchedGifScreen(14000, 14000), "14000 × 14000 pixels would take 1683"},
        BigPicture{"Png16BitRgba", pngHeader(10000, 10000, 16, 6), "10000 × 10000 pixels would take 1145"},
        BigPicture{"PngGrey", pngHeader(14000, 14000, 8, 0), "14000 × 14000 pixels would take 935"},
        BigPicture{"Jpeg", jpegClaiming(14000, 14000), "14000 × 14000 pixels would take 1496"}),
    [](const auto& info) { return std::string(info.param.name); });

// A design whose one picture holds `bytes`, as a design file may hold
// anything: the id of that picture.
std::string designWithPicture(const std::string& bytes) {
  const std::string id = lastShape(addImage(tinyGif()))["id"];
  json design = ok({{"cmd", "design"}});
  for (auto& s : design["shapes"])
    if (s["id"] == id) s["picture"]["data"] = data(bytes);
  ok({{"cmd", "replaceDesign"}, {"data", data(design.dump())}});
  return id;
}

std::string traceError(const std::string& id) {
  return error(
      {{"cmd", "trace"}, {"id", id}, {"threshold", 0.5}, {"invert", false}, {"smoothing", 0.75}, {"minimumArea", 4}});
}

// The same pictures reaching a design through its file rather than an
// import: burning or tracing them is refused before their pixels are
// decoded, and the design itself stays as it was.
TEST_P(PictureMemory, InADesignIsRefusedBeforeItIsDecoded) {
  const std::string id = designWithPicture(GetParam().file);
  const json before = ok({{"cmd", "design"}});
  EXPECT_EQ(traceError(id), "This picture is too large for Orva to open: its " + GetParam().size +
                                " MB of memory, and Orva gives one picture at most 1024 MB.");
  EXPECT_EQ(ok({{"cmd", "design"}}), before);
}

TEST_F(ImportBounds, APictureInADesignThatIsNoPictureIsRefusedWithASentence) {
  EXPECT_EQ(traceError(designWithPicture("GIF89a")), "A picture in the design can't be read.");  // cut in its header
}

TEST_F(ImportBounds, APictureWithinTheLimitGetsAsFarAsItsPixels) {
  // 12,000 pixels a side in RGB fits; this one has no pixel data, which is
  // what refuses it.
  EXPECT_EQ(error({{"cmd", "addImage"}, {"data", data(pngHeader(12000, 12000, 8, 2))}, {"name", "x"}}),
            "This picture can't be read: the file is damaged or not a picture.");
}

TEST_F(ImportBounds, AJpegMissingOnlyItsEndMarkerIsTaken) {
  Grey g(64, 48);
  g.box(8, 8, 40, 30, 0);
  const std::string jpeg = jpegOf(g);
  ASSERT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
  addImage(jpeg.substr(0, jpeg.size() - 2));
  EXPECT_EQ(ok({{"cmd", "design"}})["shapes"].back()["picture"]["pixelWidth"], 64);
  // Cut inside its picture data, it still is refused.
  EXPECT_EQ(error({{"cmd", "addImage"}, {"data", data(jpeg.substr(0, jpeg.size() * 2 / 3))}, {"name", "x"}}),
            "This picture can't be read: the file is damaged or not a picture.");
}

}  // namespace
