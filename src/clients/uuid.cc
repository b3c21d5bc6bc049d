/*
 * Builds a version-4 UUID from 16 random bytes, overwrites the version and variant bits, and
 * formats the result as hex groups. Each stage is traced to the logger, and the test compares that
 * trace literally, so wording and order matter.
 */
#include "clients/uuid.h"

#include <array>
#include <cstdint>
#include <span>

#include "frame/trace/logger.h"
#include "util/format.h"

namespace mc::clients {

Result<std::string> NewUUIDV4() { return NewUUIDV4(frame::SystemRandom()); }

Result<std::string> NewUUIDV4(frame::RandomSource& source) {
  auto& log = frame::Logger();
  log.Println("*Start NewUUIDV4*");
  std::array<uint8_t, 16> b{};
  // A failed read returns here, after the start line but before any bytes are traced.
  if (Error err = source.Read(b)) return err;

  auto part = [&b](size_t from, size_t to) {
    return util::Arg::Bytes(std::span<const uint8_t>(b.data() + from, to - from));
  };
  log.Printf("%x\n", part(0, 16));
  log.Printf("timeLow %x\n", part(0, 4));
  log.Printf("timeMid %x\n", part(4, 6));
  log.Printf("before: timeHighAndVersion %08b\n", part(6, 8));
  // Keeps the low four bits and sets the high four to 0100: 0xff becomes 0x4f.
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);
  log.Printf(" after: timeHighAndVersion %08b\n", part(6, 8));
  log.Printf("timeHighAndVersion %x\n", part(6, 8));
  log.Printf("before: clockSeqAndReserved %08b\n", part(8, 9));
  // Sets the top two bits to 10, so 0x3f becomes 0xbf and this group's first digit is 8, 9, a or
  // b.
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
  log.Printf(" after: clockSeqAndReserved %08b\n", part(8, 9));
  log.Printf("clockSeqAndReserved %x\n", part(8, 9));
  log.Printf("clockSeqLow %x\n", part(9, 10));
  log.Printf("node %x\n", part(10, 16));

  std::string text = util::Format("%x-%x-%x-%x%x-%x", part(0, 4), part(4, 6),
                                  part(6, 8), part(8, 9), part(9, 10),
                                  part(10, 16));
  log.Println(text);
  log.Println("*End NewUUIDV4*");
  return text;
}

}  // namespace mc::clients
