// Error texts for deflate data that the fast decoder refused. libdeflate only
// says "bad data"; this slow, output-less pass walks the stream the way Go's
// compress/flate reads it (one byte at a time, only when more bits are
// needed) to tell a truncated stream from a corrupt one and to name the
// offset at which the corruption shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace codec::internal {

// "unexpected EOF" or "flate: corrupt input before offset N", N counted from
// `in`. Should the walk find no fault, the text names the end of the stream.
std::string DiagnoseDeflate(const uint8_t* in, size_t n);

}  // namespace codec::internal
