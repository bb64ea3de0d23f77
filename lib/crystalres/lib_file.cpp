// Behaviour of the interface operations that the export never calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/format.h"
#include "base/oserror.h"
#include "codec/encode.h"
#include "crystalres/lib_file.h"
#include "zuncolor/zuncolor.h"

namespace crystalres {
namespace {

base::Status WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return base::Error{base::PathErrorText("open", path, errno)};
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(fd);
      return base::Error{base::PathErrorText("write", path, e)};
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  return std::nullopt;
}

template <class Encode>
base::Status Save(const LibImage& frame, const std::string& path, Encode encode) {
  std::vector<uint8_t> data;
  if (base::Status err = encode(*frame.GetImage(), data)) return err;
  return WriteFile(path, data);
}

}  // namespace

std::unique_ptr<zuncolor::ImageARGB8888> LibImage::AsARGBImage() const {
  image::Rect r{0, 0, GetWidth(), GetHeight()};
  auto canvas = zuncolor::NewARGB8888(r);
  image::DrawSrc(*canvas, r, *GetImage(), {0, 0});
  return canvas;
}

base::Status LibImage::SaveAsBMP(const std::string& path) const {
  return Save(*this, path, [](const image::Image& img, std::vector<uint8_t>& out) {
    return codec::EncodeBMP(img, out);
  });
}

base::Status LibImage::SaveAsPNG(const std::string& path) const {
  return Save(*this, path, [](const image::Image& img, std::vector<uint8_t>& out) {
    return codec::EncodePNG(img, out);
  });
}

base::Result<int64_t> LibFile::DumpImages(const std::string& dir, bool overwrite) const {
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
    return base::Error{base::PathErrorText("mkdir", dir, errno)};
  int64_t written = 0;
  for (int64_t i = 0; i < GetTotal(); ++i) {
    const LibImage* frame = GetImage(i);
    if (frame == nullptr || frame->Empty()) continue;
    std::string path = dir + "/" + base::Format("%05lld.png", static_cast<long long>(i));
    struct stat st;
    if (!overwrite && stat(path.c_str(), &st) == 0) continue;
    if (base::Status err = frame->SaveAsPNG(path)) return *err;
    ++written;
  }
  return written;
}

}  // namespace crystalres
