#ifndef VORREL_CUBICAL_ACYCLIC_CONFIGS_H
#define VORREL_CUBICAL_ACYCLIC_CONFIGS_H

// The acyclic-configuration table: one bit per configuration m of the 26 neighbours
// of a cube of the 3-D grid (bit m % 8 of byte m / 8), 1 when the part of the cube's
// boundary shared with the present neighbours is non-empty, connected and of Euler
// characteristic 1. Index bit k of m is the neighbour at window position k (k < 13)
// or k + 1 (k >= 13), the window position of offset (dx, dy, dz) being
// (dx + 1) + 3 (dy + 1) + 9 (dz + 1).

#include <cstdint>
#include <memory>

struct AcyclicConfigTable {
  static constexpr std::uint32_t byteCount = 8388608;
  static constexpr std::uint32_t configCount = 8 * byteCount;
  // A placeholder table asking for the table file starts with this text and its 0 byte.
  static constexpr char marker[] = "Tessa_acyclicConfigsD3";
  static constexpr const char* fileName = "acyclicConfigsD3";

  static bool bit(const unsigned char* table, std::uint32_t config) {
    return (table[config >> 3] >> (config & 7)) & 1u;
  }
  // Configuration index of a window code (bit w set for the cube at window position w;
  // the cube itself, w = 13, is dropped).
  static std::uint32_t foldWindow(std::uint32_t window) {
    return (window & 8191u) | ((window >> 14) << 13);
  }
};

// The table of the plane: one bit per configuration m of the 8 neighbours of a square
// (bit m % 8 of byte m / 8), with the same rule. Index bit k of m is the neighbour at window
// position k (k < 4) or k + 1 (k >= 4), the window position of offset (dx, dy) being
// (dx + 1) + 3 (dy + 1). The shared part is a subcomplex of the square's boundary circle,
// whose components are arcs unless it is the whole circle (Euler characteristic 0): it is
// acyclic exactly when its vertices outnumber its edges by one. It equals the 3-D table on
// the configurations of the middle layer, and is built at compile time.
namespace plane_configs {

constexpr int bitCount(unsigned bits) {
  int n = 0;
  for (; bits != 0; bits &= bits - 1) ++n;
  return n;
}

// Corner bit of the boundary vertex at offset signs (x, y).
constexpr unsigned corner(int x, int y) { return 1u << ((x > 0) + 2 * (y > 0)); }

constexpr bool acyclic(std::uint32_t config) {
  unsigned vertices = 0;
  unsigned edges = 0;
  for (int k = 0; k < 8; ++k) {
    if (!((config >> k) & 1u)) continue;
    const int w = k < 4 ? k : k + 1;
    const int dx = w % 3 - 1;
    const int dy = w / 3 - 1;
    if (dx != 0 && dy != 0) {
      vertices |= corner(dx, dy);
    } else if (dx != 0) {
      edges |= 1u << (dx > 0);
      vertices |= corner(dx, -1) | corner(dx, 1);
    } else {
      edges |= 1u << (2 + (dy > 0));
      vertices |= corner(-1, dy) | corner(1, dy);
    }
  }
  return bitCount(vertices) - bitCount(edges) == 1;
}

struct Bytes {
  unsigned char b[32];
};

constexpr Bytes table() {
  Bytes t{};
  for (std::uint32_t m = 0; m < 256; ++m)
    if (acyclic(m)) t.b[m >> 3] = static_cast<unsigned char>(t.b[m >> 3] | (1u << (m & 7)));
  return t;
}

}  // namespace plane_configs

struct AcyclicConfigTable2D {
  static constexpr std::uint32_t configCount = 256;
  static constexpr plane_configs::Bytes bytes = plane_configs::table();

  static bool bit(std::uint32_t config) { return (bytes.b[config >> 3] >> (config & 7)) & 1u; }
  // Configuration index of a window code (bit w set for the square at window position w;
  // the square itself, w = 4, is dropped).
  static std::uint32_t foldWindow(std::uint32_t window) { return (window & 15u) | ((window >> 5) << 4); }
};

// The built-in table, a bzip2 stream produced at build time.
extern const unsigned char builtInAcyclicConfigsStream[];
extern const std::uint32_t builtInAcyclicConfigsStreamLength;

// Unpacks the built-in stream into the process-wide table on the first successful call;
// later calls do nothing. Thread-safe. Throws std::bad_alloc when the table cannot be
// allocated and std::runtime_error when the stream does not unpack to exactly one table;
// the table then stays absent and a later call tries again.
void loadAcyclicConfigs();

// The process-wide table, or null before loadAcyclicConfigs has succeeded.
const unsigned char* acyclicConfigBytes();

// Unpacks the table as loadAcyclicConfigs does; then, on its first call, replaces the table
// by the file "acyclicConfigsD3" of the current directory when the table starts with the marker.
void loadAcyclicConfigsFile();

// Unpacks a bzip2 stream that must hold exactly AcyclicConfigTable::byteCount bytes.
// Throws std::bad_alloc short of memory, std::runtime_error for a stream that is not such.
std::unique_ptr<unsigned char[]> unpackAcyclicConfigs(const unsigned char* stream, std::uint32_t length);

// When table starts with the marker, reads up to byteCount bytes of the named file over it;
// when that file cannot be opened, writes a message to standard output and ends the process
// with status 1. A shorter file replaces only the bytes it holds.
void replaceMarkedAcyclicConfigs(unsigned char* table, const char* fileName);

#endif
