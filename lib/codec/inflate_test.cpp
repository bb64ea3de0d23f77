#include "codec/inflate.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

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

std::string Text(const base::Status& s) { return s.ok() ? "ok" : s->text; }

using Decompress = base::Status (*)(const uint8_t*, size_t, Bytes&, size_t, size_t);
using Compress = std::function<Bytes(const Bytes&)>;

struct Format {
  const char* name;
  Decompress decompress;
  Compress compress;
};

const Format kFormats[] = {
    {"gzip", Gunzip, [](const Bytes& d) { return GzipCompress(d.data(), d.size()); }},
    {"zlib", Unzlib, [](const Bytes& d) { return ZlibCompress(d.data(), d.size()); }},
    {"deflate", Inflate, [](const Bytes& d) { return DeflateCompress(d.data(), d.size()); }},
    {"bzip2", Bunzip2, [](const Bytes& d) { return Bzip2Compress(d.data(), d.size()); }},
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
        ASSERT_EQ(Text(f.decompress(packed.data(), packed.size(), out, hint, SIZE_MAX)), "ok");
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
    Decompress d = window_bits == 15 ? Unzlib : window_bits < 0 ? Inflate : Gunzip;
    Bytes out;
    ASSERT_EQ(Text(d(packed.data(), packed.size(), out, 0, SIZE_MAX)), "ok");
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
    ASSERT_EQ(Text(Gunzip(in.data(), in.size(), out, hint)), "ok");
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
    EXPECT_EQ(Text(Gunzip(c.in.data(), c.in.size(), out)), c.want) << c.name;
  }
}

TEST(TruncationTest, EveryPrefixIsAnUnexpectedEnd) {
  const Bytes data = Cat({Compressible(3000), Random(300)});
  struct Case {
    const char* name;
    Decompress decompress;
    Bytes whole;
    const char* empty;
  } cases[] = {
      {"gzip", Gunzip, Member(data, kExtra | kName | kComment | kHCRC), "EOF"},
      {"zlib", Unzlib, ZlibCompress(data.data(), data.size()), "unexpected EOF"},
      {"deflate", Inflate, DeflateCompress(data.data(), data.size()), "unexpected EOF"},
      {"deflate stored", Inflate, DeflateCompress(data.data(), 2000, 0), "unexpected EOF"},
      {"bzip2", Bunzip2, Bzip2Compress(data.data(), data.size()), "unexpected EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    EXPECT_EQ(Text(c.decompress(c.whole.data(), 0, out, 0, SIZE_MAX)), c.empty);
    for (size_t n = 1; n < c.whole.size(); ++n)
      ASSERT_EQ(Text(c.decompress(c.whole.data(), n, out, 0, SIZE_MAX)), "unexpected EOF") << n;
    ASSERT_EQ(Text(c.decompress(c.whole.data(), c.whole.size(), out, 0, SIZE_MAX)), "ok");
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
    EXPECT_EQ(Text(Unzlib(c.in.data(), c.in.size(), out)), c.want) << c.name;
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
    EXPECT_EQ(Text(Inflate(c.in.data(), c.in.size(), out)), c.want) << c.name;
  }
}

// ---- bzip2 --------------------------------------------------------------------

TEST(Bunzip2Test, StreamsAndErrors) {
  const Bytes a = B("first stream"), b = Compressible(100000);
  const Bytes sa = Bzip2Compress(a.data(), a.size()), sb = Bzip2Compress(b.data(), b.size());
  Bytes out;
  const Bytes both = Cat({sa, sb});
  ASSERT_EQ(Text(Bunzip2(both.data(), both.size(), out)), "ok");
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
    EXPECT_EQ(Text(Bunzip2(c.in.data(), c.in.size(), out)), c.want) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
  }
}

// ---- bounds -------------------------------------------------------------------

TEST(BoundTest, OutputNeverOutgrowsWhatTheInputDescribes) {
  // The densest deflate streams still fit the bound.
  const Bytes zeros(48 << 20, 0);
  const Bytes gz = GzipCompress(zeros.data(), zeros.size(), 12);
  Bytes out;
  ASSERT_EQ(Text(Gunzip(gz.data(), gz.size(), out)), "ok");
  EXPECT_EQ(out.size(), zeros.size());

  // A forged length field or a wild hint does not size the buffer.
  const Bytes small = Random(1000);
  Bytes forged = GzipCompress(small.data(), small.size());
  for (size_t i = 1; i <= 4; ++i) forged[forged.size() - i] = 0xff;
  Bytes forged_out;
  EXPECT_EQ(Text(Gunzip(forged.data(), forged.size(), forged_out)), "gzip: invalid checksum");
  EXPECT_LE(forged_out.capacity(), size_t{1032} * forged.size() + (64 << 10));
  const Bytes raw = DeflateCompress(small.data(), small.size());
  Bytes hinted_out;
  ASSERT_EQ(Text(Inflate(raw.data(), raw.size(), hinted_out, size_t{1} << 40)), "ok");
  EXPECT_LE(hinted_out.capacity(), size_t{1032} * raw.size() + (64 << 10));

  // bzip2 expands without a format limit: capped unless the caller expects it.
  const Bytes bz = Bzip2Compress(zeros.data(), zeros.size());
  ASSERT_LT(size_t{1032} * bz.size() + (64 << 10), zeros.size());
  Bytes capped;
  EXPECT_EQ(Text(Bunzip2(bz.data(), bz.size(), capped)), "bzip2 data invalid: decompressed size exceeds limit");
  EXPECT_LE(capped.capacity(), size_t{1032} * bz.size() + (64 << 10) + 1);
  ASSERT_EQ(Text(Bunzip2(bz.data(), bz.size(), out, zeros.size())), "ok");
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
        o += Gunzip(gz.data(), gz.size(), out).ok() && out == data;
      }
    });
  for (auto& t : threads) t.join();
  for (int o : ok) EXPECT_EQ(o, 10);
}

}  // namespace
}  // namespace codec
