// The acyclic-configuration table against an independent computation of its rule,
// its known figures, and the failures of its loaders.

#include "cubical/acyclic_configs.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "run/sanitizers.h"

namespace {

// Loads before reading, so a test using this helper does not depend on an earlier test having
// unpacked the table.
const unsigned char* loadedTable() {
  loadAcyclicConfigs();
  return acyclicConfigBytes();
}

// Offset of the neighbour at index bit k, axis 0 first.
std::array<int, 3> neighbourOffset(int k) {
  // Position 13 of the 27-cell window is the cube itself and has no index bit, so bits from 13 on
  // move up by one. Bit 12 stays 12 and gives (-1,0,0), while bit 13 becomes 14 and gives
  // (+1,0,0).
  const int w = k < 13 ? k : k + 1;
  return {w % 3 - 1, (w / 3) % 3 - 1, w / 9 - 1};
}

// The cube is [0,2]^3 in doubled coordinates: a cell is a point of {0,1,2}^3, extended
// along the axes where its coordinate is 1. A neighbour shares with the cube the product
// of {0} (offset -1), {2} (offset +1) or {0,1,2} (offset 0) over the axes.
int cellIndex(int x, int y, int z) { return x + 3 * y + 9 * z; }

// Disjoint sets over the 27 cell indices, with path compression in find. Only vertices are ever
// joined, so the entries of other cells stay their own roots and are not consulted.
struct UnionFind {
  std::array<int, 27> parent;
  UnionFind() { std::iota(parent.begin(), parent.end(), 0); }
  int find(int a) { return parent[a] == a ? a : parent[a] = find(parent[a]); }
  void join(int a, int b) { parent[find(a)] = find(b); }
};

// Builds the union X of the cells the cube shares with its present neighbours, then requires X to
// be non-empty, connected and of Euler characteristic 1. That is enough on the boundary of a cube:
// the whole sphere has characteristic 2, and a connected proper part has no cavity, so
// characteristic 1 leaves no room for a loop.
bool acyclicByCounting(std::uint32_t config) {
  std::array<bool, 27> inX{};
  for (int k = 0; k < 26; ++k) {
    if (!(config >> k & 1u)) continue;
    const auto d = neighbourOffset(k);
    std::vector<int> range[3];
    // Turns the offset into the coordinates shared along each axis. Offset (+1,0,0) gives {2} x
    // {0,1,2} x {0,1,2}: nine cells, namely four vertices, four edges and one square.
    for (int a = 0; a < 3; ++a) range[a] = d[a] < 0 ? std::vector<int>{0} : d[a] > 0 ? std::vector<int>{2}
                                                                                    : std::vector<int>{0, 1, 2};
    for (int x : range[0])
      for (int y : range[1])
        for (int z : range[2]) inX[cellIndex(x, y, z)] = true;
  }
  int counts[3] = {0, 0, 0};  // vertices, edges, squares
  UnionFind components;
  int someVertex = -1;
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y)
      for (int z = 0; z < 3; ++z) {
        if (!inX[cellIndex(x, y, z)]) continue;
        // The number of odd coordinates is the dimension of the cell. It never reaches 3 here,
        // which would overrun counts: every neighbour has a non-zero offset, so the centre (1,1,1)
        // is never put in X.
        const int odd = (x == 1) + (y == 1) + (z == 1);
        ++counts[odd];
        if (odd == 0) someVertex = cellIndex(x, y, z);
        // An edge links the two vertices found by moving its odd coordinate to 0 and to 2. Both
        // are in X, because each neighbour adds a closed face together with its ends.
        if (odd == 1) {
          const int c[3] = {x, y, z};
          const int axis = x == 1 ? 0 : y == 1 ? 1 : 2;
          int lo[3] = {c[0], c[1], c[2]}, hi[3] = {c[0], c[1], c[2]};
          lo[axis] = 0;
          hi[axis] = 2;
          components.join(cellIndex(lo[0], lo[1], lo[2]), cellIndex(hi[0], hi[1], hi[2]));
        }
      }
  // Each shared face brings its vertices along, so having no vertex means that X is empty.
  if (someVertex < 0) return false;
  // Steps of two visit only the eight vertices. Checking them settles connectivity, since every
  // edge and square of X has its vertices in X.
  for (int x = 0; x < 3; x += 2)
    for (int y = 0; y < 3; y += 2)
      for (int z = 0; z < 3; z += 2)
        if (inX[cellIndex(x, y, z)] && components.find(cellIndex(x, y, z)) != components.find(someVertex))
          return false;
  // For the whole boundary this is 8 - 12 + 6 = 2, and for the ring of four side faces 8 - 12 + 4
  // = 0, so both are refused. Without one face it is 8 - 12 + 5 = 1.
  return counts[0] - counts[1] + counts[2] == 1;
}

// The rule in the plane: the square's boundary has 4 vertices and 4 edges; a plane
// neighbour (dx, dy) shares a vertex (both non-zero) or an edge.
bool acyclicInPlane(int planeConfig) {
  bool vertex[2][2] = {}, edge[4] = {};  // edges: x = 0, x = 1, y = 0, y = 1
  // bit advances only for the eight real neighbours, because the centre j = 4 is skipped before
  // the increment. So j = 5, the neighbour (+1,0), reads bit 4.
  for (int j = 0, bit = 0; j < 9; ++j) {
    if (j == 4) continue;
    const int dx = j % 3 - 1, dy = j / 3 - 1;
    if (planeConfig >> bit++ & 1) {
      if (dx != 0 && dy != 0) vertex[dx > 0][dy > 0] = true;
      // A shared edge brings both its end vertices. Marking the edge alone would spoil the
      // difference of vertices and edges below.
      if (dx != 0 && dy == 0) edge[dx > 0] = vertex[dx > 0][0] = vertex[dx > 0][1] = true;
      if (dx == 0 && dy != 0) edge[2 + (dy > 0)] = vertex[0][dy > 0] = vertex[1][dy > 0] = true;
    }
  }
  const int vertices = vertex[0][0] + vertex[0][1] + vertex[1][0] + vertex[1][1];
  const int edges = edge[0] + edge[1] + edge[2] + edge[3];
  if (vertices == 0) return false;
  // A subgraph of a 4-cycle is connected exactly when it is the whole cycle or a path:
  // then vertices - edges is 0 or 1; a disconnected one has vertices - edges >= 2.
  return vertices - edges == 1;
}

TEST(AcyclicConfigTable, KnownFigures) {
  EXPECT_EQ(builtInAcyclicConfigsStreamLength, 15704u);
  const unsigned char* table = loadedTable();
  // A fatal check, since the lines below read through the pointer.
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[0], 0xDE);
  EXPECT_EQ(table[1], 0xCF);
  EXPECT_EQ(table[2], 0xFF);
  EXPECT_EQ(table[3], 0xFF);
  // Counts the acyclic configurations over the whole table: 8388608 bytes hold one bit for each of
  // the 2^26 configurations.
  std::uint64_t ones = 0;
  for (std::uint32_t i = 0; i < AcyclicConfigTable::byteCount; ++i) ones += __builtin_popcount(table[i]);
  EXPECT_EQ(ones, 25985144u);
}

TEST(AcyclicConfigTable, NamedConfigurations) {
  const unsigned char* table = loadedTable();
  const std::uint32_t all = (1u << 26) - 1;
  const std::uint32_t middleLayer = 0xFFu << 9;  // index bits 9 to 16
  struct Case {
    const char* what;
    std::uint32_t config;
    bool acyclic;
  };
  // The two face-and-edge pairs differ only in where the edge lies. The edge at (-1,+1,0) is on
  // the side away from the face, so the shared set has two pieces; the edge at (+1,+1,0) is part
  // of the face and adds nothing to it.
  const Case cases[] = {
      {"no neighbour", 0, false},
      {"whole boundary", all, false},
      {"opposite faces (-1,0,0) and (+1,0,0)", (1u << 12) | (1u << 13), false},
      {"all of the middle layer", middleLayer, false},
      {"face (+1,0,0) and edge (-1,+1,0)", (1u << 13) | (1u << 14), false},
      {"face (+1,0,0) and edge (+1,+1,0)", (1u << 13) | (1u << 16), true},
      {"all but one face neighbour", all & ~(1u << 4), true},
  };
  for (const Case& c : cases) EXPECT_EQ(AcyclicConfigTable::bit(table, c.config), c.acyclic) << c.what;
  // A single neighbour shares one closed vertex, edge or square, and each of these is acyclic.
  for (int k = 0; k < 26; ++k) EXPECT_TRUE(AcyclicConfigTable::bit(table, 1u << k)) << "single neighbour " << k;
}

TEST(AcyclicConfigTable, IndexBitsOfNeighbours) {
  struct Case {
    int dx, dy, dz, indexBit;
  };
  const Case cases[] = {{-1, -1, -1, 0}, {0, 0, -1, 4},  {-1, 0, 0, 12}, {1, 0, 0, 13},
                        {1, 1, 1, 25},   {-1, -1, 0, 9}, {1, 1, 0, 16},  {1, 1, -1, 8}, {-1, 1, 0, 14}};
  for (const Case& c : cases) {
    // The window counts all 27 positions, the centre included, with axis 0 fastest. Folding leaves
    // positions below 13 alone and lowers those above by one: (-1,0,0) stays at 12, and (1,1,1)
    // goes from 26 to 25.
    const std::uint32_t window = 1u << ((c.dx + 1) + 3 * (c.dy + 1) + 9 * (c.dz + 1));
    EXPECT_EQ(AcyclicConfigTable::foldWindow(window), 1u << c.indexBit) << c.dx << "," << c.dy << "," << c.dz;
  }
  EXPECT_EQ(AcyclicConfigTable::foldWindow(1u << 13), 0u);  // the cube itself
}

TEST(AcyclicConfigTable, AgreesWithCountingOnSample) {
  const unsigned char* table = loadedTable();
  std::vector<std::uint32_t> sample;
  // Every configuration with at most three neighbours or at most three missing.
  const std::uint32_t all = (1u << 26) - 1;
  // The value -1 stands for no neighbour, and indices may repeat, so the triples also cover sets
  // of zero, one and two neighbours. Some sets occur more than once, which only repeats a check.
  // There are 3654 triples, giving 7308 configurations with the complements.
  for (int a = -1; a < 26; ++a)
    for (int b = a; b < 26; ++b)
      for (int c = b; c < 26; ++c) {
        std::uint32_t m = 0;
        for (int k : {a, b, c})
          if (k >= 0) m |= 1u << k;
        sample.push_back(m);
        sample.push_back(all & ~m);
      }
  // Random configurations of every density.
  std::mt19937 random(20261221);
  // The seed is fixed, so each run tests the same configurations. A neighbour is present with a
  // chance of about density in 26; the densities 0 and 26 are left out, as they could give only
  // the empty and the full configuration, both covered above.
  for (int i = 0; i < 200000; ++i) {
    const int density = i % 25 + 1;
    std::uint32_t m = 0;
    for (int k = 0; k < 26; ++k)
      if (static_cast<int>(random() % 26) < density) m |= 1u << k;
    sample.push_back(m);
  }
  int mismatches = 0;
  for (std::uint32_t m : sample) {
    // The counter grows only on a disagreement, because && stops early otherwise. The first ten
    // are printed and the rest only counted, so that a badly wrong table does not flood the
    // output.
    if (AcyclicConfigTable::bit(table, m) != acyclicByCounting(m) && ++mismatches <= 10)
      ADD_FAILURE() << "configuration " << m << ": table " << AcyclicConfigTable::bit(table, m);
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(AcyclicConfigTable, PlaneConfigurationsFollowThePlaneRule) {
  const unsigned char* table = loadedTable();
  for (int plane = 0; plane < 256; ++plane) {
    // Shifting by 9 puts the eight plane neighbours on the bits with dz = 0. Each of them shares
    // its plane part times the full interval along axis 2, and that factor does not change the
    // homology, so the plane rule must give the same answer.
    const std::uint32_t m = static_cast<std::uint32_t>(plane) << 9;
    EXPECT_EQ(AcyclicConfigTable::bit(table, m), acyclicInPlane(plane)) << "plane configuration " << plane;
  }
}

TEST(AcyclicConfigTable, PlaneTableIsTheMiddleLayer) {
  const unsigned char* table = loadedTable();
  // Checks the plane table both against the 3-D table and against the plane rule, so an error
  // common to the two tables would still show.
  for (std::uint32_t plane = 0; plane < AcyclicConfigTable2D::configCount; ++plane) {
    EXPECT_EQ(AcyclicConfigTable2D::bit(plane), AcyclicConfigTable::bit(table, plane << 9)) << "plane configuration " << plane;
    EXPECT_EQ(AcyclicConfigTable2D::bit(plane), acyclicInPlane(static_cast<int>(plane))) << "plane configuration " << plane;
  }
  // The window fold drops the centre as the 3-D fold drops the middle layer's centre.
  for (std::uint32_t window = 0; window < 512; ++window)
    EXPECT_EQ(AcyclicConfigTable2D::foldWindow(window) << 9, AcyclicConfigTable::foldWindow(window << 9)) << window;
}

TEST(AcyclicConfigTable, SecondLoadKeepsTheTable) {
  const unsigned char* first = loadedTable();
  // A copy, not a pointer, because a second load that wrote into the same array would otherwise be
  // compared with itself.
  const std::vector<unsigned char> before(first, first + 4096);
  loadAcyclicConfigs();
  EXPECT_EQ(acyclicConfigBytes(), first);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), acyclicConfigBytes()));
}

// Packs data as a valid bzip2 stream, so that the size checks of the unpacker can be reached
// without a decoding error coming first.
std::vector<unsigned char> compressed(const std::vector<unsigned char>& data) {
  // bzip2 guarantees success when the output has room for the input plus one percent plus 600
  // bytes. The call replaces length, at first the capacity, by the number of bytes written.
  unsigned int length = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
  std::vector<unsigned char> stream(length);
  // The C interface takes a non-const source pointer, hence the copy.
  std::vector<unsigned char> source = data;
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(stream.data()), &length,
                                     reinterpret_cast<char*>(source.data()), static_cast<unsigned int>(source.size()),
                                     9, 0, 0),
            BZ_OK);
  stream.resize(length);
  return stream;
}

TEST(AcyclicConfigTable, UnpackRejectsBadStreams) {
  const std::vector<unsigned char> builtIn(builtInAcyclicConfigsStream,
                                           builtInAcyclicConfigsStream + builtInAcyclicConfigsStreamLength);
  std::vector<unsigned char> corrupted = builtIn;
  corrupted[builtIn.size() / 2] ^= 0x55;
  const std::vector<unsigned char> truncated(builtIn.begin(), builtIn.end() - 100);
  const std::vector<unsigned char> notBzip2(64, 'x');
  struct Case {
    const char* what;
    std::vector<unsigned char> stream;
    const char* detail;
  };
  // The short table is a sound stream that yields too few bytes, so its message gives the two
  // sizes. The long one has a single byte too many for the output and is reported by bzip2 itself.
  const Case cases[] = {
      {"corrupted", corrupted, "bzip2 status"},
      {"truncated", truncated, "bzip2 status"},
      {"not a bzip2 stream", notBzip2, "bzip2 status"},
      {"short table", compressed(std::vector<unsigned char>(1000, 7)), "1000 of 8388608 bytes"},
      {"long table", compressed(std::vector<unsigned char>(AcyclicConfigTable::byteCount + 1, 7)), "bzip2 status"},
  };
  for (const Case& c : cases) {
    try {
      unpackAcyclicConfigs(c.stream.data(), static_cast<std::uint32_t>(c.stream.size()));
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const std::runtime_error& e) {
      const std::string text = e.what();
      // Searching backwards from position 0 can match only at the start, so this tests for a
      // prefix.
      EXPECT_EQ(text.rfind("Failed to unpack the acyclic-configuration table: ", 0), 0u) << c.what << ": " << text;
      EXPECT_NE(text.find(c.detail), std::string::npos) << c.what << ": " << text;
    }
  }
  // The untouched stream must still unpack after the failures above.
  EXPECT_NE(unpackAcyclicConfigs(builtIn.data(), static_cast<std::uint32_t>(builtIn.size())), nullptr);
}

#if !VORREL_SANITIZED
// Limits the address space to room for the table but not for the decompressor's blocks,
// then unpacks: exits with 0 when that fails as an allocation.
[[noreturn]] void unpackShortOfMemory() {
  long pages = 0;
  // The first field of statm is the size of the address space in pages, the quantity that
  // RLIMIT_AS limits. If reading fails, pages stays 0 and the process exits with 3.
  std::ifstream("/proc/self/statm") >> pages;
  rlimit limit{};
  // Room beyond the present size is 8388608 bytes for the table plus 1048576 spare.
  limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                   AcyclicConfigTable::byteCount + (rlim_t{1} << 20);
  limit.rlim_max = RLIM_INFINITY;
  if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::exit(3);
  try {
    unpackAcyclicConfigs(builtInAcyclicConfigsStream, builtInAcyclicConfigsStreamLength);
  } catch (const std::bad_alloc&) {
    std::exit(0);
  } catch (...) {
    std::exit(2);
  }
  // Reached when unpacking succeeds in spite of the limit. Status 2 means an exception of another
  // type.
  std::exit(1);
}
#endif

// In a fresh process, whose heap holds little beyond the limit.
TEST(AcyclicConfigTable, UnpackShortOfMemoryFailsAsAnAllocation) {
#if VORREL_SANITIZED
  GTEST_SKIP() << "address space cannot be limited under a sanitizer";
#else
  // The threadsafe style runs the test program anew for the child, which therefore does not
  // inherit a heap grown by earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(unpackShortOfMemory(), ::testing::ExitedWithCode(0), "");
#endif
}

// Runs in a fresh directory and returns to the previous one at the end.
class AcyclicConfigFileLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
    // array.
    char pattern[] = "/tmp/acyclic_configs_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    // With a null buffer getcwd allocates the string itself, so it is freed once copied.
    char* previous = getcwd(nullptr, 0);
    previous_ = previous;
    free(previous);
    ASSERT_EQ(chdir(directory_.c_str()), 0);
  }
  void TearDown() override {
    // The file goes first because rmdir removes only an empty directory. The result of remove is
    // ignored, as some tests write no file.
    std::remove((directory_ + "/" + AcyclicConfigTable::fileName).c_str());
    EXPECT_EQ(chdir(previous_.c_str()), 0);
    rmdir(directory_.c_str());
  }
  // Writes into the current directory, which SetUp has changed. The temporary stream is closed at
  // the end of the statement, so the file is complete before a loader opens it.
  static void writeTableFile(const std::vector<unsigned char>& bytes) {
    std::ofstream(AcyclicConfigTable::fileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The filler 0xAB behind the marker lets a test tell which bytes were left alone.
  static std::vector<unsigned char> markedTable() {
    std::vector<unsigned char> table(AcyclicConfigTable::byteCount, 0xAB);
    std::copy(std::begin(AcyclicConfigTable::marker), std::end(AcyclicConfigTable::marker), table.begin());
    return table;
  }

 private:
  std::string directory_, previous_;
};

TEST_F(AcyclicConfigFileLoader, FileLoaderLeavesTheBuiltInTable) {
  const unsigned char* table = loadedTable();
  // A file of zeros would be noticed if it were taken, since the first byte of the built-in table
  // is not zero.
  writeTableFile(std::vector<unsigned char>(AcyclicConfigTable::byteCount, 0));
  const std::vector<unsigned char> before(table, table + 64);
  loadAcyclicConfigsFile();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), acyclicConfigBytes()));
  EXPECT_EQ(acyclicConfigBytes()[0], 0xDE);
}

// Run in a fresh process, where nothing has unpacked the table yet.
TEST_F(AcyclicConfigFileLoader, FileLoaderCalledFirstUnpacksTheTable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        loadAcyclicConfigsFile();
        const unsigned char* table = acyclicConfigBytes();
        std::exit(table != nullptr && table[0] == 0xDE ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

// A file shorter than the table replaces just its own length: the first 100 bytes, marker
// included, become 0x11, and the remaining 8388508 keep the filler.
TEST_F(AcyclicConfigFileLoader, MarkedTableTakesTheFileBytesItHolds) {
  std::vector<unsigned char> table = markedTable();
  writeTableFile(std::vector<unsigned char>(100, 0x11));
  replaceMarkedAcyclicConfigs(table.data(), AcyclicConfigTable::fileName);
  EXPECT_EQ(std::count(table.begin(), table.begin() + 100, 0x11), 100);
  EXPECT_EQ(std::count(table.begin() + 100, table.end(), 0xAB), static_cast<long>(table.size() - 100));
}

// With no file to replace the marked table, the process must exit with status 1, so the call runs
// in a child process.
TEST_F(AcyclicConfigFileLoader, MarkedTableWithoutFileEndsTheProcess) {
  std::vector<unsigned char> table = markedTable();
  EXPECT_EXIT(replaceMarkedAcyclicConfigs(table.data(), AcyclicConfigTable::fileName), ::testing::ExitedWithCode(1),
              "");
}

}  // namespace
