// Build-time generator of the acyclic-configuration table.
//
// For every configuration m of the 26 neighbours of a cube of the 3-D grid it
// forms the part X of the cube's boundary shared with the present neighbours,
// sets bit m when X is non-empty, connected and of Euler characteristic 1,
// compresses the 8,388,608-byte table with libbz2 (block size 9) and writes a
// C++ source that defines the stream as a byte array.
//
// Usage: acyclic_configs_generator <output.cpp>

#include <bzlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kNeighbours = 26;
constexpr std::uint32_t kConfigs = 1u << kNeighbours;
constexpr std::uint32_t kTableBytes = kConfigs / 8;
constexpr int kHalfBits = 13;
constexpr std::uint32_t kHalfConfigs = 1u << kHalfBits;

struct Offset {
  int d[3];
};

// Index bit k of a neighbour: its window position (dx+1) + 3(dy+1) + 9(dz+1), the
// centre (13) left out. The boundary cell a neighbour shares with the cube has the
// same offset: -1 is the lower end of an axis, +1 the upper end, 0 the whole interval.
std::array<Offset, kNeighbours> neighbourOffsets() {
  std::array<Offset, kNeighbours> offsets{};
  int k = 0;
  for (int w = 0; w < 27; ++w) {
    if (w == 13) continue;
    offsets[k++] = Offset{{w % 3 - 1, (w / 3) % 3 - 1, w / 9 - 1}};
  }
  return offsets;
}

int zeroCount(const Offset& o) { return (o.d[0] == 0) + (o.d[1] == 0) + (o.d[2] == 0); }

// A cell is a face of another when it agrees with it on every axis where the other is an end point.
bool isFaceOf(const Offset& face, const Offset& cell) {
  for (int a = 0; a < 3; ++a)
    if (cell.d[a] != 0 && cell.d[a] != face.d[a]) return false;
  return true;
}

// Cells of the cube's boundary renumbered by kind: the 8 vertices in bits 0-7, the
// 12 edges in bits 8-19 and the 6 squares in bits 20-25, each kind in index order.
struct CellLayout {
  std::array<int, kNeighbours> packedBit{};            // index bit -> packed bit
  std::array<std::array<int, 2>, 12> edgeVertices{};   // packed vertex bits of each edge
};

CellLayout cellLayout(const std::array<Offset, kNeighbours>& offsets) {
  CellLayout layout;
  int next[3] = {0, 8, 20};
  for (int k = 0; k < kNeighbours; ++k) layout.packedBit[k] = next[zeroCount(offsets[k])]++;
  for (int k = 0; k < kNeighbours; ++k) {
    if (zeroCount(offsets[k]) != 1) continue;
    int found = 0;
    for (int j = 0; j < kNeighbours; ++j) {
      if (zeroCount(offsets[j]) == 0 && isFaceOf(offsets[j], offsets[k]))
        layout.edgeVertices[layout.packedBit[k] - 8][found++] = layout.packedBit[j];
    }
  }
  return layout;
}

// Packed cells of the closure of each neighbour's shared cell.
std::array<std::uint32_t, kNeighbours> closureMasks(const std::array<Offset, kNeighbours>& offsets,
                                                    const CellLayout& layout) {
  std::array<std::uint32_t, kNeighbours> masks{};
  for (int k = 0; k < kNeighbours; ++k)
    for (int j = 0; j < kNeighbours; ++j)
      if (isFaceOf(offsets[j], offsets[k])) masks[k] |= 1u << layout.packedBit[j];
  return masks;
}

// Union of the closures over the configurations of 13 consecutive index bits.
std::vector<std::uint32_t> halfUnions(const std::array<std::uint32_t, kNeighbours>& masks, int first) {
  std::vector<std::uint32_t> unions(kHalfConfigs, 0);
  for (std::uint32_t h = 1; h < kHalfConfigs; ++h) {
    const int low = __builtin_ctz(h);
    unions[h] = unions[h & (h - 1)] | masks[first + low];
  }
  return unions;
}

// For every graph on the 8 vertices and 12 edges (packed bits 0-19): vertices minus
// edges when the vertex set is non-empty and joined by the edges, else kNotConnected.
constexpr int kNotConnected = 100;

std::vector<signed char> graphTable(const CellLayout& layout) {
  std::vector<signed char> table(1u << 20, kNotConnected);
  for (std::uint32_t ve = 0; ve < (1u << 20); ++ve) {
    const std::uint32_t vertices = ve & 0xFFu;
    if (vertices == 0) continue;
    std::uint32_t reached = vertices & (0u - vertices);
    for (bool grown = true; grown;) {
      grown = false;
      for (int e = 0; e < 12; ++e) {
        if (!(ve >> (8 + e) & 1u)) continue;
        const std::uint32_t ends = (1u << layout.edgeVertices[e][0]) | (1u << layout.edgeVertices[e][1]);
        if ((reached & ends) && (reached & ends) != ends) {
          reached |= ends;
          grown = true;
        }
      }
    }
    if ((reached & vertices) == vertices)
      table[ve] = static_cast<signed char>(__builtin_popcount(vertices) - __builtin_popcount(ve >> 8));
  }
  return table;
}

std::vector<unsigned char> buildTable() {
  const auto offsets = neighbourOffsets();
  const CellLayout layout = cellLayout(offsets);
  const auto masks = closureMasks(offsets, layout);
  const auto lowUnions = halfUnions(masks, 0);
  const auto highUnions = halfUnions(masks, kHalfBits);
  const auto graphs = graphTable(layout);
  std::array<int, 64> squareCount{};
  for (int f = 0; f < 64; ++f) squareCount[f] = __builtin_popcount(static_cast<unsigned>(f));

  // X is acyclic when it is non-empty, connected and of Euler characteristic 1.
  std::vector<unsigned char> table(kTableBytes, 0);
  std::size_t byteIndex = 0;
  for (std::uint32_t high = 0; high < kHalfConfigs; ++high) {
    const std::uint32_t highCells = highUnions[high];
    for (std::uint32_t low = 0; low < kHalfConfigs; low += 8, ++byteIndex) {
      unsigned byte = 0;
      for (std::uint32_t b = 0; b < 8; ++b) {
        const std::uint32_t cells = lowUnions[low + b] | highCells;
        if (graphs[cells & 0xFFFFFu] + squareCount[cells >> 20] == 1) byte |= 1u << b;
      }
      table[byteIndex] = static_cast<unsigned char>(byte);
    }
  }
  return table;
}

std::vector<char> compress(std::vector<unsigned char>& table) {
  // bzip2 never grows data by more than 1% + 600 bytes. The table is highly
  // repetitive, so the block sort goes to its fallback at once (work factor 1);
  // the stream does not depend on the work factor.
  unsigned int length = static_cast<unsigned int>(table.size() + table.size() / 100 + 600);
  std::vector<char> stream(length);
  const int status = BZ2_bzBuffToBuffCompress(stream.data(), &length, reinterpret_cast<char*>(table.data()),
                                              static_cast<unsigned int>(table.size()), 9, 0, 1);
  if (status != BZ_OK) {
    std::cerr << "acyclic_configs_generator: compression failed with bzip2 status " << status << "\n";
    return {};
  }
  stream.resize(length);
  return stream;
}

bool writeSource(const std::string& path, const std::vector<char>& stream) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << "// Generated by acyclic_configs_generator: the acyclic-configuration table,\n"
           "// compressed with bzip2 at block size 9. Do not edit.\n\n"
           "#include \"cubical/acyclic_configs.h\"\n\n"
           "extern const unsigned char builtInAcyclicConfigsStream[] = {";
    for (std::size_t i = 0; i < stream.size(); ++i) {
      out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(static_cast<unsigned char>(stream[i])) << ",";
    }
    out << "\n};\n\nextern const std::uint32_t builtInAcyclicConfigsStreamLength = " << stream.size() << "u;\n";
    out.close();
    if (!out) {
      std::cerr << "acyclic_configs_generator: cannot write " << temporary << "\n";
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::cerr << "acyclic_configs_generator: cannot rename " << temporary << " to " << path << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "Usage: acyclic_configs_generator <output.cpp>\n";
    return 2;
  }
  std::vector<unsigned char> table = buildTable();
  const std::vector<char> stream = compress(table);
  if (stream.empty() || !writeSource(argv[1], stream)) return 1;
  return 0;
}
