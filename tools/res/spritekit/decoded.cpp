#include "decoded.h"

#include "base/format.h"
#include "library/decode.h"
#include "pipeline/pipeline.h"

namespace spritekit {
namespace {

struct Decoded {
  std::vector<uint8_t> rgba;
  std::string error;
};

Decoded Decode(const library::LibImage& f) {
  Decoded d;
  if (base::Status st = library::DecodeRGBA(f, d.rgba); !st.ok()) {
    d.error = st.error().text;
  } else if (d.rgba.size() != static_cast<size_t>(f.GetWidth() * f.GetHeight()) * 4) {
    d.error = base::Format("the decoded frame has %zu bytes instead of %lld", d.rgba.size(),
                           static_cast<long long>(f.GetWidth() * f.GetHeight() * 4));
  }
  return d;
}

}  // namespace

int64_t DecodeInOrder(const library::LibFile& lib, const std::string& lib_name,
                      const std::vector<int64_t>& indexes, Console& console, const UseFrame& use) {
  pipeline::OrderedQueue<size_t, Decoded> queue(pipeline::WorkerPool::Shared().threads() * 2);
  int64_t damaged = 0;
  size_t next = 0;
  while (next < indexes.size() || !queue.Empty()) {
    while (next < indexes.size() && queue.HasRoom()) {
      const library::LibImage* f = lib.GetImage(indexes[next]);
      const int64_t cost = f->GetWidth() * f->GetHeight() * 4;
      if (!queue.HasRoomFor(cost)) break;
      queue.Push(next, [f] { return Decode(*f); }, cost);
      ++next;
    }
    auto slot = queue.Pop();
    const size_t k = slot.item;
    Decoded d = slot.result->get();
    if (!d.error.empty()) {
      console.Problem(base::Format("%s: frame %lld: %s", lib_name.c_str(),
                                   static_cast<long long>(indexes[k]), d.error.c_str()));
      ++damaged;
      continue;
    }
    use(k, *lib.GetImage(indexes[k]), d.rgba);
  }
  return damaged;
}

}  // namespace spritekit
