#include "resource/resource.h"

namespace resource {

base::Status LibImage::DecodeRGBA(std::vector<uint8_t>&) const {
  return base::Error{"this frame has no true-colour decoding"};
}

}  // namespace resource
