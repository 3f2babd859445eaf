#include "homology/cub_cell_set.h"

#include <cstddef>
#include <cstdint>

namespace {

using Word = BitmapT::Word;

template <int dim>
struct Sizes {
  int axis[dim];
};

// Cell box of the closure of a cube set: 2 * size + 1 cells per axis.
template <int dim>
Sizes<dim> closureSizes(const EuclBitSetT<BitmapT, dim>& cubes) {
  Sizes<dim> s;
  for (int i = 0; i < dim; ++i) s.axis[i] = 2 * cubes.getActualWidth(i) + 1;
  return s;
}

}  // namespace

template <int dim>
CubCellSet<dim>::CubCellSet(const Base& cubes) : Base(closureSizes(cubes).axis, true) {
  // Cube (x0, ...) sets cells (2x0 + d0, ...) with every d in {0, 1, 2}: per row of cells
  // along axis 0 the three bits from 2x0, one mask per row.
  constexpr int rows = dim == 2 ? 3 : 9;
  std::int64_t rowOffset[rows];
  for (int r = 0; r < rows; ++r) {
    std::int64_t offset = 0;
    int rest = r;
    for (int i = 1; i < dim; ++i) {
      offset += bitStep(i) * (rest % 3);
      rest /= 3;
    }
    rowOffset[r] = offset;
  }
  Word* cellWords = this->words();
  const Word* words = cubes.words();
  const std::int64_t n = cubes.getLength();
  int cube[dim];
  for (std::int64_t w = 0; w < n; ++w) {
    Word word = words[w];
    if (word == 0) continue;
    std::int64_t rest = w;
    for (int i = dim - 1; i >= 1; --i) {
      const std::int64_t strideI = cubes.getStride()[i];
      cube[i] = static_cast<int>(rest / strideI);
      rest %= strideI;
    }
    while (word != 0) {
      const int b = BitmapT::lowestSetBit(word);
      word &= word - 1;
      cube[0] = static_cast<int>(rest * 32 + b);
      int corner[dim];
      for (int i = 0; i < dim; ++i) corner[i] = 2 * cube[i];
      const std::int64_t base = bitIndex(corner);
      for (const std::int64_t offset : rowOffset) {
        const std::int64_t bit = base + offset;
        const int shift = static_cast<int>(bit & 31);
        Word* target = cellWords + (bit >> 5);
        target[0] |= Word{7} << shift;
        // The bits that pass the end of the word (bit 2x0 + 2 never passes a row's end).
        if (shift > 29) target[1] |= Word{7} >> (32 - shift);
      }
    }
  }
}

template <int dim>
CubCellSet<dim>::CubCellSet(const Base& cells, bool clear) : Base(cells, clear) {}

template <int dim>
CubCellSet<dim>::CubCellSet(const int* sizes) : Base(sizes, true) {}

// Row by row: a row of cells along axis 0 moves to the row two further on every other
// axis, its words shifted up by two bits.
template <int dim>
void CubCellSet<dim>::addEmptyCollar() {
  int sizes[dim];
  for (int i = 0; i < dim; ++i) sizes[i] = axisSize(i) + 4;
  CubCellSet grown(sizes);
  const std::int64_t rowWords = this->stride[1];
  const std::int64_t rows = rowWords == 0 ? 0 : this->getLength() / rowWords;
  const Word* from = this->words();
  Word* grownWords = grown.words();
  int row[dim] = {};  // coordinates of the row on the axes above 0
  for (std::int64_t r = 0; r < rows; ++r, from += rowWords) {
    std::int64_t start = 0;
    for (int i = 1; i < dim; ++i) start += grown.stride[i] * (row[i] + 2);
    Word* to = grownWords + start;
    for (std::int64_t j = 0; j < rowWords; ++j) {
      const Word w = from[j];
      if (w == 0) continue;
      to[j] |= w << 2;
      // Bits past the row's last cell are clear, so a carry stays in the grown row.
      if (const Word carry = w >> 30) to[j + 1] |= carry;
    }
    for (int i = 1; i < dim && ++row[i] == this->paddedBitWidth[i]; ++i) row[i] = 0;
  }
  Base::swap(grown);
}

template <int dim>
int CubCellSet<dim>::axisSize(int axis) const {
  return this->getActualWidth(axis);
}

template <int dim>
std::int64_t CubCellSet<dim>::bitIndex(const int* coords) const {
  std::int64_t bit = coords[0];
  for (int i = 1; i < dim; ++i) bit += bitStep(i) * coords[i];
  return bit;
}

template <int dim>
std::int64_t CubCellSet<dim>::bitIndex(Cell cell) const {
  int coords[dim];
  cell.toCoordinates(coords);
  return bitIndex(coords);
}

template <int dim>
typename CubCellSet<dim>::Position CubCellSet<dim>::positionOfBit(std::int64_t bit) const {
  Position p;
  p.bit = bit;
  std::int64_t word = bit >> 5;
  for (int i = dim - 1; i >= 1; --i) {
    p.coord[i] = static_cast<int>(word / this->stride[i]);
    word %= this->stride[i];
  }
  p.coord[0] = static_cast<int>(word * 32 + (bit & 31));
  return p;
}

template <int dim>
typename CubCellSet<dim>::Position CubCellSet<dim>::positionOf(Cell cell) const {
  Position p;
  cell.toCoordinates(p.coord);
  p.bit = bitIndex(p.coord);
  return p;
}

template <int dim>
void CubCellSet<dim>::pushCofaces(const Position& cell, std::vector<Position>& cofaces) const {
  for (int i = 0; i < dim; ++i) {
    if (cell.coord[i] & 1) continue;
    const std::int64_t step = bitStep(i);
    if (cell.coord[i] - 1 >= 0 && containsBit(cell.bit - step)) {
      cofaces.push_back(cell);
      cofaces.back().bit -= step;
      --cofaces.back().coord[i];
    }
    if (cell.coord[i] + 1 < this->paddedBitWidth[i] && containsBit(cell.bit + step)) {
      cofaces.push_back(cell);
      cofaces.back().bit += step;
      ++cofaces.back().coord[i];
    }
  }
}

namespace {

template <int dim>
int cellDimension(const CellPosition<dim>& p) {
  int n = 0;
  for (int i = 0; i < dim; ++i) n += p.coord[i] & 1;
  return n;
}

}  // namespace

// One visited map serves every start vertex. A cell that is gone is never queued again
// (only the start vertex comes back, at the end of its part), so after a part only the
// visited cells still present need clearing: they are among those the part kept when it
// reached them. The walk works on a copy of the words that holds each word of
// cells with its word of visited marks (one cache line for both) and writes the cells
// back at the end. The queue is a vector walked by an index whose walked front is dropped
// once it is as long as the rest: it holds about the walk's frontier, not every cell.
template <int dim>
int CubCellSet<dim>::coReduceCompactSet() {
  using Pair64 = std::uint64_t;  // cells in the low half, visited marks in the high half
  constexpr std::size_t minDroppedFront = 4096;  // queue entries
  auto appendRecord = [this](const Position& a, const Position& b) {
    if constexpr (Coefficients::z2Log) {
      m_reductionPairs.push_back({static_cast<std::uint32_t>(a.bit), static_cast<std::uint32_t>(cellDimension(a)),
                                  static_cast<std::uint32_t>(b.bit), static_cast<std::uint32_t>(cellDimension(b))});
    } else {
      m_reductionPairs.push_back({cellAt(a), cellAt(b)});
    }
  };

  int starts = 0;
  const std::int64_t length = this->getLength();
  if (length == 0) return 0;
  Word* words = this->words();
  std::vector<Pair64> pairWords(words, words + length);
  Pair64* pairs = pairWords.data();
  auto bitOf = [](std::int64_t bit) { return Pair64{1} << (bit & 31); };
  auto present = [pairs, bitOf](std::int64_t bit) { return (pairs[bit >> 5] & bitOf(bit)) != 0; };
  auto isVisited = [pairs, bitOf](std::int64_t bit) { return (pairs[bit >> 5] & (bitOf(bit) << 32)) != 0; };
  auto setVisited = [pairs, bitOf](std::int64_t bit) { pairs[bit >> 5] |= bitOf(bit) << 32; };
  auto clearVisited = [pairs, bitOf](std::int64_t bit) { pairs[bit >> 5] &= ~(bitOf(bit) << 32); };
  auto remove = [pairs, bitOf](std::int64_t bit) { pairs[bit >> 5] &= ~bitOf(bit); };

  // A pair record removes two cells.
  const std::size_t cells = static_cast<std::size_t>(this->cardinality());
  std::vector<Position> queue;
  static_assert(maxCellBitIndex<dim>() <= UINT32_MAX, "kept cells are listed by 32-bit bit index");
  std::vector<std::uint32_t> keptBits;
  m_reductionPairs.reserve(m_reductionPairs.size() + cells / 2 + 1);

  std::int64_t steps[dim];
  for (int i = 0; i < dim; ++i) steps[i] = bitStep(i);
  auto enqueue = [&](const Position& p, int axis, int delta) {
    const std::int64_t bit = p.bit + delta * steps[axis];
    if (!present(bit) || isVisited(bit)) return;
    setVisited(bit);
    queue.push_back(p);
    queue.back().bit = bit;
    queue.back().coord[axis] += delta;
  };
  std::int64_t w = 0;
  Word pending = words[0];
  Position wordStart = positionOfBit(0);  // the cell of bit 0 of word w
  while (true) {
    if (pending == 0) {
      do {
        if (++w == length) {
          for (std::int64_t k = 0; k < length; ++k) words[k] = static_cast<Word>(pairs[k]);
          return starts;
        }
        pending = static_cast<Word>(pairs[w]);
      } while (pending == 0);
      wordStart = positionOfBit(w * 32);
    }
    const int b = BitmapT::lowestSetBit(pending);
    Position v = wordStart;
    v.bit += b;
    v.coord[0] += b;
    if (isVertex(v)) {
      ++starts;
      remove(v.bit);
      appendRecord(v, v);
      queue.clear();
      keptBits.clear();
      queue.push_back(v);
      setVisited(v.bit);
      bool startCell = true;
      for (std::size_t head = 0; head < queue.size(); ++head) {
        if (head >= minDroppedFront && 2 * head >= queue.size()) {
          queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(head));
          head = 0;
        }
        const Position c = queue[head];
        if (!startCell && !present(c.bit)) continue;
        startCell = false;
        Position f;
        const bool collapsed = uniqueFaceIn(c, f, steps, present);
        if (collapsed) {
          remove(c.bit);
          remove(f.bit);
          appendRecord(c, f);
        } else {
          keptBits.push_back(static_cast<std::uint32_t>(c.bit));
        }
        // Read in place: a copy of the face, written field by field, would stall.
        const Position& p = collapsed ? f : c;
        // The present cofaces of p in pushCofaces' order, queued unless visited.
        for (int i = 0; i < dim; ++i) {
          if (p.coord[i] & 1) continue;
          if (p.coord[i] >= 1) enqueue(p, i, -1);
          if (p.coord[i] + 1 < this->paddedBitWidth[i]) enqueue(p, i, 1);
        }
      }
      for (const std::uint32_t bit : keptBits) clearVisited(bit);
      pairs[v.bit >> 5] |= bitOf(v.bit);
    }
    // Move on from v to the next cell present now.
    pending = static_cast<Word>(pairs[w]) & ~((Word{2} << b) - 1u);
  }
}

template class CubCellSet<2>;
template class CubCellSet<3>;
