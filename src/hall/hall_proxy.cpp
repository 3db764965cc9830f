/*
 * Decides which address counts as the client's when proxies stand in front. Blocks and addresses
 * are brought to one 16-byte form, so a single prefix comparison serves IPv4 and IPv6, and client
 * uses it to walk the forwarded list. The block list has no lock, so it has to be filled before
 * several threads read it.
 */
#include "hall/hall_proxy.h"

#include <arpa/inet.h>

#include <charconv>

namespace sq::hall {
namespace {

// An address as 16 bytes (IPv4 mapped into IPv6), and how many of its bits
// a whole address has; false when it is not an address.
bool parseAddress(const std::string& text, std::array<std::uint8_t, 16>& out, int& bits) {
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    out = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    const auto* b = reinterpret_cast<const std::uint8_t*>(&v4);
    for (int i = 0; i < 4; ++i) out[12 + i] = b[i];
    bits = 32;
    return true;
  }
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    for (int i = 0; i < 16; ++i) out[i] = v6.s6_addr[i];
    bits = 128;
    return true;
  }
  return false;
}

std::string trim(std::string s) {
  // A text of blanks alone is emptied here, and the next line's npos + 1 then wraps to 0.
  s.erase(0, s.find_first_not_of(" \t"));
  s.erase(s.find_last_not_of(" \t") + 1);
  return s;
}

}  // namespace

bool TrustedProxies::add(const std::string& cidr) {
  const std::size_t slash = cidr.find('/');
  Block b;
  int whole = 0;
  if (!parseAddress(cidr.substr(0, slash), b.bytes, whole)) return false;
  b.bits = whole;
  if (slash != std::string::npos) {
    const std::string n = cidr.substr(slash + 1);
    const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), b.bits);
    // from_chars accepts a minus sign, hence the test below 0.
    if (ec != std::errc{} || end != n.data() + n.size() || n.empty() || b.bits < 0 || b.bits > whole) return false;
  }
  // An IPv4 /20 becomes 116: 14 whole bytes, 12 of them the mapped prefix, and 4 bits left, for
  // which contains builds the mask 0xF0.
  if (whole == 32) b.bits += 96;  // counted within the mapped form
  blocks_.push_back(b);
  return true;
}

bool TrustedProxies::contains(const std::string& address) const {
  std::array<std::uint8_t, 16> a{};
  int whole = 0;
  if (!parseAddress(trim(address), a, whole)) return false;
  for (const Block& b : blocks_) {
    int left = b.bits, i = 0;
    bool match = true;
    for (; left >= 8 && match; left -= 8, ++i) match = a[i] == b.bytes[i];
    if (match && left > 0) {
      const std::uint8_t mask = static_cast<std::uint8_t>(0xFF << (8 - left));
      match = (a[i] & mask) == (b.bytes[i] & mask);
    }
    if (match) return true;
  }
  return false;
}

std::string TrustedProxies::client(const std::string& peer, const std::string& forwardedFor) const {
  if (forwardedFor.empty() || !contains(peer)) return peer;
  std::string chain = forwardedFor;
  std::string nearest = peer;
  while (!chain.empty()) {
    const std::size_t comma = chain.rfind(',');
    const std::string hop = trim(comma == std::string::npos ? chain : chain.substr(comma + 1));
    // Drops the hop just read, so the list shortens each turn and the loop ends.
    chain = comma == std::string::npos ? "" : chain.substr(0, comma);
    std::array<std::uint8_t, 16> a{};
    int bits = 0;
    if (!parseAddress(hop, a, bits)) return nearest;  // a hop that is no address: the last good one
    if (!contains(hop)) return hop;
    nearest = hop;
  }
  // Reached when every hop read was trusted: the leftmost of them is the answer.
  return nearest;
}

}  // namespace sq::hall
