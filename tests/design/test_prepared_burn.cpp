// Reading a prepared burn's reply text: the moves straight into the compact
// array, everything else into the tree, and the engine's refusals; the move
// drawing and the raster made from them.
#include <gtest/gtest.h>

#include <limits>

#include <QCoreApplication>
#include <QFuture>
#include <QPainter>

#include <array>
#include <charconv>
#include <cstring>
#include <optional>

#include "child.h"
#include "design/burn_preview.h"
#include "design/prepared_burn.h"
#include "design_fixture.h"

namespace {

TEST(ReadPreparedBurn, Table) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<double> moves;
    Json burn;
  } cases[] = {
      {"moves out, the rest kept in order",
       R"({"ok":{"name":"Design","bed":[400,300],"moves":[1,2,0.5,1,3.25,4,0,0],"layers":[{"name":"a","detail":"b"}],"text":"G0"}})",
       {1, 2, 0.5, 1, 3.25, 4, 0, 0},
       Json::parse(R"({"name":"Design","bed":[400,300],"layers":[{"name":"a","detail":"b"}],"text":"G0"})")},
      {"leftover numbers dropped",
       R"({"ok":{"name":"n","moves":[1,2,3,4,5,6]}})",
       {1, 2, 3, 4},
       Json::parse(R"({"name":"n"})")},
      {"what is not a number counts 0",
       R"({"ok":{"name":"n","moves":[7,"x",null,[2,[3]],{"a":1},true,-1,18446744073709551615]}})",
       {7, 0, 0, 0, 0, 0, -1, 18446744073709551615.0},
       Json::parse(R"({"name":"n"})")},
      {"moves deeper down are plain members",
       R"({"ok":{"name":"n","layers":[{"moves":[1,2]}],"extra":{"moves":[9]}}})",
       {},
       Json::parse(R"({"name":"n","layers":[{"moves":[1,2]}],"extra":{"moves":[9]}})")},
      {"no moves", R"({"ok":{"name":"n","moves":[]}})", {}, Json::parse(R"({"name":"n"})")},
      {"a later key wins, as in a tree", R"({"ok":{"name":"a","name":"b"}})", {}, Json::parse(R"({"name":"b"})")},
  };
  for (const auto& c : cases) {
    for (auto how : {BurnReading::onePass, BurnReading::twoThreads}) {
      const PreparedBurn got = readPreparedBurn(c.text, how);
      EXPECT_EQ(got.moves.numbers(), c.moves) << c.what;
      EXPECT_EQ(got.burn, c.burn) << c.what;
      EXPECT_EQ(got.burn.dump(), c.burn.dump()) << c.what;  // the key order too
    }
  }
}

// The two threads' reading of crafted replies (keys in other orders, the
// list cut anywhere, elements that are no numbers, names repeated) is
// exactly the one pass's, and it is really done on two threads.
TEST(ReadPreparedBurn, TwoThreadsReadWhatOnePassReads) {
  const char* replies[] = {
      R"({"ok":{"name":"n","moves":[1,2,3,4,5,6,7,8],"text":"G0 X1\nG1 \"q\" \\"}})",
      R"({"ok":{"text":"a],[\"moves\":[9]","moves":[1.5, -2 ,3e2,4],"name":"n"}})",
      R"({"ok":{"moves":[0.25,1,2,3],"name":"n","moves2":[7]}})",
      R"( { "ok" : { "name" : "n" , "moves" : [ 1 , 2 , 3 , 4 , 5 , 6 , 7 , 8 , 9 , 10 ] } } )",
      R"({"ok":{"name":"n","moves":[1,true,null,false,5,6,7,8]}})",
      R"({"ok":{"name":"n","moves":[1,"x",[2],{"a":3},5,6,7,8]}})",
      R"({"ok":{"name":"n","moves":[1]}})",
      R"({"ok":{"name":"n","moves":[]}})",
      R"({"ok":{"name":"n","moves":[ ]}})",
      R"({"ok":{"name":"n","moves":5,"moves":[1,2,3,4]}})",
      R"({"other":{"moves":[9,9]},"ok":{"name":"n","moves":[1,2,3,4]},"after":[1]})",
      R"({"ok":{"name":"n","layers":[{"moves":[8]}],"moves":[1,2,3,4]}})",
  };
  for (const char* text : replies) {
    const PreparedBurn one = readPreparedBurn(text, BurnReading::onePass);
    const std::optional<PreparedBurn> two = readPreparedBurnOnTwoThreads(text);
    ASSERT_TRUE(two.has_value()) << text;
    EXPECT_EQ(two->moves.numbers(), one.moves.numbers()) << text;
    EXPECT_EQ(two->burn, one.burn) << text;
    EXPECT_EQ(two->burn.dump(), one.burn.dump()) << text;  // the members' order too
  }
}

// Every fault found on two threads is the one pass's own error.
TEST(ReadPreparedBurn, TwoThreadsRaiseWhatOnePassRaises) {
  const char* replies[] = {
      R"({"ok":{"name":"n","moves":[1,2,,4]}})",
      R"({"ok":{"name":"n","moves":[1,2,3,4],"text":"\q"}})",
      R"({"ok":{"moves":[1,2,3,4]}})",
      R"({"ok":{"name":"n","moves":[1,2,3,4]},"error":"No."})",
      R"({"ok":{"name":"n","moves":[1,2,3,4 5]}})",
      R"({"ok":{"name":"n","moves":[1,2,3,4]})",
      R"({"ok":{"name":"n","moves":[1,2,-,4]}})",
      R"({"ok":{"name":"n","moves":[1,2,3,]}})",
      R"({"ok":{"name":"n","moves":[,]}})",
      R"({"ok":{"name":"n","moves":[1,2,3,4]}} x)",
  };
  auto outcome = [](const char* text, BurnReading how) {
    try {
      readPreparedBurn(text, how);
      return std::string("no error");
    } catch (const EngineError& e) {
      return "EngineError " + e.message;
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  };
  for (const char* text : replies) {
    const std::string one = outcome(text, BurnReading::onePass);
    EXPECT_NE(one, "no error") << text;
    EXPECT_EQ(outcome(text, BurnReading::twoThreads), one) << text;
    EXPECT_FALSE(readPreparedBurnOnTwoThreads(text).has_value()) << text;
  }
}

TEST(ReadPreparedBurn, RefusalsAndBadTextsRaiseClearly) {
  try {
    readPreparedBurn(R"({"error":"Nothing to burn: every layer is off."})");
    FAIL() << "no refusal";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.message, "Nothing to burn: every layer is off.");
  }
  for (const char* bad : {"", "{", R"({"ok":{"name":"n","moves":[1,2)", R"({"ok":5})", R"({"ok":{"moves":[]}})",
                          R"({"ok":{"name":3}})", "[1]", R"({"ok":{"name":"n"}} trailing)"})
    EXPECT_THROW(readPreparedBurn(bad), std::runtime_error) << bad;
}

// The moves' numbers go through a short-decimal shortcut: each must be the
// very double the standard conversion gives, on and off the shortcut.
TEST(ReadPreparedBurn, NumbersAreTheStandardDoubles) {
  const std::vector<std::string> numbers = {"0",
                                            "-0",
                                            "7",
                                            "0.1",
                                            "0.3",
                                            "-12.345",
                                            "399.999",
                                            "1e3",
                                            "2.5E-2",
                                            "1.5e+2",
                                            "0.000001",
                                            "123456789012345",
                                            "1234567890123456",
                                            "0.1234567890123456",
                                            "9007199254740993",
                                            "18446744073709551616",
                                            "123.456789012345678",
                                            "99999.999"};
  std::string text = R"({"ok":{"name":"n","moves":[)";
  for (size_t i = 0; i < numbers.size(); ++i) text += (i ? ", " : "") + numbers[i];
  text += ",0,0]}}";
  const PreparedBurn got = readPreparedBurn(text);
  const std::vector<double> read = got.moves.numbers();
  ASSERT_GE(read.size(), numbers.size());
  for (size_t i = 0; i < numbers.size(); ++i) {
    double want = 0;
    std::from_chars(numbers[i].data(), numbers[i].data() + numbers[i].size(), want);
    EXPECT_EQ(std::memcmp(&read[i], &want, sizeof want), 0) << numbers[i] << " read as " << read[i];
  }
  for (const char* bad : {"01", "1.", ".5", "-", "1e", "--1", "1.2.3", "+1", "0x10"}) {
    const std::string reply = std::string(R"({"ok":{"name":"n","moves":[)") + bad + "]}}";
    try {
      readPreparedBurn(reply);
      ADD_FAILURE() << bad << " was read";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("at byte"), std::string::npos) << e.what();
    }
  }
}

// Texts are scanned eight bytes at a time: escapes, quotes and control
// characters are found wherever they fall in a block.
TEST(ReadPreparedBurn, TextEscapesAtEveryPlace) {
  for (size_t at = 0; at < 20; ++at) {
    for (const auto& [escape, meant] :
         std::vector<std::pair<std::string, std::string>>{{"\\n", "\n"},
                                                          {"\\\"", "\""},
                                                          {"\\\\", "\\"},
                                                          {"\\u00e9", "\xc3\xa9"},
                                                          {"\\ud83d\\ude00", "\xf0\x9f\x98\x80"}}) {
      const std::string pad(at, 'G');
      const std::string text = R"({"ok":{"name":"n","text":")" + pad + escape + "X1\\\\" + pad + R"("}})";
      const PreparedBurn got = readPreparedBurn(text);
      EXPECT_EQ(got.burn["text"], pad + meant + "X1\\" + pad) << at << " " << escape;
    }
    std::string raw = R"({"ok":{"name":"n","text":")" + std::string(at, 'G') + "\n" + std::string(9, 'G') + R"("}})";
    EXPECT_THROW(readPreparedBurn(raw), std::runtime_error) << "a raw line break after " << at;
    std::string open = R"({"ok":{"name":"n","text":")" + std::string(at, 'G') + "\\\"";
    EXPECT_THROW(readPreparedBurn(open), std::runtime_error) << "an unclosed text after " << at;
  }
}

// A packed reply: its JSON text, a zero byte, zeros up to a multiple of 4,
// then 12-byte moves.
std::string packedReply(const std::string& json, const std::vector<std::array<int64_t, 4>>& moves) {
  std::string out = json;
  out.push_back('\0');
  out.resize((out.size() + 3) / 4 * 4, '\0');
  for (const auto& m : moves) {
    const int32_t x = int32_t(m[0]), y = int32_t(m[1]);
    const uint16_t power = uint16_t(m[2]);
    char rec[12] = {};
    std::memcpy(rec, &x, 4);
    std::memcpy(rec + 4, &y, 4);
    std::memcpy(rec + 8, &power, 2);
    rec[10] = char(m[3]);
    out.append(rec, 12);
  }
  return out;
}

TEST(ReadPreparedBurn, PackedMovesAreTheListsNumbers) {
  const std::string head = R"({"ok":{"name":"n","bed":[400,300],"packedMoves":3,"text":"G0"}})";
  const std::string text = packedReply(head, {{1500, -2250, 500, 1}, {-1, 2147483647, 65535, 0}, {0, 0, 1000, 1}});
  for (auto how : {BurnReading::onePass, BurnReading::twoThreads}) {
    const PreparedBurn got = readPreparedBurn(text, how);
    EXPECT_EQ(got.moves.numbers(),
              (std::vector<double>{1.5, -2.25, 0.5, 1, -0.001, 2147483.647, 65.535, 0, 0, 0, 1, 1}));
    EXPECT_EQ(got.burn.dump(), R"({"name":"n","bed":[400,300],"text":"G0"})");
  }
  // No moves at all, and room past the last one, are fine.
  EXPECT_TRUE(readPreparedBurn(packedReply(R"({"ok":{"name":"n","packedMoves":0}})", {})).moves.empty());
  EXPECT_EQ(readPreparedBurn(packedReply(R"({"ok":{"name":"n","packedMoves":1}})", {{1, 2, 3, 1}, {4, 5, 6, 0}}))
                .moves.numbers()
                .size(),
            4u);
  // A plain reply has no zero byte: it is no packed one.
  EXPECT_FALSE(readPackedBurn(R"({"ok":{"name":"n","moves":[]}})").has_value());
}

TEST(ReadPreparedBurn, PackedRepliesThatDoNotAddUpRaise) {
  const char* counts[] = {R"({"ok":{"name":"n","packedMoves":3}})",
                          R"({"ok":{"name":"n","packedMoves":-1}})",
                          R"({"ok":{"name":"n","packedMoves":"2"}})",
                          R"({"ok":{"name":"n"}})",
                          R"({"ok":{"name":"n","packedMoves":18446744073709551615}})",
                          R"([1,2])"};
  for (const char* c : counts) {
    SCOPED_TRACE(c);
    EXPECT_THROW(readPreparedBurn(packedReply(c, {{1, 2, 3, 1}, {4, 5, 6, 0}})), std::runtime_error);
  }
  // JSON cut short before its zero byte.
  EXPECT_THROW(readPreparedBurn(packedReply(R"({"ok":{"name":"n","packedMoves":0})", {})), std::runtime_error);
}

// The same moves packed and listed read back as the same numbers, move by
// move: the packed ones are kept as their records and made into doubles only
// when read.
TEST(BurnMoves, PackedAndListedMovesReadBackTheSameNumbers) {
  struct Case {
    const char* what;
    std::vector<std::array<int64_t, 4>> records;  // thousandths, as packed
    const char* list;                             // the same moves listed; null: no "moves" at all
    std::vector<double> moves;
  } cases[] = {
      {"negative coordinates",
       {{-1500, -250, 500, 1}, {-2147483647 - 1, 0, 1, 1}},
       "-1.5,-0.25,0.5,1,-2147483.648,0,0.001,1",
       {-1.5, -0.25, 0.5, 1, -2147483.648, 0, 0.001, 1}},
      {"power off and full",
       {{10, 20, 0, 1}, {30, 40, 1000, 1}},
       "0.01,0.02,0,1,0.03,0.04,1,1",
       {0.01, 0.02, 0, 1, 0.03, 0.04, 1, 1}},
      {"travel moves", {{100000, 200000, 0, 0}, {0, 0, 0, 0}}, "100,200,0,0,0,0,0,0", {100, 200, 0, 0, 0, 0, 0, 0}},
      {"an empty list", {}, "", {}},
      {"no moves at all", {}, nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string head = R"({"ok":{"name":"n","packedMoves":)" + std::to_string(c.records.size()) + "}}";
    const PreparedBurn packed = readPreparedBurn(packedReply(head, c.records));
    const std::string listed =
        c.list ? std::string(R"({"ok":{"name":"n","moves":[)") + c.list + "]}}" : R"({"ok":{"name":"n"}})";
    const PreparedBurn plain = readPreparedBurn(listed);
    for (const BurnMoves* moves : {&packed.moves, &plain.moves}) {
      EXPECT_EQ(moves->numbers(), c.moves);
      ASSERT_EQ(moves->size(), c.moves.size() / 4);
      EXPECT_EQ(moves->empty(), c.moves.empty());
      for (size_t i = 0; i < moves->size(); ++i) {
        const BurnMoves::Move m = (*moves)[i];
        EXPECT_EQ((std::vector<double>{m.x, m.y, m.power, m.kind}),
                  (std::vector<double>(c.moves.begin() + long(i * 4), c.moves.begin() + long(i * 4 + 4))))
            << "move " << i;
      }
    }
    EXPECT_TRUE(packed.moves == plain.moves);
  }
  // A count of numbers that is no multiple of 4 loses the numbers past the
  // last whole move; records past the count are not moves.
  EXPECT_EQ(readPreparedBurn(R"({"ok":{"name":"n","moves":[1,2,3,4,5]}})").moves.numbers(),
            (std::vector<double>{1, 2, 3, 4}));
  EXPECT_TRUE(readPreparedBurn(R"({"ok":{"name":"n","moves":[1,2,3]}})").moves.empty());
  EXPECT_EQ(BurnMoves(std::vector<double>{1, 2, 3, 4, 5, 6, 7}).size(), 1u);
  EXPECT_EQ(readPreparedBurn(packedReply(R"({"ok":{"name":"n","packedMoves":1}})", {{7, 8, 9, 0}, {1, 1, 1, 1}}))
                .moves.numbers(),
            (std::vector<double>{0.007, 0.008, 0.009, 0}));
}

// What cannot be read says why, in the words the design screen shows.
TEST(ReadPreparedBurn, BrokenPackedRepliesAndRefusalsGiveTheirSentences) {
  auto sentence = [](const std::string& text) -> std::string {
    try {
      readPreparedBurn(text);
      return "no error";
    } catch (const EngineError& e) {
      return "EngineError " + e.message;
    } catch (const std::exception& e) {
      return e.what();
    }
  };
  auto cutShort = [](std::string text) {
    text.pop_back();
    return text;
  };
  struct Case {
    std::string text;
    const char* sentence;
  } cases[] = {
      {packedReply(R"({"ok":{"name":"n","packedMoves":3}})", {{1, 2, 3, 1}, {4, 5, 6, 0}}),
       "The engine's packed reply is shorter than its moves."},
      // The last record cut short by a byte.
      {cutShort(packedReply(R"({"ok":{"name":"n","packedMoves":2}})", {{1, 2, 3, 1}, {4, 5, 6, 0}})),
       "The engine's packed reply is shorter than its moves."},
      {packedReply(R"({"ok":{"name":"n"}})", {{1, 2, 3, 1}}), "The engine's packed reply does not count its moves."},
      {packedReply(R"({"ok":{"packedMoves":1}})", {{1, 2, 3, 1}}), "The engine's prepared burn has no name."},
      {R"({"error":"There's nothing to burn."})", "EngineError There's nothing to burn."},
  };
  for (const auto& c : cases) EXPECT_EQ(sentence(c.text), c.sentence) << c.text.substr(0, c.text.find('\0'));
}

TEST(DecodeRgbaBase64, PixelsPremultipliedAndBadTextsRefused) {
  // Two pixels: opaque red, and half-transparent white.
  const QByteArray pixels("\xff\x00\x00\xff\xff\xff\xff\x80", 8);
  const QByteArray b64 = pixels.toBase64();
  const QImage image = decodeRgbaBase64(std::string_view(b64.data(), size_t(b64.size())), 2, 1);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(image.pixel(0, 0), qRgba(255, 0, 0, 255));
  EXPECT_EQ(qAlpha(image.pixel(1, 0)), 0x80);
  EXPECT_EQ(qRed(image.pixel(1, 0)), 0x80);  // white, premultiplied by its alpha
  EXPECT_TRUE(decodeRgbaBase64(std::string_view(b64.data(), size_t(b64.size())), 3, 1).isNull());  // too short
  EXPECT_TRUE(decodeRgbaBase64("!!!!!!!!!!!!", 2, 1).isNull());
  EXPECT_TRUE(decodeRgbaBase64("", 0, 0).isNull());
}

// Every colour and alpha, in images small enough for the padded last group
// and big enough to be decoded in parts, come out as Qt's own decoding and
// conversion make them; a bad character anywhere refuses the whole text.
TEST(DecodeRgbaBase64, EveryPixelAsQtMakesItInEveryPart) {
  for (const QSize size : {QSize(1, 1), QSize(2, 1), QSize(3, 1), QSize(256, 256), QSize(1024, 1025)}) {
    SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
    QImage rgba(size, QImage::Format_RGBA8888);
    for (int y = 0; y < size.height(); ++y) {
      uchar* row = rgba.scanLine(y);
      for (int x = 0; x < size.width(); ++x) {
        const int i = y * size.width() + x;
        const uchar pixel[4] = {uchar(x), uchar(255 - x), uchar(i * 7), uchar(y)};
        std::memcpy(row + x * 4, pixel, 4);
      }
    }
    const QByteArray text = QByteArray(reinterpret_cast<const char*>(rgba.constBits()), rgba.sizeInBytes()).toBase64();
    auto decode = [&](const QByteArray& t) {
      return decodeRgbaBase64(std::string_view(t.constData(), size_t(t.size())), size.width(), size.height());
    };
    const QImage got = decode(text);
    ASSERT_FALSE(got.isNull());
    EXPECT_EQ(got.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(got == rgba.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    EXPECT_FALSE(decode(text + "QUJD").isNull());  // more text than the pixels need
    EXPECT_TRUE(decode(text + "!").isNull());
    for (const qsizetype at : {qsizetype(0), text.size() / 3, text.size() / 2, text.size() - 5}) {
      QByteArray bad = text;
      bad[at] = '*';
      EXPECT_TRUE(decode(bad).isNull()) << "a bad character at " << at;
      bad[at] = '=';
      EXPECT_TRUE(decode(bad).isNull()) << "padding at " << at;
    }
  }
}

// The raster reply read where its pixels lie gives what its tree gives, in
// any shape the JSON can take; what is no raster is a null image.
TEST(ReadBurnRaster, AnyShapeOfTheReplyGivesItsTreesPicture) {
  const std::string red = QByteArray("\xff\x00\x00\xff", 4).toBase64().toStdString();
  const std::string blue = QByteArray("\x00\x00\xff\x80", 4).toBase64().toStdString();
  struct Case {
    std::string text;
    std::optional<QRgb> pixel;  // the one pixel, or no image
  } cases[] = {
      {R"({"ok":{"rgba":")" + red + R"(","width":1,"height":1}})", qRgba(255, 0, 0, 255)},
      {R"({"ok":{"width":1,"height":1,"rgba":")" + red + R"("}})", qRgba(255, 0, 0, 255)},
      {R"({"ok":{"rgba":")" + red + R"(","width":1,"rgba":")" + blue + R"(","height":1}})", qRgba(0, 0, 0x80, 0x80)},
      {R"({"ok":{"rgba":"\u0041)" + red.substr(1) + R"(","width":1,"height":1}})", qRgba(3, 0, 0, 255)},
      {R"({"ok":{"rgba":")" + red + R"(","width":2,"height":1}})", std::nullopt},
      {R"({"ok":{"rgba":")" + red + R"(","width":1}})", std::nullopt},
      {R"({"ok":{"rgba":")" + red, std::nullopt},
      {R"({"ok":{"rgba":")" + red + R"(","width":1,"height":1})", std::nullopt},
      {R"({"error":"There's no prepared burn to draw yet."})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const QImage image = readBurnRaster(c.text);
    EXPECT_EQ(image.isNull(), !c.pixel) << c.text;
    if (c.pixel && !image.isNull()) {
      EXPECT_EQ(image.pixel(0, 0), *c.pixel) << c.text;
    }
  }
}

// A packed raster reply: its JSON, a zero byte, zeros up to a multiple of 4
// bytes, and the pixels' bytes.
std::string packedRaster(const std::string& json, std::string_view pixels) {
  std::string out = json;
  out.push_back('\0');
  out.resize((out.size() + 3) / 4 * 4, '\0');
  out += pixels;
  return out;
}

// Every colour and alpha, in images small and big enough to be made in
// parts, come out of the raw pixels as Qt's conversion makes them; pixels
// fewer than the JSON counts, or a count that is not the image's, give none.
TEST(ReadBurnRaster, PackedPixelsAsQtMakesThem) {
  for (const QSize size : {QSize(1, 1), QSize(3, 1), QSize(1024, 1025)}) {
    SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
    QImage rgba(size, QImage::Format_RGBA8888);
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x) {
        const uchar pixel[4] = {uchar(x), uchar(255 - x), uchar((y * size.width() + x) * 7), uchar(y)};
        std::memcpy(rgba.scanLine(y) + x * 4, pixel, 4);
      }
    const std::string_view bytes(reinterpret_cast<const char*>(rgba.constBits()), size_t(rgba.sizeInBytes()));
    auto head = [&](qsizetype count, int width) {
      return R"({"ok":{"width":)" + std::to_string(width) + R"(,"height":)" + std::to_string(size.height()) +
             R"(,"packedRaster":)" + std::to_string(count) + "}}";
    };
    const QImage got = readBurnRaster(packedRaster(head(rgba.sizeInBytes(), size.width()), bytes));
    ASSERT_FALSE(got.isNull());
    EXPECT_EQ(got.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(got == rgba.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    const std::string wholeHead = head(rgba.sizeInBytes(), size.width());
    const std::string refused[] = {
        packedRaster(wholeHead, bytes.substr(0, bytes.size() - 1)),
        packedRaster(head(rgba.sizeInBytes() - 4, size.width()), bytes),
        packedRaster(head(rgba.sizeInBytes(), size.width() + 1), bytes),
        packedRaster(R"({"ok":{"width":1,"height":1}})", bytes),
        wholeHead + '\0',
    };
    for (const std::string& text : refused)
      EXPECT_TRUE(readBurnRaster(text).isNull()) << text.substr(0, text.find('\0'));
  }
}

class PreparedBurnFromTheEngine : public DesignFixture {};

// A raster started before the page, at the resolution its layout needs, is
// the page's first render; another resolution is not taken.
TEST_F(PreparedBurnFromTheEngine, EarlyRasterIsTakenWhenItFits) {
  scope->show();
  addRect(20, 20, 40, 30);
  const Json args{{"scanOffsets", nullptr}, {"rotary", nullptr}};
  const std::string text = Engine::shared().callText("prepareBurn", args);
  PreparedBurn burn = readPreparedBurn(text);
  const Json bed = burn.burn["bed"];
  const double ppm = BurnPreview::expectedPixelsPerMM(scope->size(), bed[0].get<double>(), bed[1].get<double>(),
                                                      scope->devicePixelRatioF());
  ASSERT_GT(ppm, 0);
  burn.raster = startBurnRaster(Engine::shared(), ppm, false);
  burn.raster->result.waitForFinished();
  const QImage early = burn.raster->result.result().image;
  ASSERT_FALSE(early.isNull());
  auto* page = new BurnPreview(
      std::move(burn), [] {}, scope.get());
  ASSERT_TRUE(waitFor([&] { return child<BurnBedView>(page, "previewBed")->raster().has_value(); }));
  EXPECT_EQ(child<BurnBedView>(page, "previewBed")->raster()->constBits(),
            early.constBits());  // the very image, not a new render
  EXPECT_EQ(child<BurnBedView>(page, "previewBed")->renders(), 1);

  PreparedBurn other = readPreparedBurn(text);
  other.raster = startBurnRaster(Engine::shared(), ppm / 2, false);
  other.raster->result.waitForFinished();
  const QImage half = other.raster->result.result().image;
  auto* second = new BurnPreview(
      std::move(other), [] {}, scope.get());
  ASSERT_TRUE(waitFor([&] { return child<BurnBedView>(second, "previewBed")->raster().has_value(); }));
  EXPECT_GT(child<BurnBedView>(second, "previewBed")->raster()->width(), half.width());
  delete second;
  delete page;
}

TEST_F(PreparedBurnFromTheEngine, ReadsTheSameAsTheTreeDoes) {
  addRect(20, 20, 40, 30);
  addRect(100, 60, 10, 10);
  const Json args{{"scanOffsets", nullptr}, {"rotary", nullptr}};
  const std::string text = Engine::shared().callText("prepareBurn", args);
  const PreparedBurn read = readPreparedBurn(text, BurnReading::onePass);
  const std::optional<PreparedBurn> split = readPreparedBurnOnTwoThreads(text);
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(split->moves.numbers(), read.moves.numbers());
  EXPECT_EQ(split->burn.dump(), read.burn.dump());
  Json tree = Json::parse(text)["ok"];
  EXPECT_FALSE(read.moves.empty());
  EXPECT_EQ(read.moves.numbers(), packMoves(tree["moves"]));
  tree.erase("moves");
  EXPECT_EQ(read.burn, tree);
}

// The packed forms of a real job, raster and vector, the records and the
// compact bytes, are read to the very numbers and tree the JSON list gives.
TEST_F(PreparedBurnFromTheEngine, PackedMovesReadAsTheListDoes) {
  addRect(20, 20, 40, 30);
  addRect(100, 60, 10, 10);
  const Json plainArgs{{"scanOffsets", nullptr}, {"rotary", nullptr}};
  const std::string plain = Engine::shared().callText("prepareBurn", plainArgs);
  EXPECT_EQ(plain.find('\0'), std::string::npos);
  const PreparedBurn a = readPreparedBurn(plain);
  for (const char* form : {"packedMoves", "compactMoves"}) {
    SCOPED_TRACE(form);
    Json packedArgs = plainArgs;
    packedArgs[form] = true;
    const std::string packed = Engine::shared().callText("prepareBurn", packedArgs);
    ASSERT_NE(packed.find('\0'), std::string::npos);
    const PreparedBurn b = readPreparedBurn(packed);
    EXPECT_FALSE(b.moves.empty());
    EXPECT_EQ(b.moves, a.moves);
    EXPECT_EQ(b.burn.dump(), a.burn.dump());
    // Cut short anywhere in its moves, it raises.
    if (std::string(form) == "compactMoves") {
      for (size_t cut = packed.find('\0') + 1; cut < packed.size(); cut += 7)
        EXPECT_THROW(readPreparedBurn(packed.substr(0, cut)), std::runtime_error) << cut;
    }
  }
}

// Compact moves read on a second thread beside the JSON give what reading
// them after it gives, whatever the JSON says of their count, and the same
// error when something does not add up.
TEST_F(PreparedBurnFromTheEngine, CompactMovesReadBesideTheJsonGiveWhatReadingThemAfterGives) {
  addRect(20, 20, 40, 30);
  addRect(100, 60, 10, 10);
  const std::string packed = Engine::shared().callText(
      "prepareBurn", Json{{"scanOffsets", nullptr}, {"rotary", nullptr}, {"compactMoves", true}});
  const size_t zero = packed.find('\0');
  ASSERT_NE(zero, std::string::npos);
  const std::string json = packed.substr(0, zero), bytes = packed.substr(zero + 1);
  const std::string key = "\"compactMoves\":";
  const size_t at = json.find(key);
  ASSERT_NE(at, std::string::npos);
  const size_t digits = json.find_first_not_of("0123456789", at + key.size()) - (at + key.size());
  const size_t n = std::stoul(json.substr(at + key.size(), digits));
  // The JSON's count said otherwise, or said again.
  auto counted = [&](const std::string& count) {
    return json.substr(0, at + key.size()) + count + json.substr(at + key.size() + digits);
  };
  auto beforeEnd = [&](const std::string& more) { return json.substr(0, json.size() - 2) + more + "}}"; };
  struct Case {
    const char* what;
    std::string json, bytes;
  } cases[] = {
      {"as the engine wrote it", json, bytes},
      {"a count one short", counted(std::to_string(n - 1)), bytes},
      {"a count one over", counted(std::to_string(n + 1)), bytes},
      {"the key again deeper, with another count", beforeEnd(",\"x\":{\"compactMoves\":" + std::to_string(n + 3) + "}"),
       bytes},
      {"the key again, whose count the JSON takes", beforeEnd(",\"compactMoves\":" + std::to_string(n + 2)), bytes},
      {"a count that is no number", counted("\"" + std::to_string(n) + "\""), bytes},
      {"the moves cut short", json, bytes.substr(0, bytes.size() - 1)},
      {"a broken tag", json, "\xff" + bytes.substr(1)},
      {"JSON cut short", json.substr(0, json.size() - 1), bytes},
  };
  auto outcome = [](const std::string& text, size_t besideFrom) -> std::string {
    try {
      const std::optional<PreparedBurn> b = readPackedBurn(text, besideFrom);
      if (!b) return "not packed";
      std::string out = b->burn.dump() + " |";
      for (double v : b->moves.numbers()) out += " " + std::to_string(v);
      return out;
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = c.json + '\0' + c.bytes;
    const std::string after = outcome(text, std::numeric_limits<size_t>::max());
    EXPECT_EQ(outcome(text, 0), after);
    if (std::string(c.what) == "as the engine wrote it" || std::string(c.what) == "a count one short" ||
        std::string(c.what) == "the key again deeper, with another count")
      EXPECT_EQ(after.rfind("error", 0), std::string::npos) << after;
    else EXPECT_EQ(after.rfind("error", 0), 0u) << after;
  }
}

// A job with a picture and an outline, in both reply forms.
class BurnMovesFromTheEngine : public DesignFixture {
 protected:
  void addJob() {
    QImage photo(60, 40, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
      for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(x * 4, x * 4, (x + y) * 2));
    const auto path = folder / "photo.png";
    ASSERT_TRUE(photo.save(QString::fromStdString(path.string()), "PNG"));
    ASSERT_FALSE(state->run("addImage", Json{{"data", "file:" + path.string()}, {"name", "photo"}}));
    addRect(150, 40, 60, 30);
  }
  PreparedBurn read(bool packed) {
    Json args{{"scanOffsets", nullptr}, {"rotary", nullptr}};
    if (packed) args["compactMoves"] = true;  // as the design screen asks
    return readPreparedBurn(Engine::shared().callText("prepareBurn", args));
  }
};

// The move drawing from the packed records is the very picture the listed
// doubles draw, with travel and without.
TEST_F(BurnMovesFromTheEngine, PackedMovesDrawTheListsPicture) {
  addJob();
  const PreparedBurn packed = read(true), listed = read(false);
  ASSERT_GT(listed.moves.size(), 100u);
  const Json bed = listed.burn["bed"];
  auto draw = [&](const BurnMoves& moves, bool travel) {
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paintMoves(p, moves, bed[0].get<double>(), bed[1].get<double>(), QSizeF(image.size()), travel);
    p.end();
    return image;
  };
  auto painted = [](const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
    return n;
  };
  const QImage burnOnly = draw(listed.moves, false), withTravel = draw(listed.moves, true);
  EXPECT_TRUE(draw(packed.moves, false) == burnOnly);
  EXPECT_TRUE(draw(packed.moves, true) == withTravel);
  EXPECT_GT(painted(burnOnly), 100);
  EXPECT_GT(painted(withTravel), painted(burnOnly));
}

// Without a raster the page shows the move drawing: the same from either form.
TEST_F(BurnMovesFromTheEngine, ThePageShowsTheSameMovesFromEitherForm) {
  scope->show();
  addJob();
  auto bedPicture = [&](PreparedBurn burn) {
    const Json bed = burn.burn["bed"];
    BurnRasterOrder none;
    none.pixelsPerMM = BurnPreview::expectedPixelsPerMM(scope->size(), bed[0].get<double>(), bed[1].get<double>(),
                                                        scope->devicePixelRatioF());
    none.result = QtFuture::makeReadyFuture(BurnRaster{});  // as when the engine cannot draw it
    burn.raster = std::move(none);
    auto* page = new BurnPreview(
        std::move(burn), [] {}, scope.get());
    BurnBedView* view = page->findChild<BurnBedView*>();
    EXPECT_TRUE(waitFor([&] {
      view->repaint();
      return view->movesDrawn();
    }));
    EXPECT_EQ(view->renders(), 1);
    EXPECT_FALSE(view->raster().has_value());
    const QImage shot = view->grab().toImage();
    delete page;
    return shot;
  };
  const QImage fromPacked = bedPicture(read(true)), fromList = bedPicture(read(false));
  ASSERT_FALSE(fromPacked.isNull());
  EXPECT_TRUE(fromPacked == fromList);
}

// The raster read where it lies in the reply is the one the whole tree and
// Qt's decoder give.
TEST_F(BurnMovesFromTheEngine, TheRasterIsTheTreesPicture) {
  addJob();
  read(true);
  const Json args{{"pixelsPerMM", 3.0}, {"travel", true}};
  const std::string text = Engine::shared().callText("renderBurn", args);
  EXPECT_EQ(text.rfind(R"({"ok":{"rgba":")", 0), 0u) << "the pixels' text no longer comes first: read the slow way";
  const Json reply = Json::parse(text);
  const Json& ok = reply["ok"];
  const QByteArray pixels = QByteArray::fromBase64(QByteArray::fromStdString(ok["rgba"].get<std::string>()));
  const QImage tree = QImage(reinterpret_cast<const uchar*>(pixels.constData()), ok["width"].get<int>(),
                             ok["height"].get<int>(), QImage::Format_RGBA8888)
                          .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage read = renderBurnRaster(Engine::shared(), 3.0, true).image;
  ASSERT_FALSE(read.isNull());
  EXPECT_TRUE(read == tree);
}

// A refusal of a job asked for packed comes back as the engine's sentence.
TEST_F(BurnMovesFromTheEngine, ARefusedPackedJobGivesTheEnginesSentence) {
  try {
    read(true);
    FAIL() << "an empty design was prepared";
  } catch (const EngineError& e) {
    EXPECT_NE(e.message.find("nothing to burn"), std::string::npos) << e.message;
  }
}

}  // namespace
