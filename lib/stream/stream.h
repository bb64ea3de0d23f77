// Little-endian byte stream over a whole file in memory. Reads never return
// errors: a read without the readable flag or past the end of the buffer
// raises a fatal condition. Only the constructor reports file-system errors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/bytes.h"
#include "base/result.h"

namespace stream {

using StreamMode = uint8_t;
inline constexpr StreamMode kReadable = 2;

class Stream {
 public:
  virtual ~Stream() = default;
  virtual void Close() = 0;
  virtual bool Closed() const = 0;
  virtual StreamMode Mode() const = 0;
  virtual int64_t Offset() const = 0;
  virtual bool ReadBool() = 0;
  // A view of `count` bytes that shares the stream's buffer; nothing is copied.
  virtual base::ByteView ReadBytes(int64_t count) = 0;
  virtual float ReadFloat32() = 0;
  virtual double ReadFloat64() = 0;
  virtual int16_t ReadInt16() = 0;
  virtual int32_t ReadInt32() = 0;
  virtual int64_t ReadInt64() = 0;
  virtual int8_t ReadInt8() = 0;
  // A 32-bit length followed by that many bytes.
  virtual std::string ReadString() = 0;
  virtual uint16_t ReadUInt16() = 0;
  virtual uint32_t ReadUInt32() = 0;
  virtual uint64_t ReadUInt64() = 0;
  virtual uint8_t ReadUInt8() = 0;
  // origin 0: from the start of the buffer; 1: from the current position;
  // 2: from the end. No bounds test: the next read finds a bad position.
  virtual void Seek(int origin, int64_t position) = 0;
  virtual void Skip(int64_t count) = 0;
  // This system only reads; the stream's buffer is read-only.
};

class CrystalBufferStream : public Stream {
 public:
  CrystalBufferStream(base::ByteView buffer, StreamMode mode);

  void Close() override { closed_ = true; }
  bool Closed() const override { return closed_; }
  StreamMode Mode() const override { return mode_; }
  int64_t Offset() const override { return offset_; }
  int64_t Size() const { return size_; }
  bool ReadBool() override { return ReadUInt8() != 0; }
  base::ByteView ReadBytes(int64_t count) override;
  float ReadFloat32() override;
  double ReadFloat64() override;
  int16_t ReadInt16() override { return static_cast<int16_t>(ReadUInt16()); }
  int32_t ReadInt32() override { return static_cast<int32_t>(ReadUInt32()); }
  int64_t ReadInt64() override { return static_cast<int64_t>(ReadUInt64()); }
  int8_t ReadInt8() override { return static_cast<int8_t>(ReadUInt8()); }
  std::string ReadString() override;
  uint16_t ReadUInt16() override;
  uint32_t ReadUInt32() override;
  uint64_t ReadUInt64() override;
  uint8_t ReadUInt8() override;
  void Seek(int origin, int64_t position) override;
  void Skip(int64_t count) override { offset_ += count; }

  // Bytes left between the position and the end (0 when the position is outside).
  int64_t Remaining() const;

 protected:
  // Checks the readable flag and that [offset, offset+k) lies inside the
  // buffer; returns a pointer to the first byte and advances the position.
  const uint8_t* Take(int64_t k);

 private:
  base::ByteView buffer_;
  int64_t size_;
  int64_t offset_ = 0;
  bool closed_ = false;
  StreamMode mode_;
};

class CrystalFileStream : public CrystalBufferStream {
 public:
  CrystalFileStream(base::ByteView buffer, StreamMode mode, std::string filepath)
      : CrystalBufferStream(std::move(buffer), mode), filepath_(std::move(filepath)) {}
  const std::string& filepath() const { return filepath_; }

 private:
  std::string filepath_;
};

// Reads the whole file into memory. On a file-system failure the error's
// text is printed on its own line of standard output and returned (marked
// as reported). A read count that differs from the file's size is fatal.
base::Result<std::unique_ptr<CrystalFileStream>> NewCrystalFileStream(const std::string& filepath,
                                                                      StreamMode mode);

}  // namespace stream
