// The inclusion task: homology of every level and the inclusion matrices between them.

#include <cstdint>

#include "persistence/inclusion_steps.h"
#include "persistence/level_filtration.h"
#include "persistence/level_pipeline.h"
#include "persistence/level_working_set.h"
#include "persistence/sub_box.h"
#include "run/address_space.h"
#include "run/memory_budget.h"
#include "run/platform.h"
#include "run/resident_ceiling.h"
#include "run/stopwatch.h"
#include "run/tee_stream.h"

template <int dim>
void LevelFiltration<dim>::registerSet(const Set& set) {
  m_registeredSet = CRef<Set>(new Set(set, false));
  fcout << "Registered " << set.cardinality() << " cardinality\n";
}

template <int dim>
void LevelFiltration<dim>::computeInclusions(int bot, int top, bool shave, bool storeMatrices) {
  requireValidSubBox();
  // Under a limit of the address space, the freed blocks that a worker's heap keeps are
  // address space that no other thread's heap can take.
  if (addressSpaceLimit() == 0) keepFreedHeapMemory();
  m_inclusionMatrices = CRef<MatrixStore>(new MatrixStore(dim));
  Stopwatch total;
  InclusionSteps<dim> steps(*this, bot, top, shave, storeMatrices);
  std::uint64_t budget = LevelPipeline<InclusionSteps<dim>>::unlimitedMemory;
  std::uint64_t ceiling = ResidentCeiling::noCeiling;
  if (m_threads > 1) {
    const std::uint64_t scratch = loopScratchBytes(dim, m_threads);
    budget = memoryBudget();
    budget = budget > scratch ? budget - scratch : 0;
    // The budget admits levels by estimates, and the levels in flight may outgrow them: a
    // block of a worker that would take the process beyond the memory there is fails
    // instead of having the system end the run, and its phase runs again alone (on this
    // thread, which the ceiling leaves, as with one thread).
    ceiling = residentCeiling();
  }
  {
    const ResidentCeiling bound(ceiling);
    LevelPipeline<InclusionSteps<dim>>(steps, steps.levels(), m_threads, budget).run();
  }
  fcout << " Total computation time of homology inclusion matrices is " << total << std::endl;
  steps.closeResultFiles();
}

template void LevelFiltration<2>::registerSet(const Set&);
template void LevelFiltration<3>::registerSet(const Set&);
template void LevelFiltration<2>::computeInclusions(int, int, bool, bool);
template void LevelFiltration<3>::computeInclusions(int, int, bool, bool);
