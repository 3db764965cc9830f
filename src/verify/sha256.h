// SHA-256 (FIPS 180-4) in standard C++, for the verifier's digest of a run's
// keys: the verifier's layer uses nothing but the standard library.
#pragma once
#include <string>
#include <string_view>

namespace sq {

// The digest of `bytes` as 64 lowercase hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace sq
