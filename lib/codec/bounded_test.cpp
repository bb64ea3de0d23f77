// Decompressing into a buffer of fixed size: exact, short and long streams of
// every packing, concatenated members, damage, and nothing written past the end.
#include "codec/bounded.h"

#include <gtest/gtest.h>

#include "codec/inflate.h"

namespace codec {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t n) {
  Bytes v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + i / 7);
  return v;
}

Bytes Pack(Packing p, const Bytes& b) {
  switch (p) {
    case Packing::kGzip:
      return GzipCompress(b.data(), b.size());
    case Packing::kZlib:
      return ZlibCompress(b.data(), b.size());
    case Packing::kDeflate:
      return DeflateCompress(b.data(), b.size());
    case Packing::kBzip2:
      return Bzip2Compress(b.data(), b.size());
  }
  return b;
}

TEST(DecompressIntoTest, EveryPackingFillsExactlyWhatItIsGiven) {
  const Bytes data = Pattern(5000);
  for (Packing p : {Packing::kGzip, Packing::kZlib, Packing::kDeflate, Packing::kBzip2}) {
    const Bytes z = Pack(p, data);
    const int name = static_cast<int>(p);
    for (size_t cap : {size_t{0}, size_t{1}, size_t{4999}, size_t{5000}, size_t{8000}}) {
      for (Overflow o : {Overflow::kKeepPrefix, Overflow::kFail}) {
        Bytes buf(cap + 16, 0xEE);  // 16 guard bytes that must stay untouched
        auto r = DecompressInto(p, z.data(), z.size(), buf.data(), cap, o);
        const bool longer = data.size() > cap;
        if (longer && o == Overflow::kFail) {
          ASSERT_FALSE(r.ok()) << name << " " << cap;
          EXPECT_NE(r.error().text.find("hold more than"), std::string::npos);
        } else {
          ASSERT_TRUE(r.ok()) << name << " " << cap << ": " << r.error().text;
          const size_t n = std::min(cap, data.size());
          EXPECT_EQ(r.value(), n) << name << " " << cap;
          EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<long>(n), buf.begin()))
              << name << " " << cap;
        }
        for (size_t i = cap; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xEE) << name << " " << cap;
      }
    }
  }
}

TEST(DecompressIntoTest, MembersDamageAndEmptyInput) {
  const Bytes a = Pattern(300), b = Pattern(200);
  Bytes two = GzipCompress(a.data(), a.size());
  const Bytes second = GzipCompress(b.data(), b.size());
  two.insert(two.end(), second.begin(), second.end());
  Bytes buf(600);
  auto r = DecompressInto(Packing::kGzip, two.data(), two.size(), buf.data(), buf.size(),
                          Overflow::kFail);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), 500u);
  EXPECT_TRUE(std::equal(b.begin(), b.end(), buf.begin() + 300));
  // Filled by the first member: the second is not needed.
  r = DecompressInto(Packing::kGzip, two.data(), two.size(), buf.data(), 300, Overflow::kKeepPrefix);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), 300u);

  for (Packing p : {Packing::kGzip, Packing::kZlib, Packing::kDeflate, Packing::kBzip2}) {
    Bytes z = Pack(p, a);
    Bytes cut(z.begin(), z.begin() + static_cast<long>(z.size() / 2));
    EXPECT_FALSE(DecompressInto(p, cut.data(), cut.size(), buf.data(), buf.size(), Overflow::kKeepPrefix).ok())
        << static_cast<int>(p);
    EXPECT_FALSE(DecompressInto(p, z.data(), 0, buf.data(), buf.size(), Overflow::kKeepPrefix).ok());
    if (p != Packing::kDeflate) {
      z[z.size() - 2] ^= 0x55;  // a checksum (or, for bzip2, the stream trailer)
      EXPECT_FALSE(DecompressInto(p, z.data(), z.size(), buf.data(), buf.size(), Overflow::kKeepPrefix).ok())
          << static_cast<int>(p);
    }
  }
  // Trailing bytes that are not a member.
  Bytes tail = GzipCompress(a.data(), a.size());
  tail.push_back(0);
  EXPECT_FALSE(DecompressInto(Packing::kGzip, tail.data(), tail.size(), buf.data(), buf.size(),
                              Overflow::kKeepPrefix).ok());
}

TEST(DecompressIntoTest, MaxOutputBoundsDeflateOnly) {
  EXPECT_EQ(MaxOutput(Packing::kZlib, 100), 100u * 1032 + (64 << 10));
  EXPECT_EQ(MaxOutput(Packing::kBzip2, 100), SIZE_MAX);
  EXPECT_EQ(MaxOutput(Packing::kGzip, SIZE_MAX / 2), SIZE_MAX);
  // A real bomb stays inside the bound.
  const Bytes zeros(1 << 22, 0);
  const Bytes z = ZlibCompress(zeros.data(), zeros.size(), 12);
  EXPECT_LE(zeros.size(), MaxOutput(Packing::kZlib, z.size()));
}

}  // namespace
}  // namespace codec
