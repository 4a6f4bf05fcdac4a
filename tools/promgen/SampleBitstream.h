// A sample bitstream to try config with where there are no design tools: an XCV300 .bit file
// whose design is all zeros, as the vendor's tools store one (the header fields a to e, then
// the configuration bytes bit-reversed for the byte-wide port). The board model and a real
// XCV300 take it; it configures nothing useful.
#pragma once

#include <string>

namespace promgen {

// The XCV300's configuration stream length: what config checks a download against.
inline constexpr std::size_t sampleStreamBytes = 218976;

// The whole .bit file.
std::string sampleBitstream();

}  // namespace promgen
