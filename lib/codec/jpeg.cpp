// JPEG through libjpeg-turbo. libjpeg reports errors by calling error_exit,
// which by default ends the process; here it jumps back to the encoder, which
// turns the message into an error value.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "codec/encode.h"

namespace codec {
namespace {

constexpr int64_t kMaxDimension = JPEG_MAX_DIMENSION;  // libjpeg's own limit, below 65536

struct ErrorManager {
  jpeg_error_mgr pub;  // first, so that the library's pointer is ours
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings (corrupt-data notices and traces) are of no use to an encoder's caller.
void SilentMessage(j_common_ptr) {}

// A destination that appends to a std::vector, growing it by doubling.
struct VectorDestination {
  jpeg_destination_mgr pub;  // first, as above
  std::vector<uint8_t>* out;
  size_t start;
  size_t initial;
};

void Grow(j_compress_ptr cinfo, size_t size) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  const size_t used = dest->out->size();
  bool ok = true;
  try {
    dest->out->resize(size);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);  // outside the catch: it does not return
  dest->pub.next_output_byte = dest->out->data() + used;
  dest->pub.free_in_buffer = size - used;
}

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  Grow(cinfo, dest->start + dest->initial);
}

// Called when the whole buffer is full.
boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  const size_t size = dest->out->size();
  Grow(cinfo, size + std::max<size_t>(size - dest->start, 4096));
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  dest->out->resize(dest->out->size() - dest->pub.free_in_buffer);
}

struct Job {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  VectorDestination dest;
};

// Everything that libjpeg may jump out of lives here, with only trivially
// destructible locals, so that the jump skips no destructor. A Fatal raised by
// ReadRow8 passes through this function normally (libjpeg is not on the stack
// then).
bool Compress(Job& job, const image::Image& img, int quality, uint8_t* row) {
  if (setjmp(job.err.jump) != 0) return false;
  jpeg_compress_struct& c = job.cinfo;
  jpeg_create_compress(&c);
  c.dest = &job.dest.pub;

  const image::Rect b = img.Bounds();
  c.image_width = static_cast<JDIMENSION>(b.Dx());
  c.image_height = static_cast<JDIMENSION>(b.Dy());
  // ReadRow8 yields R, G, B, A: libjpeg-turbo reads that layout directly,
  // skipping the fourth byte.
  c.input_components = 4;
  c.in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, JCS_YCbCr);
  jpeg_set_quality(&c, quality, TRUE);
  c.comp_info[0].h_samp_factor = 2;
  c.comp_info[0].v_samp_factor = 2;
  for (int i = 1; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  c.dct_method = JDCT_ISLOW;

  jpeg_start_compress(&c, TRUE);
  for (int64_t y = b.y0; y < b.y1; ++y) {
    img.ReadRow8(y, row);
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  return true;
}

}  // namespace

base::Status EncodeJPEG(const image::Image& img, int quality, base::Sink& sink) {
  std::vector<uint8_t> out;
  const image::Rect b = img.Bounds();
  if (base::Status err = JPEGSizeFits(b.Dx(), b.Dy()); !err.ok()) return err;
  if (b.Dx() <= 0 || b.Dy() <= 0) return base::Error{"jpeg: image has no pixels"};

  std::vector<uint8_t> row(static_cast<size_t>(b.Dx()) * 4);
  Job job;
  std::memset(&job, 0, sizeof job);
  job.cinfo.err = jpeg_std_error(&job.err.pub);
  job.err.pub.error_exit = ErrorExit;
  job.err.pub.output_message = SilentMessage;
  job.dest.pub.init_destination = InitDestination;
  job.dest.pub.empty_output_buffer = EmptyOutputBuffer;
  job.dest.pub.term_destination = TermDestination;
  job.dest.out = &out;
  job.dest.start = out.size();
  // About a bit per pixel at ordinary qualities; doubling covers the rest.
  job.dest.initial = std::max<size_t>(static_cast<size_t>(b.Dx()) * static_cast<size_t>(b.Dy()) / 8,
                                      16384);

  struct Destroy {
    Job& job;
    ~Destroy() { jpeg_destroy_compress(&job.cinfo); }
  } destroy{job};
  const size_t start = out.size();
  try {
    if (!Compress(job, img, quality, row.data())) {
      out.resize(start);
      return base::Error{std::string("jpeg: ") + job.err.message};
    }
  } catch (...) {
    out.resize(start);
    throw;
  }
  return sink.Take(std::move(out));
}

base::Status JPEGSizeFits(int64_t width, int64_t height) {
  if (width >= 65536 || height >= 65536 || width > kMaxDimension || height > kMaxDimension)
    return base::Error{"jpeg: image is too large to encode"};
  return std::nullopt;
}

}  // namespace codec
