// The inclusion task: homology of every level and the inclusion matrices between them.

#include <fstream>
#include <utility>

#include "algebra/matrix_text.h"
#include "homology/cub_cell_set.h"
#include "persistence/level_filtration.h"
#include "persistence/result_files.h"
#include "persistence/sub_box.h"
#include "run/stopwatch.h"
#include "run/tee_stream.h"

namespace {

template <int dim>
CRef<CubCellSetHomology<dim>> homologyOf(const CubBitSet<dim>& set) {
  CRef<CubCellSet<dim>> cells(new CubCellSet<dim>(set));
  return CRef<CubCellSetHomology<dim>>(new CubCellSetHomology<dim>(cells, true));
}

template <int dim>
void shaveReporting(CubBitSet<dim>& set, const CubBitSet<dim>& keep) {
  set.shave(keep);
  fcout << "Shaving reduced the set to " << set.cardinality() << " cubes" << std::endl;
}

}  // namespace

template <int dim>
void LevelFiltration<dim>::registerSet(const Set& set) {
  m_registeredSet = CRef<Set>(new Set(set, false));
  fcout << "Registered " << set.cardinality() << " cardinality\n";
}

template <int dim>
void LevelFiltration<dim>::computeInclusions(int bot, int top, bool shave, bool storeMatrices) {
  requireValidSubBox();
  m_inclusionMatrices = CRef<MatrixStore>(new MatrixStore(dim));
  MatrixStore& store = m_inclusionMatrices();
  Stopwatch total;

  CRef<Set> previousSet = sublevelSet(bot);
  const std::string matricesName = resultFileName("imatrices.txt");
  const std::string bettiName = resultFileName("betti.txt");
  std::ofstream matricesFile;
  if (storeMatrices) matricesFile = openForWriting(matricesName);
  std::ofstream bettiFile = openForWriting(bettiName);
  ensureBettiRows(top > bot ? top - bot + 1 : 1);

  // The bottom level is level m_topLevel - 1 in every two-level file: register it here,
  // since the loop below only meets the levels above the bottom.
  if (bot == m_topLevel - 1) registerSet(previousSet());
  if (shave) shaveReporting(previousSet(), Set(previousSet(), true));
  CRef<Homology> previousHomology = homologyOf(previousSet());
  for (int k = 0; k < dim; ++k) {
    const int betti = previousHomology().bettiNumber(k);
    m_bettiNumbers[0][static_cast<std::size_t>(k)] = betti;
    fcout << "  Betti[" << k << "] is " << betti << std::endl;
    bettiFile << betti << " ";
  }
  bettiFile << std::endl;

  for (int j = bot; j < top; ++j) {
    Stopwatch step;
    fcout << " === " << j << " -> " << j + 1 << " === \n";
    CRef<Set> currentSet = sublevelSet(j + 1);
    if (m_topLevel - 2 == j) registerSet(currentSet());
    if (shave) shaveReporting(currentSet(), previousSet());

    CRef<CubCellSet<dim>> cells(new CubCellSet<dim>(currentSet()));
    Stopwatch filter;
    CRef<Homology> homology(new Homology(cells, true));
    fcout << "Construction of the filter took " << filter << std::endl;
    if (m_topLevel - 1 == j) m_finalHomology = previousHomology;

    Stopwatch matricesTime;
    CRef<std::vector<InclusionMatrix>> matrices = CrbIncHom(previousHomology(), homology());
    fcout << "Construction of matrices took " << matricesTime << std::endl;

    std::vector<int>& bettiRow = m_bettiNumbers[static_cast<std::size_t>(j - bot + 1)];
    for (int k = 0; k < dim; ++k) {
      InclusionMatrix& matrix = matrices()[static_cast<std::size_t>(k)];
      const int betti = homology().bettiNumber(k);
      bettiRow[static_cast<std::size_t>(k)] = betti;
      fcout << "  Betti[" << k << "] is " << betti << std::endl;
      if (storeMatrices) matricesFile << matrix << std::endl;
      bettiFile << betti << " ";
      // The step's result is dropped below, so its matrix moves into the store.
      store[static_cast<std::size_t>(k)].push_back(std::move(matrix));
    }
    bettiFile << std::endl;
    fcout << " Computation completed in " << step << std::endl;

    previousHomology = homology;
    previousSet = currentSet;
  }
  fcout << " Total computation time of homology inclusion matrices is " << total << std::endl;
  closeWritten(bettiFile, bettiName);
  if (storeMatrices) closeWritten(matricesFile, matricesName);
}

template void LevelFiltration<2>::registerSet(const Set&);
template void LevelFiltration<3>::registerSet(const Set&);
template void LevelFiltration<2>::computeInclusions(int, int, bool, bool);
template void LevelFiltration<3>::computeInclusions(int, int, bool, bool);
