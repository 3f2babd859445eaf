// The matching task: both final homologies mapped into the homology of the registered set.

#include <cstdint>
#include <fstream>
#include <string>

#include "homology/cub_cell_set.h"
#include "persistence/level_filtration.h"
#include "persistence/result_files.h"

// Maps this filtration's final homology (left) and the other one (right) into one shared homology
// object, then writes the two matrices of grades 0 to dim - 1 in turn.
template <int dim>
void LevelFiltration<dim>::computeMatching(CRef<Homology> otherFinalHomology) {
  const std::string name = resultFileName("matchingMatrices.txt");
  // Opened before any homology is computed, so a refused or unwritable name throws before that
  // work.
  std::ofstream out = openForWriting(name);
  CRef<CubCellSet<dim>> cells(new CubCellSet<dim>(m_registeredSet()));
  CRef<Homology> common(new Homology(cells, true, fillsSubBox(m_registeredSet())));
  CRef<std::vector<InclusionMatrix>> left = CrbIncHom(m_finalHomology(), common());
  CRef<std::vector<InclusionMatrix>> right = CrbIncHom(otherFinalHomology(), common());
  // Each grade's two matrices follow a header line each.
  const std::uint64_t headers = dim * (sizeof "Dimension 0 left \n" - 1 + sizeof "Dimension 0 right \n" - 1);
  // For dim 3 the headers take 3 * (18 + 19) = 111 bytes; a single entry 5 adds 6, as "{{5}}" and
  // its line end.
  requireRoomFor(out, name, headers + matricesTextBytes(left(), dim) + matricesTextBytes(right(), dim), "");
  for (int k = 0; k < dim; ++k) {
    out << "Dimension " << k << " left " << std::endl;
    out << left()[static_cast<std::size_t>(k)] << std::endl;
    out << "Dimension " << k << " right " << std::endl;
    out << right()[static_cast<std::size_t>(k)] << std::endl;
  }
  // The loop checks no write: a failure there stays set in the stream and throws here.
  closeWritten(out, name);
}

template void LevelFiltration<2>::computeMatching(CRef<Homology>);
template void LevelFiltration<3>::computeMatching(CRef<Homology>);
