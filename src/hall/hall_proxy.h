// The proxies whose word on a client's address is taken: X-Forwarded-For is
// read only on a connection from one of them, and then from its end, past
// every trusted hop, to the first address no trusted proxy is (the client as
// the nearest trusted proxy saw it). From any other peer the header is
// ignored, so that a client cannot name an address to escape its rate limit.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sq::hall {

class TrustedProxies {
 public:
  // Adds an address or a CIDR block (192.0.2.0/24, 2001:db8::/32); false
  // when it is neither.
  bool add(const std::string& cidr);
  bool empty() const { return blocks_.empty(); }
  bool contains(const std::string& address) const;
  // The client's address for a connection from `peer` carrying
  // `forwardedFor` (the header's value, "" when absent).
  std::string client(const std::string& peer, const std::string& forwardedFor) const;

 private:
  struct Block {
    std::array<std::uint8_t, 16> bytes{};  // IPv4 as IPv4-mapped IPv6
    int bits = 0;
  };
  std::vector<Block> blocks_;
};

}  // namespace sq::hall
