#pragma once
// The bridge's own small serial layer: opens only terminal devices, for this
// program alone (TIOCEXCL and flock), 8N1 with DTR and RTS on at any baud
// rate. Reads wait with a deadline and can be woken by close() from another
// thread; writes have a deadline, and a write that fails or runs out of time
// closes the port, because a half-written line would corrupt the next one.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace bridge {

class SerialPort {
 public:
  using Clock = std::chrono::steady_clock;

  // Opens `name` at `baud`; returns nullptr and sets `error` on failure.
  static std::unique_ptr<SerialPort> open(const std::string& name, int64_t baud, std::string& error);

  // True for the rates a serial port can be set to (the standard ones from
  // 300 to 4,000,000 and GRBL's 250,000).
  static bool isSettableRate(int64_t baud);

  // True when `name` opens as a terminal device (a built-in UART such as
  // /dev/ttyAMA0 as much as a USB adapter); nothing is written to it.
  static bool opensAsTerminal(const std::string& name);

  // Empty when `name` (or the device a link of that name points at) is a
  // serial device: a USB adapter's ttyUSB/ttyACM, a UART's ttyS/ttyAMA and
  // their kin. Else the sentence that refuses it; consoles, virtual
  // terminals and pseudo-terminals are refused by their kind. Nothing is
  // opened.
  static std::string serialDeviceRefusal(const std::string& name);

  // Sets aside the descriptors an open needs, so a replugged laser can be
  // opened even when everything else has used up the process's descriptors.
  // Called once at start; open() hands them over and takes them back.
  static void keepDescriptorsInReserve();

  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  enum class ReadStatus { Data, TimedOut, Failed };
  struct ReadResult {
    ReadStatus status;
    size_t count = 0;
    std::string error;  // when Failed
  };
  // Waits for at least one byte until `deadline` (none: until data, failure
  // or close()).
  ReadResult read(char* buffer, size_t size, std::optional<Clock::time_point> deadline);

  // Writes every byte or fails; at most `limit` in all.
  bool write(std::string_view bytes, std::chrono::milliseconds limit = std::chrono::seconds(2));
  // Writes one realtime byte (GRBL acts on it wherever it falls in the
  // stream) without waiting for a write() in progress: a hold or a reset
  // never queues behind a long stretch of G-code.
  bool writeNow(char byte, std::chrono::milliseconds limit = std::chrono::seconds(2));

  // True when `name` is this very device, by whatever path it is named.
  bool isDevice(const std::string& name) const;

  // Ends the use of the port: a waiting read returns Failed with "closed",
  // later writes fail. Safe from any thread, any number of times. The device
  // itself is released by the destructor.
  void close();
  // Gives up the exclusive claim on the device while the port stays open: a
  // bridge leaving without closing its ports (it ends with threads still
  // running) would otherwise leave a pseudo-terminal claimed for good.
  void releaseClaim();
  bool closed() const { return closed_.load(); }

  const std::string& name() const { return name_; }

 private:
  SerialPort(std::string name, int fd, int wakeFd);
  bool waitWritable(Clock::time_point deadline);
  static std::unique_ptr<SerialPort> openWithDescriptorsFree(const std::string& name, int64_t baud, std::string& error);

  const std::string name_;
  const int fd_;
  const int wakeFd_;
  std::atomic<bool> closed_{false};
  std::mutex writeMutex_;
  std::mutex urgentMutex_;
};

}  // namespace bridge
