#pragma once
// The folder that drives the bridge's fake camera (orva-bridge-fakecam reads
// it from ORVA_FAKE_CAMERA): the picture it delivers, how it behaves, which
// cameras it lists, and what it recorded (openings, the focus set). Every
// file is written whole and renamed into place, so the camera never reads
// half of one. Needs libturbojpeg.
#include <turbojpeg.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

class FakeCameraFolder {
 public:
  explicit FakeCameraFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
  }
  const std::filesystem::path& path() const { return folder_; }
  // "ORVA_FAKE_CAMERA=<folder>", for a child's environment.
  std::string environment() const { return "ORVA_FAKE_CAMERA=" + folder_.string(); }

  void writeFrame(const std::string& jpeg) { put("frame.jpg", jpeg); }
  // "ok", "stall", "fail <text>" or "gone".
  void setMode(const std::string& mode) { put("mode", mode + "\n"); }
  // Each camera as {device, name}; none at all lists no camera.
  void setCameras(const std::vector<std::pair<std::string, std::string>>& cameras) {
    std::string text;
    for (const auto& [device, name] : cameras) text += device + "\t" + name + "\n";
    put("cameras", text);
  }
  void setFps(int fps) { put("fps", std::to_string(fps) + "\n"); }
  // Every frame then carries the comment "fake frame <n>" (see
  // frameNumber), so frames can be told apart.
  void stampFrames() { put("stamp", "on\n"); }
  // The n of a stamped frame; 0 for one without the stamp.
  static uint64_t frameNumber(const std::string& jpeg) {
    const std::string mark = "fake frame ";
    if (jpeg.size() < 6 || static_cast<unsigned char>(jpeg[2]) != 0xff || static_cast<unsigned char>(jpeg[3]) != 0xfe)
      return 0;
    const size_t length =
        static_cast<size_t>(static_cast<unsigned char>(jpeg[4])) << 8 | static_cast<unsigned char>(jpeg[5]);
    const std::string text = jpeg.substr(6, length - 2);
    return text.rfind(mark, 0) == 0 ? std::stoull(text.substr(mark.size())) : 0;
  }

  // The last focus set through the camera after it opened (-1 automatic);
  // none before the first.
  std::optional<int64_t> focusSet() const {
    std::ifstream in(folder_ / "focus");
    long long value;
    if (!(in >> value)) return std::nullopt;
    return value;
  }
  // One entry "device width height focus" per time the camera was opened.
  std::vector<std::string> opens() const {
    std::vector<std::string> lines;
    std::ifstream in(folder_ / "opens");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // An RGB picture (3 bytes a pixel, rows top to bottom) as a baseline JPEG
  // with the typical Huffman tables, or without any, as USB cameras send
  // their motion-JPEG frames.
  static std::string jpegFromRgb(const std::vector<unsigned char>& rgb, int width, int height,
                                 bool huffmanTables = true, int quality = 85) {
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    int r = tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, quality, 0);
    std::string jpeg = r == 0 ? std::string(reinterpret_cast<char*>(out), size) : std::string();
    tjFree(out);
    tjDestroy(tj);
    return huffmanTables ? jpeg : withoutHuffmanTables(jpeg);
  }
  // The JPEG with its define-Huffman-table segments taken out.
  static std::string withoutHuffmanTables(const std::string& jpeg) {
    std::string out = jpeg.substr(0, 2);
    size_t i = 2;
    while (i + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[i]) == 0xff) {
      const unsigned char marker = static_cast<unsigned char>(jpeg[i + 1]);
      if (marker == 0xda) break;  // the scan and what follows stay whole
      size_t length = static_cast<size_t>(static_cast<unsigned char>(jpeg[i + 2])) << 8 |
                      static_cast<unsigned char>(jpeg[i + 3]);
      if (marker != 0xc4) out += jpeg.substr(i, 2 + length);
      i += 2 + length;
    }
    return out + jpeg.substr(i);
  }
  // A bed seen from above: dark card with light marks on a 50-pixel grid and
  // a bright square in the top left corner, so orientation shows.
  static std::vector<unsigned char> bedPicture(int width, int height) {
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        unsigned char v = 60;
        if ((x % 50 < 3 && y % 50 < 15) || (y % 50 < 3 && x % 50 < 15)) v = 220;
        if (x < width / 8 && y < height / 8) v = 250;
        unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        p[0] = v;
        p[1] = v;
        p[2] = static_cast<unsigned char>(v * 0.9);
      }
    return rgb;
  }
  static std::string bedJpeg(int width, int height, bool huffmanTables = true) {
    return jpegFromRgb(bedPicture(width, height), width, height, huffmanTables);
  }

  // Decodes a JPEG to RGB; false when it doesn't decode.
  static bool decode(const std::string& jpeg, std::vector<unsigned char>& rgb, int& width, int& height) {
    tjhandle tj = tjInitDecompress();
    int sub = 0, space = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
    bool ok = tjDecompressHeader3(tj, data, jpeg.size(), &width, &height, &sub, &space) == 0;
    if (ok) {
      rgb.resize(static_cast<size_t>(width) * height * 3);
      ok = tjDecompress2(tj, data, jpeg.size(), rgb.data(), width, 0, height, TJPF_RGB, 0) == 0;
    }
    tjDestroy(tj);
    return ok;
  }

 private:
  void put(const std::string& name, const std::string& bytes) {
    std::filesystem::path part = folder_ / (name + ".part");
    {
      std::ofstream out(part, std::ios::binary);
      out << bytes;
    }
    std::filesystem::rename(part, folder_ / name);
  }

  std::filesystem::path folder_;
};
