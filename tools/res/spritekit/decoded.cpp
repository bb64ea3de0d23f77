// DecodeInOrder: the frames decoded on the ordered engine, each into the
// buffer it lends, which the frame's turn reads on the calling thread.
#include "decoded.h"

#include "base/format.h"
#include "library/decode.h"
#include "pipeline/ordered.h"

namespace spritekit {
namespace {

// Decodes `f` into `rgba`; the reason it does not decode, or empty.
std::string Decode(const library::LibImage& f, std::vector<uint8_t>& rgba) {
  if (base::Status st = library::DecodeRGBA(f, rgba); !st.ok()) return st.error().text;
  if (rgba.size() != static_cast<size_t>(f.GetWidth() * f.GetHeight()) * 4)
    return base::Format("the decoded frame has %zu bytes instead of %lld", rgba.size(),
                        static_cast<long long>(f.GetWidth() * f.GetHeight() * 4));
  return {};
}

}  // namespace

int64_t DecodeInOrder(const library::LibFile& lib, const std::string& lib_name,
                      const std::vector<int64_t>& indexes, Console& console, const UseFrame& use) {
  int64_t damaged = 0;
  pipeline::OrderedWork<std::string> w;
  // What decoding the frame takes (its pixels, held until the frame's turn
  // has used them, and what its decompression needs beside them).
  w.cost = [&](size_t k) -> int64_t {
    const library::LibImage* f = lib.GetImage(indexes[k]);
    if (f == nullptr) return 0;
    return static_cast<int64_t>(f->DecodeNeeds(library::Target::kRGBA8, library::Limits{}).value_or(0));
  };
  w.produce = [&](size_t k, pipeline::Scratch& rgba) { return Decode(*lib.GetImage(indexes[k]), rgba); };
  w.held = [](const std::string&) { return int64_t{0}; };  // the buffer counts by itself
  w.commit = [&](size_t k, pipeline::Outcome<std::string>& done) {
    const std::string error = done.ok() ? *done.result : "out of memory";
    if (!error.empty()) {
      console.Problem(base::Format("%s: frame %lld: %s", lib_name.c_str(),
                                   static_cast<long long>(indexes[k]), error.c_str()));
      ++damaged;
      return;
    }
    use(k, *lib.GetImage(indexes[k]), *done.scratch);
  };
  pipeline::OrderedOptions o;
  o.scratch_to_commit = true;
  pipeline::RunOrdered(indexes.size(), w, o);
  return damaged;
}

}  // namespace spritekit
