#ifndef MC_TFILE_BYTE_READER_H_
#define MC_TFILE_BYTE_READER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "frame/platform/io.h"

namespace mc::frame {
class Progress;
}

namespace mc::tfile {

// A byte stream read from the front, the input of the primitive readers
// below. End of input is Error::EndOfInput: "EOF" when no byte of the
// requested item was left, "unexpected EOF" when only part of it was.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  virtual Result<uint8_t> ReadByte() = 0;
  // Exactly n bytes into buf, or the reason why not.
  virtual Error ReadFull(char* buf, size_t n) = 0;
  // True when the next read would meet the end of input; false when a byte
  // is there or the input could not be read.
  virtual bool AtEnd() = 0;
};

// Bytes held in memory, consumed from the front (a meta block).
class ByteBuffer : public ByteReader {
 public:
  explicit ByteBuffer(std::string data) : data_(std::move(data)) {}
  Result<uint8_t> ReadByte() override;
  Error ReadFull(char* buf, size_t n) override;
  bool AtEnd() override { return pos_ >= data_.size(); }
  size_t Remaining() const { return data_.size() - pos_; }

 private:
  std::string data_;
  size_t pos_ = 0;
};

// A Reader read through a buffer of fixed size (a data block or a value
// file), so that memory stays flat whatever the size of the input.
class BufferedReader : public ByteReader {
 public:
  BufferedReader(frame::Reader& in, size_t buffer_size);
  Result<uint8_t> ReadByte() override;
  Error ReadFull(char* buf, size_t n) override;
  bool AtEnd() override;

  // Copies exactly n bytes to the descriptor out_fd, telling progress about
  // every piece. Returns the number of bytes copied; error is set when fewer
  // than n could be copied (Error::EndOfInput "EOF" when the input ended).
  // When the input is a file descriptor the copy may be done by the system.
  // Reads and discards everything up to the end of the input.
  Error SkipToEnd();
  // Up to n bytes: what the buffer holds, or else one read of the input.
  // 0 only for n == 0; the end of input is Error::EndOfInput "EOF".
  Result<size_t> ReadSome(char* buf, size_t n);

  struct Copied {
    int64_t count = 0;
    Error error;
  };
  Copied CopyN(uint64_t n, int out_fd, frame::Progress& progress);
  // The same as CopyN for bytes that nobody wants: they are read and
  // dropped.
  Copied SkipN(uint64_t n, frame::Progress& progress);

 private:
  Error fill();

  frame::Reader& in_;
  std::unique_ptr<char[]> buf_;
  size_t size_;
  size_t begin_ = 0, end_ = 0;
  bool system_copy_ = true;
};

// Reads exactly n bytes from in, growing the result only as bytes arrive,
// so that a length field larger than the input costs no memory.
Result<std::string> ReadExactly(frame::Reader& in, int64_t n);

// The primitive readers of the TFile and Java serialisation forms. A failure
// of an underlying read is returned unchanged.

// TFile's variable-length integer; 0 with the error on failure.
Result<int64_t> readVaribleIntegers(ByteReader& in);
Result<uint8_t> readSingleByte(ByteReader& in);
// Two bytes, high byte first.
Result<uint16_t> readJavaUnsignedShort(ByteReader& in);
// Four bytes, high byte first, two's complement.
Result<int32_t> readJavaInt(ByteReader& in);
// An unsigned short length n, then n bytes taken as the text.
Result<std::string> readJavaString(ByteReader& in);
// A VLong length n, then n bytes. A negative length, or one beyond what the
// buffer holds, fails before anything is allocated.
Result<std::string> getString(ByteBuffer& in);

}  // namespace mc::tfile

#endif  // MC_TFILE_BYTE_READER_H_
