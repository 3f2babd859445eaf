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
std::unique_ptr<unsigned char[]> unpackAcyclicConfigs(const unsigned char* stream, std::uint32_t length);

// When table starts with the marker, reads up to byteCount bytes of the named file over it;
// when that file cannot be opened, writes a message to standard output and ends the process
// with status 1. A shorter file replaces only the bytes it holds.
void replaceMarkedAcyclicConfigs(unsigned char* table, const char* fileName);

#endif
