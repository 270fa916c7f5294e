// Hashing for the native hash maps and sets: the edge and face maps, the load maps, and the maps
// and sets into which Python dicts and sets are converted.
//
// `KeyHash` mixes every bit of the key through the splitmix64 finaliser, so small, clustered
// vertex numbers spread over all buckets. The hash is fixed (not seeded per process): iteration
// order of these containers is unspecified all the same, and no code may depend on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <source_location>
#include <unordered_map>
#include <unordered_set>

#include "core/failure.hpp"

namespace tvx {

constexpr std::uint64_t mix64(std::uint64_t x) noexcept {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

struct KeyHash {
  std::size_t operator()(std::int32_t k) const noexcept {
    return static_cast<std::size_t>(mix64(static_cast<std::uint32_t>(k)));
  }
  std::size_t operator()(std::uint64_t k) const noexcept {
    return static_cast<std::size_t>(mix64(k));
  }
  // Arrays of 32-bit numbers (edge and face keys): one mixing round per entry, seeded by the
  // length, so (a, b) and (b, a) hash apart.
  template <std::size_t N>
  std::size_t operator()(const std::array<std::int32_t, N>& k) const noexcept {
    std::uint64_t h = 0x9e3779b97f4a7c15ULL * N;
    for (std::int32_t v : k) h = mix64(h + static_cast<std::uint32_t>(v));
    return static_cast<std::size_t>(h);
  }
};

template <class K, class V>
using HashMap = std::unordered_map<K, V, KeyHash>;

template <class K>
using HashSet = std::unordered_set<K, KeyHash>;

// The record stored under `key`; a missing key stops the call with "no entry found for key".
template <class Map>
auto& map_entry(Map& map, const typename Map::key_type& key,
                std::source_location where = std::source_location::current()) {
  const auto it = map.find(key);
  if (it == map.end()) fail_key(where);
  return it->second;
}

}  // namespace tvx
