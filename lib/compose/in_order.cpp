// DecodeInOrder: the frames decoded on the ordered engine, each into the
// buffer it lends, which the frame's turn reads on the calling thread.
#include <cstring>

#include "base/format.h"
#include "compose/compose.h"
#include "library/decode.h"
#include "library/limits.h"
#include "pipeline/ordered.h"

namespace compose {
namespace {

// Decodes `f` into `rgba`; the reason it does not decode, or empty.
std::string Decode(const library::LibImage& f, std::vector<uint8_t>& rgba, const library::Limits& limits) {
  if (base::Status st = library::DecodeRGBA(f, rgba, limits); !st.ok()) return st.error().text;
  if (rgba.size() != static_cast<size_t>(f.GetWidth() * f.GetHeight()) * 4)
    return base::Format("the decoded frame has %zu bytes instead of %lld", rgba.size(),
                        static_cast<long long>(f.GetWidth() * f.GetHeight() * 4));
  return {};
}

// A batch's outcome: per frame, why it does not decode (empty: it does),
// the piece that failed, and where its pixels start in the batch's buffer.
struct Batch {
  std::vector<std::string> errors;
  std::vector<size_t> piece, at;
};

// Frames of at most this many pixel bytes together (and at most kBatch of
// them) share one turn of the engine.
constexpr int64_t kBatchBytes = int64_t{256} << 10;
constexpr size_t kBatch = 32;

// Decodes frame `d` into `rgba` (replacing what it holds); the reason it
// does not decode, or empty, and in `failed` the piece that did not.
std::string DecodeFrame(const DrawnFrame& d, std::vector<uint8_t>& rgba, size_t& failed,
                        const library::Limits& limits) {
  failed = 0;
  if (d.pieces.size() == 1) return Decode(*d.pieces[0].lib->GetImage(d.pieces[0].index), rgba, limits);
  thread_local std::vector<uint8_t> piece;
  rgba.assign(static_cast<size_t>(d.width * d.height) * 4, 0);
  std::string error;
  for (size_t j = 0; j < d.pieces.size() && error.empty(); ++j) {
    const Piece& p = d.pieces[j];
    const library::LibImage& f = *p.lib->GetImage(p.index);
    error = Decode(f, piece, limits);
    failed = j;
    if (error.empty())
      DrawOver(rgba.data(), d.width, d.height, piece.data(), f.GetWidth(), f.GetHeight(), p.x, p.y);
  }
  if (piece.capacity() > (size_t{16} << 20)) std::vector<uint8_t>().swap(piece);
  return error;
}

}  // namespace

int64_t DecodeInOrder(const std::vector<DrawnFrame>& frames, Reporter& reporter, const UseFrame& use,
                      const OnWorker& on_worker, const library::Limits& limits) {
  // What decoding a frame takes: its pieces' pixels (and what their
  // decompression needs beside them), and the frame they are drawn into.
  // A frame drawn from several pieces is a canvas of its own, spanning them
  // at their offsets: one past the canvas limit is left out by its size
  // alone, before anything is decoded or allocated for it.
  std::vector<std::string> refused(frames.size());
  std::vector<int64_t> costs(frames.size());
  for (size_t k = 0; k < frames.size(); ++k) {
    const DrawnFrame& d = frames[k];
    if (d.pieces.size() > 1)
      if (auto f = library::CheckCanvas(d.width, d.height, limits)) {
        refused[k] = "drawn with its layers: " + f->Text(library::Wording::kEnglish);
        continue;
      }
    int64_t cost = d.pieces.size() > 1 ? d.width * d.height * 4 : 0;
    for (const Piece& p : d.pieces)
      cost += static_cast<int64_t>(
          p.lib->GetImage(p.index)->DecodeNeeds(library::Target::kRGBA8, limits).value_or(0));
    costs[k] = cost;
  }
  // The batches: frames starts[b] to starts[b + 1] - 1, as many as fit
  // together under the bound.
  std::vector<size_t> starts;
  int64_t together = 0;
  for (size_t k = 0, n = 0; k < frames.size(); ++k) {
    if (n == 0 || n == kBatch || together + costs[k] > kBatchBytes) starts.push_back(k), n = 0, together = 0;
    ++n, together += costs[k];
  }
  starts.push_back(frames.size());
  const size_t batches = starts.size() - 1;

  auto decode = [&](size_t k, std::vector<uint8_t>& rgba, size_t& failed) {
    failed = 0;
    return refused[k].empty() ? DecodeFrame(frames[k], rgba, failed, limits) : refused[k];
  };
  int64_t damaged = 0;
  pipeline::OrderedWork<Batch> w;
  w.cost = [&](size_t b) -> int64_t {
    int64_t sum = 0;
    for (size_t k = starts[b]; k < starts[b + 1]; ++k) sum += costs[k];
    return sum;
  };
  w.produce = [&](size_t b, pipeline::Scratch& rgba) {
    Batch out;
    const size_t first = starts[b], n = starts[b + 1] - first;
    out.errors.resize(n), out.piece.resize(n), out.at.resize(n);
    if (n == 1) {
      // One frame (a large one): straight into the lent buffer.
      out.errors[0] = decode(first, rgba, out.piece[0]);
      if (out.errors[0].empty() && on_worker) on_worker(first, rgba.data());
      return out;
    }
    thread_local std::vector<uint8_t> one;
    rgba.clear();
    for (size_t j = 0; j < n; ++j) {
      out.errors[j] = decode(first + j, one, out.piece[j]);
      out.at[j] = rgba.size();
      if (!out.errors[j].empty()) continue;
      rgba.insert(rgba.end(), one.begin(), one.end());
    }
    if (one.capacity() > (size_t{16} << 20)) std::vector<uint8_t>().swap(one);
    if (on_worker)
      for (size_t j = 0; j < n; ++j)
        if (out.errors[j].empty()) on_worker(first + j, rgba.data() + out.at[j]);
    return out;
  };
  w.held = [](const Batch&) { return int64_t{0}; };  // the buffer counts by itself
  w.commit = [&](size_t b, pipeline::Outcome<Batch>& done) {
    for (size_t j = 0, n = starts[b + 1] - starts[b]; j < n; ++j) {
      const size_t k = starts[b] + j;
      const DrawnFrame& d = frames[k];
      const std::string error = done.ok() ? done.result->errors[j] : "out of memory";
      if (!error.empty()) {
        reporter.LeftOut(k, d.pieces[done.ok() ? done.result->piece[j] : 0], error);
        ++damaged;
        continue;
      }
      use(k, d, done.scratch->data() + done.result->at[j]);
    }
  };
  pipeline::OrderedOptions o;
  o.scratch_to_commit = true;
  pipeline::RunOrdered(batches, w, o);
  return damaged;
}

}  // namespace compose
