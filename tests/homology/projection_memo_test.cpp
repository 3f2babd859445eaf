#include "homology/projection_memo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "homology/packed_cell.h"
#include "tests/run/serial_and_parallel.h"

namespace {

using projection_memo_detail::DenseSum;
using Terms = std::vector<std::pair<std::uint32_t, int>>;

// A sum drained in order gives its non-zero values by ascending index, short sums and long
// ones (sorted apart) alike, with terms that cancel left out, and starts the next sum empty.
// The terms come scaled by 1, -1 and other factors (each added by a loop of its own).
TEST(DenseSum, DrainsNonZeroValuesInIndexOrder) {
  using Term = projection_memo_detail::Term<int>;
  struct Case {
    std::size_t range;
    int adds;
  };
  const Case cases[] = {{8, 5}, {40, 31}, {40, 200}, {1000, 300}, {70000, 5000}, {1u << 20, 20000}};
  const int factors[] = {1, -1, 3, -2};
  std::mt19937 random(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    DenseSum<int> sum(c.range);
    for (int round = 0; round < 2; ++round) {
      std::map<std::uint32_t, int> expected;
      for (int k = 0; k < c.adds; ++k) {
        // Terms of 1 to 3 indices (repeated now and then) times a factor; half of them come
        // back negated: those sum to 0 where nothing else was added.
        std::vector<Term> terms(1 + random() % 3);
        for (Term& term : terms) term = Term{static_cast<std::uint32_t>(random() % c.range), static_cast<int>(random() % 5) - 2};
        const int factor = factors[random() % 4];
        sum.addScaled(terms.data(), terms.size(), factor);
        for (const Term& term : terms) expected[term.index] += factor * term.value;
        if (k % 2 == 0) {
          sum.addScaled(terms.data(), terms.size(), -factor);
          for (const Term& term : terms) expected[term.index] -= factor * term.value;
        }
      }
      Terms want;
      for (const auto& entry : expected)
        if (entry.second != 0) want.push_back(entry);
      Terms got;
      std::size_t reserved = 0;
      sum.drainInOrder([&](std::size_t n) { reserved = n; },
                       [&](std::uint32_t index, int value) { got.emplace_back(index, value); });
      EXPECT_EQ(got, want) << "round " << round;
      EXPECT_EQ(reserved, want.size()) << "round " << round;
    }
  }
}

using Cell = PackedCell<2>;
using Scalar = Coefficients::Scalar;
using ProjectedChain = Chain<Cell, Scalar>;
using Memo = ProjectionMemo<Cell, Scalar>;

// A log of records of dimension 1 in interleaved strands: the boundaryA of record r holds
// its face, the face of record r + strands (the next of its strand, if any), two cells
// that stay and, now and then, a cell removed as a (by the records of dimension 0 at the
// end) or the face of a record of another strand. One strand is a single deep path of
// thin heights, each face waiting for the one before; many strands make wide heights.
// Cross links are rare: the coefficients grow with the paths between two cells.
struct StrandLog {
  static constexpr std::uint32_t kStays = 1u << 24;
  static constexpr std::uint32_t kZeros = 2u << 24;
  AlgebraicLog<Cell> log;
  std::map<std::uint32_t, int> recordOf;  // by code
  std::vector<Cell> cells;  // the faces, the cells that stay and those removed as a

  StrandLog(int faces, int strands, std::mt19937& random) {
    const int stays = 40;
    const int zeros = 10;
    std::uniform_int_distribution<int> sign(0, 1);
    auto coefficient = [&] { return Scalar(sign(random) == 0 ? 1 : -1); };
    for (int r = 0; r < faces; ++r) {
      Chain<Cell> boundary;
      boundary.add(face(r), Scalar(1));
      if (r + strands < faces) boundary.add(face(r + strands), coefficient());
      for (int k = 0; k < 2; ++k) boundary.add(Cell(kStays + random() % stays), coefficient());
      if (r % 13 == 0) boundary.add(Cell(kZeros + random() % zeros), coefficient());
      if (r % 401 == 0 && r + strands + 1 < faces) boundary.add(face(r + strands + 1), coefficient());
      log.append(1, Cell((3u << 24) + r), face(r), boundary, Chain<Cell>());
      recordOf[face(r).code] = r;
    }
    for (int z = 0; z < zeros; ++z) {
      recordOf[kZeros + z] = static_cast<int>(log.size());
      log.append(0, Cell(kZeros + z), Cell((4u << 24) + z), Chain<Cell>(), Chain<Cell>());
    }
    for (int r = 0; r < faces; ++r) cells.push_back(face(r));
    for (int s = 0; s < stays; ++s) cells.push_back(Cell(kStays + s));
    for (int z = 0; z < zeros; ++z) cells.push_back(Cell(kZeros + z));
  }
  static Cell face(int r) { return Cell(1 + r); }
  int record(Cell cell) const {
    const auto it = recordOf.find(cell.code);
    return it == recordOf.end() ? -1 : it->second;
  }

  // The projections by replaying the definition: a face is minus the rest of its
  // boundaryA, from the last record down.
  std::map<std::uint32_t, ProjectedChain> replayed() const {
    std::map<std::uint32_t, ProjectedChain> projection;
    for (const Cell& cell : cells) {
      const int r = record(cell);
      if (r < 0) projection[cell.code] = ProjectedChain(cell);
      if (r >= 0 && log[static_cast<std::size_t>(r)].dim == 0) projection[cell.code] = ProjectedChain();
    }
    for (std::size_t r = log.size(); r-- > 0;) {
      if (log[r].dim != 1) continue;
      ProjectedChain sum;
      for (const auto& entry : log[r].boundaryA)
        if (!(entry.first == log[r].b)) sum.addMultiple(projection.at(entry.first.code), -entry.second);
      projection[log[r].b.code] = sum;
    }
    return projection;
  }
};

// Chains of a few cells of every kind, with one empty one.
std::vector<ProjectedChain> chainsOn(const StrandLog& strands, int count, std::mt19937& random) {
  std::vector<ProjectedChain> chains(static_cast<std::size_t>(count));
  for (int c = 1; c < count; ++c)
    for (int t = 0; t < 1 + c % 5; ++t)
      chains[static_cast<std::size_t>(c)].add(strands.cells[random() % strands.cells.size()],
                                               Scalar(c % 3 == 0 ? -1 : 1));
  return chains;
}

// Projects the chains listed, as given to take, each taken once.
std::vector<ProjectedChain> projected(const StrandLog& strands, std::vector<ProjectedChain> chains,
                                      const std::vector<std::size_t>& which) {
  std::vector<ProjectedChain> result(chains.size());
  std::vector<std::atomic<int>> taken(chains.size());
  Memo::project(strands.log, 0, [&](Cell cell) { return strands.record(cell); }, chains,
                                        which, [&](std::size_t c, ProjectedChain& projection) {
                                          result[c] = std::move(projection);
                                          ++taken[c];
                                        });
  std::vector<int> listed(chains.size(), 0);
  for (const std::size_t c : which) listed[c] = 1;
  for (std::size_t c = 0; c < chains.size(); ++c) EXPECT_EQ(taken[c], listed[c]) << "chain " << c;
  return result;
}

// Deep thin heights, wide ones and both: the projections on one thread and on several
// equal those of the replay, each chain taken once. The largest log's faces depend on more
// cells than a chunk of the memo's dependencies holds, so some faces' lists cross chunks.
TEST(ProjectionMemo, ChainsProjectAsTheLogIsReplayed) {
  struct Case {
    int faces;
    int strands;
  };
  const Case cases[] = {{1, 1}, {3000, 1}, {3000, 7}, {3000, 300}, {400000, 300}};
  std::mt19937 random(17);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.faces << " faces in " << c.strands << " strands");
    const StrandLog strands(c.faces, c.strands, random);
    const std::vector<ProjectedChain> chains = chainsOn(strands, 400, random);
    std::vector<std::size_t> which;
    for (std::size_t k = 1; k < chains.size(); ++k) which.push_back(k);
    const auto projection = strands.replayed();
    std::vector<ProjectedChain> want(chains.size());
    for (const std::size_t k : which)
      for (const auto& entry : chains[k]) want[k].addMultiple(projection.at(entry.first.code), entry.second);
    const auto [serial, parallel] = serialAndParallel([&] { return projected(strands, chains, which); });
    for (const std::size_t k : which) {
      EXPECT_EQ(serial[k], want[k]) << "chain " << k << " " << chains[k];
      EXPECT_EQ(parallel[k], want[k]) << "chain " << k << " " << chains[k];
    }
  }
}

// A chain whose take throws stops the workers, and the failure comes out of project; the
// projections of the faces computed meanwhile are freed (the sanitizer build finds any
// left).
TEST(ProjectionMemo, ThrowsTheFailureOfATake) {
  std::mt19937 random(23);
  const StrandLog strands(3000, 1, random);
  for (const bool serial : {true, false}) {
    SCOPED_TRACE(serial ? "one thread" : "default threads");
    auto run = [&] {
      std::vector<ProjectedChain> chains(3);
      chains[0].add(Cell(StrandLog::kStays), Scalar(1));  // summed first
      chains[1].add(StrandLog::face(0), Scalar(1));  // summed last
      chains[2].add(StrandLog::face(2999), Scalar(1));
      const std::vector<std::size_t> which{0, 1, 2};
      const auto recordOf = [&](Cell cell) { return strands.record(cell); };
      const auto take = [](std::size_t c, ProjectedChain&) {
        if (c == 0) throw std::runtime_error("take");
      };
      EXPECT_THROW(Memo::project(strands.log, 0, recordOf, chains, which, take),
                   std::runtime_error);
    };
    if (serial) {
      const oneapi::tbb::global_control oneThread(oneapi::tbb::global_control::max_allowed_parallelism, 1);
      run();
    } else {
      run();
    }
  }
}

}  // namespace
