// The one decompression: round trips and reference streams, each packing's
// rules and errors in both wordings, into a span and into a growing vector,
// the caller's room and the input's bound.
#include "codec/decompress.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "codec/compress.h"

namespace codec {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Compressible(size_t n) {
  Bytes d(n);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>((i / 7) % 13 + (i % 256 == 0 ? i / 256 : 0));
  return d;
}

Bytes Random(size_t n) {
  Bytes d(n);
  uint32_t s = 12345;
  for (auto& b : d) b = static_cast<uint8_t>((s = s * 1664525 + 1013904223) >> 24);
  return d;
}

// Into a growing vector, the outcome in Go's wording; the size reported is
// the vector's.
std::string Grow(Packing p, const uint8_t* in, size_t n, Bytes& out, size_t hint = 0,
                 size_t limit = SIZE_MAX) {
  const Decompressed got = Decompress(p, in, n, Output::Growing(out, hint, limit));
  if (!got.ok()) return got.error().detail;
  EXPECT_EQ(got.size(), out.size());
  return "ok";
}

std::string Grow(Packing p, const Bytes& in, Bytes& out, size_t hint = 0, size_t limit = SIZE_MAX) {
  return Grow(p, in.data(), in.size(), out, hint, limit);
}

using Compress = std::function<Bytes(const Bytes&)>;

struct Format {
  const char* name;
  Packing packing;
  Compress compress;
};

const Format kFormats[] = {
    {"gzip", Packing::kGzip, [](const Bytes& d) { return GzipCompress(d.data(), d.size()); }},
    {"zlib", Packing::kZlib, [](const Bytes& d) { return ZlibCompress(d.data(), d.size()); }},
    {"deflate", Packing::kDeflate, [](const Bytes& d) { return DeflateCompress(d.data(), d.size()); }},
    {"bzip2", Packing::kBzip2, [](const Bytes& d) { return Bzip2Compress(d.data(), d.size()); }},
};

TEST(DecompressTest, RoundTripsWithAnySizeHint) {
  const Bytes inputs[] = {{}, B("hello, hello, hello"), Compressible(1 << 20), Random(200000)};
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    for (const Bytes& in : inputs) {
      SCOPED_TRACE(in.size());
      const Bytes packed = f.compress(in);
      for (size_t hint : {size_t{0}, size_t{1}, in.size(), in.size() * 10 + 5}) {
        SCOPED_TRACE(hint);
        Bytes out = B("stale");
        ASSERT_EQ(Grow(f.packing, packed, out, hint), "ok");
        EXPECT_EQ(out, in);
      }
    }
  }
}

// Streams made by the reference libraries decode, and ours decode there.
TEST(DecompressTest, AgreesWithReferenceLibraries) {
  const Bytes data = Cat({Compressible(300000), Random(5000)});
  for (int window_bits : {15, -15, 31}) {
    SCOPED_TRACE(window_bits);
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes packed(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    packed.resize(z.total_out);
    deflateEnd(&z);
    const Packing p = window_bits == 15 ? Packing::kZlib : window_bits < 0 ? Packing::kDeflate : Packing::kGzip;
    Bytes out;
    ASSERT_EQ(Grow(p, packed, out), "ok");
    EXPECT_EQ(out, data);

    Bytes ours = window_bits == 15   ? ZlibCompress(data.data(), data.size())
                 : window_bits < 0 ? DeflateCompress(data.data(), data.size())
                                   : GzipCompress(data.data(), data.size());
    ASSERT_EQ(inflateInit2(&z, window_bits), Z_OK);
    Bytes back(data.size() + 1);
    z.next_in = ours.data();
    z.avail_in = static_cast<uInt>(ours.size());
    z.next_out = back.data();
    z.avail_out = static_cast<uInt>(back.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    back.resize(z.total_out);
    inflateEnd(&z);
    EXPECT_EQ(back, data);
  }
  Bytes bz = Bzip2Compress(data.data(), data.size());
  Bytes back(data.size() + 1);
  unsigned n = static_cast<unsigned>(back.size());
  ASSERT_EQ(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(back.data()), &n,
                                       reinterpret_cast<char*>(bz.data()), static_cast<unsigned>(bz.size()), 0, 0),
            BZ_OK);
  back.resize(n);
  EXPECT_EQ(back, data);
}

// ---- gzip ---------------------------------------------------------------------

enum Flags : uint8_t { kHCRC = 2, kExtra = 4, kName = 8, kComment = 16 };

// One gzip member with the optional header fields the flags ask for.
Bytes Member(const Bytes& data, uint8_t flags = 0, const std::string& name = "frame.bin") {
  Bytes m = {0x1f, 0x8b, 8, flags, 1, 2, 3, 4, 0, 3};
  if (flags & kExtra) m.insert(m.end(), {5, 0, 'A', 'B', 1, 2, 3});
  if (flags & kName) {
    m.insert(m.end(), name.begin(), name.end());
    m.push_back(0);
  }
  if (flags & kComment) m.insert(m.end(), {'h', 'i', 0});
  if (flags & kHCRC) {
    const uLong c = crc32(0, m.data(), static_cast<uInt>(m.size()));
    m.insert(m.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)});
  }
  const Bytes body = DeflateCompress(data.data(), data.size());
  m.insert(m.end(), body.begin(), body.end());
  const uLong c = crc32(0, data.data(), static_cast<uInt>(data.size()));
  const size_t n = data.size();
  for (int i = 0; i < 4; ++i) m.push_back(static_cast<uint8_t>(c >> (8 * i)));
  for (int i = 0; i < 4; ++i) m.push_back(static_cast<uint8_t>(n >> (8 * i)));
  return m;
}

TEST(GunzipTest, MembersFollowOneAnother) {
  const Bytes a = B("first member "), b = Compressible(70000), c = B("third");
  const Bytes in = Cat({Member(a, kName | kHCRC), Member({}, kExtra), Member(b, kComment),
                        Member(c, kExtra | kName | kComment | kHCRC)});
  for (size_t hint : {size_t{0}, size_t{10}, a.size() + b.size() + c.size()}) {
    Bytes out;
    ASSERT_EQ(Grow(Packing::kGzip, in, out, hint), "ok");
    EXPECT_EQ(out, Cat({a, b, c}));
  }
}

TEST(GunzipTest, Errors) {
  const Bytes good = Member(B("some pixels, some pixels"));
  Bytes bad_crc = good;
  bad_crc[bad_crc.size() - 8] ^= 1;
  Bytes bad_size = good;
  bad_size[bad_size.size() - 1] ^= 0x80;
  Bytes bad_hcrc = Member(B("x"), kHCRC);
  bad_hcrc[10] ^= 1;
  Bytes bad_method = good;
  bad_method[2] = 7;
  const Bytes long_name = Member(B("x"), kName, std::string(511, 'n'));
  const Bytes too_long_name = Member(B("x"), kName, std::string(512, 'n'));
  const Bytes corrupt_body = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 0x07, 0, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    Bytes in;
    const char* want;
  } cases[] = {
      {"empty", {}, "EOF"},
      {"good", good, "ok"},
      {"short header", Bytes(good.begin(), good.begin() + 9), "unexpected EOF"},
      {"not gzip", B("this is not a gzip member"), "gzip: invalid header"},
      {"method", bad_method, "gzip: invalid header"},
      {"crc", bad_crc, "gzip: invalid checksum"},
      {"size", bad_size, "gzip: invalid checksum"},
      {"header crc", bad_hcrc, "gzip: invalid header"},
      {"name of 511", long_name, "ok"},
      {"name of 512", too_long_name, "gzip: invalid header"},
      {"trailing byte", Cat({good, {0x1f}}), "unexpected EOF"},
      {"trailing partial header", Cat({good, Bytes(good.begin(), good.begin() + 9)}), "unexpected EOF"},
      {"trailing garbage", Cat({good, B("garbage after the member")}), "gzip: invalid header"},
      {"trailing zeros", Cat({good, Bytes(16, 0)}), "gzip: invalid header"},
      {"corrupt body", corrupt_body, "flate: corrupt input before offset 1"},
  };
  for (const Case& c : cases) {
    Bytes out;
    EXPECT_EQ(Grow(Packing::kGzip, c.in, out), c.want) << c.name;
  }
}

TEST(TruncationTest, EveryPrefixIsAnUnexpectedEnd) {
  const Bytes data = Cat({Compressible(3000), Random(300)});
  struct Case {
    const char* name;
    Packing packing;
    Bytes whole;
    const char* empty;
  } cases[] = {
      {"gzip", Packing::kGzip, Member(data, kExtra | kName | kComment | kHCRC), "EOF"},
      {"zlib", Packing::kZlib, ZlibCompress(data.data(), data.size()), "unexpected EOF"},
      {"deflate", Packing::kDeflate, DeflateCompress(data.data(), data.size()), "unexpected EOF"},
      {"deflate stored", Packing::kDeflate, DeflateCompress(data.data(), 2000, 0), "unexpected EOF"},
      {"bzip2", Packing::kBzip2, Bzip2Compress(data.data(), data.size()), "unexpected EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    EXPECT_EQ(Grow(c.packing, c.whole.data(), 0, out), c.empty);
    for (size_t n = 1; n < c.whole.size(); ++n)
      ASSERT_EQ(Grow(c.packing, c.whole.data(), n, out), "unexpected EOF") << n;
    ASSERT_EQ(Grow(c.packing, c.whole, out), "ok");
  }
}

// ---- zlib and raw deflate -----------------------------------------------------

TEST(UnzlibTest, Errors) {
  const Bytes good = ZlibCompress(reinterpret_cast<const uint8_t*>("abcabcabc"), 9);
  Bytes bad_sum = good;
  bad_sum.back() ^= 1;
  // A preset dictionary whose identifier is that of the empty dictionary.
  Bytes empty_dict = {0x78, 0xbb, 0, 0, 0, 1};
  const Bytes body = DeflateCompress(reinterpret_cast<const uint8_t*>("abcabcabc"), 9);
  empty_dict.insert(empty_dict.end(), body.begin(), body.end());
  empty_dict.insert(empty_dict.end(), good.end() - 4, good.end());
  const Bytes gz = GzipCompress(good.data(), good.size());
  struct Case {
    const char* name;
    Bytes in;
    const char* want;
  } cases[] = {
      {"good", good, "ok"},
      {"trailing bytes ignored", Cat({good, B("junk")}), "ok"},
      {"one byte", {0x78}, "unexpected EOF"},
      {"check bits", {0x78, 0x00, 0, 0}, "zlib: invalid header"},
      {"method", {0x79, 0x9c - 0x1d, 0, 0}, "zlib: invalid header"},
      {"window", {0x88, 0x1c, 0, 0}, "zlib: invalid header"},
      {"gzip data", gz, "zlib: invalid header"},
      {"dictionary", {0x78, 0xbb, 0x12, 0x34, 0x56, 0x78, 0x03, 0x00}, "zlib: invalid dictionary"},
      {"empty dictionary", empty_dict, "ok"},
      {"checksum", bad_sum, "zlib: invalid checksum"},
      {"corrupt body", {0x78, 0x9c, 0x07, 0, 0, 0, 0}, "flate: corrupt input before offset 1"},
  };
  for (const Case& c : cases) {
    Bytes out;
    EXPECT_EQ(Grow(Packing::kZlib, c.in, out), c.want) << c.name;
  }
}

// Corrupt streams name the offset at which the fault shows: whole bytes read
// so far, counting from the start of the deflate data.
TEST(InflateTest, CorruptInputOffsets) {
  struct Case {
    const char* name;
    Bytes in;
    const char* want;
  } cases[] = {
      {"reserved block type", {0x07}, "flate: corrupt input before offset 1"},
      {"stored length check", {0x01, 0x05, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5}, "flate: corrupt input before offset 5"},
      {"distance before start", {0x03, 0x02, 0, 0}, "flate: corrupt input before offset 2"},
      {"too many literal codes", {0xfd, 0, 0, 0, 0}, "flate: corrupt input before offset 3"},
      {"trailing bytes ignored", Cat({DeflateCompress(reinterpret_cast<const uint8_t*>("abc"), 3), B("xyz")}), "ok"},
  };
  for (const Case& c : cases) {
    Bytes out;
    EXPECT_EQ(Grow(Packing::kDeflate, c.in, out), c.want) << c.name;
  }
}

// ---- bzip2 --------------------------------------------------------------------

TEST(Bunzip2Test, StreamsAndErrors) {
  const Bytes a = B("first stream"), b = Compressible(100000);
  const Bytes sa = Bzip2Compress(a.data(), a.size()), sb = Bzip2Compress(b.data(), b.size());
  Bytes out;
  const Bytes both = Cat({sa, sb});
  ASSERT_EQ(Grow(Packing::kBzip2, both, out), "ok");
  EXPECT_EQ(out, Cat({a, b}));

  Bytes corrupt = sb;
  corrupt[corrupt.size() / 2] ^= 0x10;
  Bytes bad_crc = sa;
  bad_crc[bad_crc.size() - 2] ^= 1;  // inside the stream checksum
  struct Case {
    const char* name;
    Bytes in;
    const char* want;
  } cases[] = {
      {"magic", B("BAh9 not bzip2"), "bzip2 data invalid: bad magic value"},
      {"method", B("BZx9"), "bzip2 data invalid: non-Huffman entropy encoding"},
      {"level", B("BZh0"), "bzip2 data invalid: invalid compression level"},
      {"trailing byte", Cat({sa, B("B")}), "unexpected EOF"},
      {"trailing garbage", Cat({sa, B("XY")}), "bzip2 data invalid: bad magic value in continuation file"},
      {"trailing BZ", Cat({sa, B("BZ")}), "unexpected EOF"},
      {"corrupt", corrupt, "bzip2 data invalid: corrupt data"},
      {"stream checksum", bad_crc, "bzip2 data invalid: corrupt data"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Grow(Packing::kBzip2, c.in, out), c.want) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
  }
}

// ---- into a span ---------------------------------------------------------------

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

TEST(IntoSpanTest, EveryPackingFillsExactlyWhatItIsGiven) {
  const Bytes data = Pattern(5000);
  for (Packing p : {Packing::kGzip, Packing::kZlib, Packing::kDeflate, Packing::kBzip2}) {
    const Bytes z = Pack(p, data);
    const int name = static_cast<int>(p);
    for (size_t cap : {size_t{0}, size_t{1}, size_t{4999}, size_t{5000}, size_t{8000}}) {
      for (Overflow o : {Overflow::kKeepPrefix, Overflow::kFail}) {
        Bytes buf(cap + 16, 0xEE);  // 16 guard bytes that must stay untouched
        auto r = Decompress(p, z.data(), z.size(), Output::Into(buf.data(), cap), o);
        const bool longer = data.size() > cap;
        if (longer && o == Overflow::kFail) {
          ASSERT_FALSE(r.ok()) << name << " " << cap;
          EXPECT_NE(r.error().Short().text.find("hold more than"), std::string::npos);
        } else {
          ASSERT_TRUE(r.ok()) << name << " " << cap << ": " << r.error().detail;
          const size_t n = std::min(cap, data.size());
          EXPECT_EQ(r.size(), n) << name << " " << cap;
          EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<long>(n), buf.begin()))
              << name << " " << cap;
        }
        for (size_t i = cap; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xEE) << name << " " << cap;
      }
    }
  }
}

TEST(IntoSpanTest, MembersDamageAndEmptyInput) {
  const Bytes a = Pattern(300), b = Pattern(200);
  Bytes two = GzipCompress(a.data(), a.size());
  const Bytes second = GzipCompress(b.data(), b.size());
  two.insert(two.end(), second.begin(), second.end());
  Bytes buf(600);
  auto r = Decompress(Packing::kGzip, two.data(), two.size(), Output::Into(buf.data(), buf.size()),
                      Overflow::kFail);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.size(), 500u);
  EXPECT_TRUE(std::equal(b.begin(), b.end(), buf.begin() + 300));
  // Filled by the first member: the second is not needed.
  r = Decompress(Packing::kGzip, two.data(), two.size(), Output::Into(buf.data(), 300), Overflow::kKeepPrefix);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.size(), 300u);

  for (Packing p : {Packing::kGzip, Packing::kZlib, Packing::kDeflate, Packing::kBzip2}) {
    Bytes z = Pack(p, a);
    Bytes cut(z.begin(), z.begin() + static_cast<long>(z.size() / 2));
    EXPECT_FALSE(Decompress(p, cut.data(), cut.size(), Output::Into(buf.data(), buf.size()), Overflow::kKeepPrefix).ok())
        << static_cast<int>(p);
    EXPECT_FALSE(Decompress(p, z.data(), 0, Output::Into(buf.data(), buf.size()), Overflow::kKeepPrefix).ok());
    if (p != Packing::kDeflate) {
      z[z.size() - 2] ^= 0x55;  // a checksum (or, for bzip2, the stream trailer)
      EXPECT_FALSE(Decompress(p, z.data(), z.size(), Output::Into(buf.data(), buf.size()), Overflow::kKeepPrefix).ok())
          << static_cast<int>(p);
    }
  }
  // Trailing bytes that are not a member.
  Bytes tail = GzipCompress(a.data(), a.size());
  tail.push_back(0);
  EXPECT_FALSE(Decompress(Packing::kGzip, tail.data(), tail.size(), Output::Into(buf.data(), buf.size()),
                          Overflow::kKeepPrefix).ok());
}

TEST(IntoSpanTest, MaxOutputBoundsDeflateOnly) {
  EXPECT_EQ(MaxOutput(Packing::kZlib, 100), 100u * 1032 + (64 << 10));
  EXPECT_EQ(MaxOutput(Packing::kBzip2, 100), SIZE_MAX);
  EXPECT_EQ(MaxOutput(Packing::kGzip, SIZE_MAX / 2), SIZE_MAX);
  // A real bomb stays inside the bound.
  const Bytes zeros(1 << 22, 0);
  const Bytes z = ZlibCompress(zeros.data(), zeros.size(), 12);
  EXPECT_LE(zeros.size(), MaxOutput(Packing::kZlib, z.size()));
}

// ---- one outcome, two outputs, two wordings --------------------------------------

// What one call gave, whichever output it went to: a span of `room` bytes
// or a vector limited to `room`.
struct Outcome {
  bool ok = false;
  Bytes bytes;
  Fault fault = Fault::kDamaged;
  std::string detail, brief;
};

Outcome Both(Packing p, const Bytes& in, bool span, size_t room, Overflow overflow) {
  Outcome o;
  Bytes buf(span ? room : 0);
  const Decompressed got = span ? Decompress(p, in.data(), in.size(), Output::Into(buf.data(), room), overflow)
                                : Decompress(p, in.data(), in.size(), Output::Growing(buf, 0, room), overflow);
  o.ok = got.ok();
  if (got.ok()) {
    o.bytes.assign(buf.begin(), buf.begin() + static_cast<long>(got.size()));
    if (!span) {
      EXPECT_EQ(got.size(), buf.size());
    }
  } else {
    o.fault = got.error().fault;
    o.detail = got.error().detail;
    o.brief = got.error().Short().text;
    if (!span) {
      EXPECT_TRUE(buf.empty()) << "a failure leaves the vector empty";
    }
  }
  return o;
}

TEST(WordingTest, EveryFailureHasItsKindAndBothTextsInBothOutputs) {
  const Bytes data = Compressible(3000);
  const Bytes gz = GzipCompress(data.data(), data.size());
  Bytes gz_crc = gz;
  gz_crc[gz_crc.size() - 8] ^= 1;
  const Bytes zl = ZlibCompress(data.data(), data.size());
  Bytes zl_sum = zl;
  zl_sum.back() ^= 1;
  const Bytes bz = Bzip2Compress(data.data(), data.size());
  Bytes bz_corrupt = bz;
  bz_corrupt[bz_corrupt.size() / 2] ^= 0x10;
  struct Case {
    const char* name;
    Packing packing;
    Bytes in;
    Fault fault;
    const char* detail;
    const char* brief;
  } cases[] = {
      {"gzip empty", Packing::kGzip, {}, Fault::kEmpty, "EOF", "gzip data are empty"},
      {"zlib empty", Packing::kZlib, {}, Fault::kEmpty, "unexpected EOF", "zlib data are empty"},
      {"deflate empty", Packing::kDeflate, {}, Fault::kEmpty, "unexpected EOF", "deflate data are empty"},
      {"bzip2 empty", Packing::kBzip2, {}, Fault::kEmpty, "unexpected EOF", "bzip2 data are empty"},
      {"gzip header", Packing::kGzip, B("not gzip at all"), Fault::kDamaged, "gzip: invalid header",
       "gzip data are damaged"},
      {"gzip checksum", Packing::kGzip, gz_crc, Fault::kDamaged, "gzip: invalid checksum", "gzip data are damaged"},
      {"gzip cut", Packing::kGzip, Bytes(gz.begin(), gz.end() - 3), Fault::kDamaged, "unexpected EOF",
       "gzip data are damaged"},
      {"zlib header", Packing::kZlib, gz, Fault::kDamaged, "zlib: invalid header", "zlib data are damaged"},
      {"zlib dictionary", Packing::kZlib, {0x78, 0xbb, 0x12, 0x34, 0x56, 0x78, 0x03, 0x00}, Fault::kDamaged,
       "zlib: invalid dictionary", "zlib data are damaged"},
      {"zlib checksum", Packing::kZlib, zl_sum, Fault::kDamaged, "zlib: invalid checksum", "zlib data are damaged"},
      {"deflate corrupt", Packing::kDeflate, {0x07}, Fault::kDamaged, "flate: corrupt input before offset 1",
       "deflate data are damaged"},
      {"bzip2 magic", Packing::kBzip2, B("BAh9 not bzip2"), Fault::kDamaged, "bzip2 data invalid: bad magic value",
       "bzip2 data are damaged"},
      {"bzip2 corrupt", Packing::kBzip2, bz_corrupt, Fault::kDamaged, "bzip2 data invalid: corrupt data",
       "bzip2 data are damaged"},
      {"bzip2 cut", Packing::kBzip2, Bytes(bz.begin(), bz.end() - 3), Fault::kDamaged, "unexpected EOF",
       "bzip2 data are damaged"},
  };
  for (const Case& c : cases) {
    for (bool span : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (span ? " into a span" : " into a vector"));
      const Outcome o = Both(c.packing, c.in, span, 5000, Overflow::kKeepPrefix);
      ASSERT_FALSE(o.ok);
      EXPECT_EQ(static_cast<int>(o.fault), static_cast<int>(c.fault));
      EXPECT_EQ(o.detail, c.detail);
      EXPECT_EQ(o.brief, c.brief);
    }
  }
}

// The caller's room: a stream that holds more is cut there (its checksum
// unread) or refused, in either output; one that fits is checked whole.
TEST(RoomTest, PrefixOrRefusalPastTheRoomInBothOutputs) {
  const Bytes data = Compressible(3000);
  for (const Format& f : kFormats) {
    Bytes z = f.compress(data);
    Bytes bad_end = z;
    bad_end[bad_end.size() - 2] ^= 0x55;  // a checksum (for bzip2, the stream trailer)
    for (bool span : {true, false}) {
      SCOPED_TRACE(std::string(f.name) + (span ? " into a span" : " into a vector"));
      Outcome o = Both(f.packing, z, span, 1000, Overflow::kKeepPrefix);
      ASSERT_TRUE(o.ok) << o.detail;
      EXPECT_EQ(o.bytes, Bytes(data.begin(), data.begin() + 1000));
      if (f.packing != Packing::kDeflate) {
        EXPECT_TRUE(Both(f.packing, bad_end, span, 1000, Overflow::kKeepPrefix).ok) << "the end is never read";
        EXPECT_FALSE(Both(f.packing, bad_end, span, 3000, Overflow::kKeepPrefix).ok) << "a stream that fits is checked";
      }
      o = Both(f.packing, z, span, 1000, Overflow::kFail);
      ASSERT_FALSE(o.ok);
      EXPECT_EQ(static_cast<int>(o.fault), static_cast<int>(Fault::kTooMuch));
      const std::string brief = std::string(f.packing == Packing::kDeflate ? "deflate" : f.name) +
                                " data hold more than the 1000 bytes needed";
      EXPECT_EQ(o.brief, brief);
      EXPECT_EQ(o.detail, brief);
      o = Both(f.packing, z, span, 3000, Overflow::kFail);
      ASSERT_TRUE(o.ok) << o.detail;
      EXPECT_EQ(o.bytes, data);
    }
  }
}

// A vector limited to nothing is filled by any stream that can start: raw
// deflate and bzip2 need not even begin (no input is then no error), the
// containers are read up to their first body.
TEST(RoomTest, ALimitOfNothing) {
  const Bytes data = Compressible(100);
  struct Case {
    Packing packing;
    Bytes in;
    const char* want;
  } cases[] = {
      {Packing::kGzip, {}, "EOF"},
      {Packing::kGzip, GzipCompress(data.data(), data.size()), "ok"},
      {Packing::kGzip, B("not gzip at all"), "gzip: invalid header"},
      {Packing::kZlib, {}, "unexpected EOF"},
      {Packing::kZlib, ZlibCompress(data.data(), data.size()), "ok"},
      {Packing::kDeflate, {}, "ok"},
      {Packing::kBzip2, {}, "ok"},
      {Packing::kBzip2, B("not bzip2"), "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.packing));
    Bytes out = B("stale");
    EXPECT_EQ(Grow(c.packing, c.in, out, 0, 0), c.want);
    EXPECT_TRUE(out.empty());
  }
}

// Both outputs follow one set of rules, those spritedump's reading has
// always had: what follows a gzip member that filled the room must still
// open a member; zlib's empty dictionary is accepted.
TEST(RoomTest, OneSetOfContainerRules) {
  const Bytes a = Compressible(500), b = Compressible(200);
  const Bytes first = GzipCompress(a.data(), a.size()), second = GzipCompress(b.data(), b.size());
  Bytes empty_dict = {0x78, 0xbb, 0, 0, 0, 1};
  const Bytes body = DeflateCompress(a.data(), a.size());
  const Bytes zl = ZlibCompress(a.data(), a.size());
  empty_dict.insert(empty_dict.end(), body.begin(), body.end());
  empty_dict.insert(empty_dict.end(), zl.end() - 4, zl.end());
  for (bool span : {true, false}) {
    SCOPED_TRACE(span ? "into a span" : "into a vector");
    Outcome o = Both(Packing::kGzip, Cat({first, second}), span, 500, Overflow::kKeepPrefix);
    ASSERT_TRUE(o.ok) << o.detail;
    EXPECT_EQ(o.bytes, a);
    o = Both(Packing::kGzip, Cat({first, B("garbage after the member")}), span, 500, Overflow::kKeepPrefix);
    EXPECT_EQ(o.detail, "gzip: invalid header");
    o = Both(Packing::kGzip, Cat({first, second}), span, 500, Overflow::kFail);
    EXPECT_EQ(static_cast<int>(o.fault), static_cast<int>(Fault::kTooMuch));
    // An empty member after a full room adds nothing: it is no overflow.
    o = Both(Packing::kGzip, Cat({first, GzipCompress(nullptr, 0)}), span, 500, Overflow::kFail);
    ASSERT_TRUE(o.ok) << o.detail;
    EXPECT_EQ(o.bytes, a);
    o = Both(Packing::kZlib, empty_dict, span, 500, Overflow::kFail);
    ASSERT_TRUE(o.ok) << o.detail;
    EXPECT_EQ(o.bytes, a);
  }
}

// ---- bounds -------------------------------------------------------------------

TEST(BoundTest, OutputNeverOutgrowsWhatTheInputDescribes) {
  // The densest deflate streams still fit the bound.
  const Bytes zeros(48 << 20, 0);
  const Bytes gz = GzipCompress(zeros.data(), zeros.size(), 12);
  Bytes out;
  ASSERT_EQ(Grow(Packing::kGzip, gz, out), "ok");
  EXPECT_EQ(out.size(), zeros.size());

  // A forged length field or a wild hint does not size the buffer.
  const Bytes small = Random(1000);
  Bytes forged = GzipCompress(small.data(), small.size());
  for (size_t i = 1; i <= 4; ++i) forged[forged.size() - i] = 0xff;
  Bytes forged_out;
  EXPECT_EQ(Grow(Packing::kGzip, forged, forged_out), "gzip: invalid checksum");
  EXPECT_LE(forged_out.capacity(), size_t{1032} * forged.size() + (64 << 10));
  const Bytes raw = DeflateCompress(small.data(), small.size());
  Bytes hinted_out;
  ASSERT_EQ(Grow(Packing::kDeflate, raw, hinted_out, size_t{1} << 40), "ok");
  EXPECT_LE(hinted_out.capacity(), size_t{1032} * raw.size() + (64 << 10));

  // bzip2 expands without a format limit: capped unless the caller expects it.
  const Bytes bz = Bzip2Compress(zeros.data(), zeros.size());
  ASSERT_LT(size_t{1032} * bz.size() + (64 << 10), zeros.size());
  Bytes capped;
  EXPECT_EQ(Grow(Packing::kBzip2, bz, capped), "bzip2 data invalid: decompressed size exceeds limit");
  EXPECT_LE(capped.capacity(), size_t{1032} * bz.size() + (64 << 10) + 1);
  ASSERT_EQ(Grow(Packing::kBzip2, bz, out, zeros.size()), "ok");
  EXPECT_EQ(out, zeros);
}

TEST(ThreadTest, DecompressorsRunConcurrently) {
  const Bytes data = Compressible(400000);
  const Bytes gz = GzipCompress(data.data(), data.size());
  std::vector<int> ok(4, 0);
  std::vector<std::thread> threads;
  for (int& o : ok)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        Bytes out;
        o += Decompress(Packing::kGzip, gz.data(), gz.size(), Output::Growing(out)).ok() && out == data;
      }
    });
  for (auto& t : threads) t.join();
  for (int o : ok) EXPECT_EQ(o, 10);
}

}  // namespace
}  // namespace codec
