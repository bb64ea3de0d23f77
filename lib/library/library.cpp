#include "library/library.h"

namespace library {

base::Status LibImage::DecodeRGBA(std::vector<uint8_t>&) const {
  return base::Error{"this frame has no true-colour decoding"};
}

}  // namespace library
