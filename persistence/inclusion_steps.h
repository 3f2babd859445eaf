#ifndef VORREL_PERSISTENCE_INCLUSION_STEPS_H
#define VORREL_PERSISTENCE_INCLUSION_STEPS_H

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "algebra/coefficient_arithmetic.h"
#include "algebra/matrix_text.h"
#include "homology/cub_cell_set.h"
#include "persistence/level_filtration.h"
#include "persistence/level_working_set.h"
#include "persistence/result_files.h"
#include "run/message_builder.h"
#include "run/parallel.h"
#include "run/stopwatch.h"
#include "run/tee_stream.h"

// The steps of the inclusion task, level bot + s being step s: the sublevel set is made
// and shaved in level order (a shave keeps the previous shaved set), its homology is
// computed beside other levels, and the results are written in level order.
//
// The matrices from the level below read the generators that the level below restored and
// what the level's own reduction holds, not its restored generators: they are made, without
// output, as soon as the level below has restored and the level is reduced: at the end of
// the restore below, or beside the level's own restore when the level was reduced last
// (with one thread, just before it). The link only writes their line, unless that failed
// (then it makes them as one thread does). A level's reduction and the generators below
// thus wait neither for the end of the level's own restoring nor for the link.
template <int dim>
class InclusionSteps {
 public:
  using Engine = LevelFiltration<dim>;
  using Set = typename Engine::Set;
  using Homology = typename Engine::Homology;

  InclusionSteps(Engine& engine, int bot, int top, bool shave, bool storeMatrices)
      : m_engine(engine), m_bot(bot), m_shave(shave), m_storeMatrices(storeMatrices),
        m_levels(top > bot ? top - bot + 1 : 1), m_slots(static_cast<std::size_t>(m_levels)) {}

  int levels() const { return m_levels; }
  int level(int s) const { return m_bot + s; }

  void prepare(int s) {
    const int level = m_bot + s;
    if (s > 0) fcout << " === " << level - 1 << " -> " << level << " === \n";
    CRef<Set> set = m_engine.sublevelSet(level);
    if (s == 0) openResultFiles();
    if (level == m_engine.m_topLevel - 1) m_engine.registerSet(set());
    const bool wholeBox = m_engine.fillsSubBox(set());
    if (m_shave) {
      if (s == 0)
        set().shave(Set(set(), true));
      else
        set().shave(m_previousSet());
      fcout << "Shaving reduced the set to " << set().cardinality() << " cubes" << std::endl;
    }
    Slot& slot = slotOf(s);
    slot.wholeBox = wholeBox;
    if (s + 1 < m_levels) {
      // The next shave keeps this set; the copy goes to the step's own work.
      slot.set = CRef<Set>(new Set(set(), false));
      m_previousSet = set;
    } else {
      slot.set = set;
      m_previousSet = CRef<Set>();
    }
  }

  // Estimated bytes of compute(s) and link(s), from the shaved set.
  std::uint64_t workingSet(int s) {
    const Set& set = slotOf(s).set();
    return levelWorkingSetBytes(dim, static_cast<std::uint64_t>(set.cardinality()), set.sizeInBits());
  }

  // After link(s): the bytes of its matrices from the level below, which the store keeps.
  std::uint64_t keptBytes(int s) {
    std::uint64_t bytes = 0;
    for (const PackedInclusionMatrix& matrix : slotOf(s).matrices()) bytes += matrix.heapBytes();
    return bytes;
  }

  // The shaved set stays until the step is finished, so that a failed or dropped compute
  // can run again.
  void compute(int s) {
    Slot& slot = slotOf(s);
    CRef<CubCellSet<dim>> cells(new CubCellSet<dim>(slot.set()));
    Stopwatch filter;
    namingOverflow(homologyOf(s), [&] {
      slot.homology = CRef<Homology>(new Homology(cells, typename Homology::RestoreLater(), slot.wholeBox));
    });
    slot.filterTime = ElapsedTime{filter.procTime(), filter.worldTime()};
    reached(s, Point::reduced);
  }

  // After compute(s), on any thread. Matrices into the level that wait for its restore
  // are made beside it.
  void restore(int s) {
    Slot& slot = slotOf(s);
    bool withMatrices = false;
    {
      std::lock_guard<std::mutex> lock(m_linkMutex);
      withMatrices = slot.matricesDue;
      slot.matricesDue = false;
    }
    ElapsedTime restoring{0, 0};
    const auto restoreGenerators = [&] {
      Stopwatch filter;
      namingOverflow(homologyOf(s), [&] { slot.homology().restoreGenerators(); });
      restoring = ElapsedTime{filter.procTime(), filter.worldTime()};
    };
    if (withMatrices)
      besideMatrices(s, restoreGenerators);
    else
      restoreGenerators();
    // The first level is only ever a source of matrices: its generators are all it keeps.
    if (s == 0) {
      slot.homology().releaseReduction();
      markLinked(s);
    }
    if (s > 0) {
      // The reduction and the restoring; the matrices made meanwhile are the link's time.
      fcout << "Construction of the filter took "
            << ElapsedTime{slot.filterTime.proc + restoring.proc, slot.filterTime.world + restoring.world} << std::endl;
    }
    reached(s, Point::restored);
  }

  void link(int s) {
    Slot& slot = slotOf(s);
    if (slot.matrices.empty()) {
      std::string matrices;
      matrices << "The inclusion matrices from level " << level(s - 1) << " to level " << level(s) << " exceed";
      namingOverflow(matrices, [&] { makeMatrices(s); });
    }
    fcout << "Construction of matrices took " << slot.matricesTime << std::endl;
    // Only the generators of this level are needed from now on (as the source of the
    // next level's matrices, and as the final homology).
    slot.homology().releaseReduction();
    markLinked(s);
  }

  // Releases what compute(s), restore(s) and link(s) made, to be made again (no phase runs).
  void drop(int s) {
    Slot& slot = slotOf(s);
    slot.homology = CRef<Homology>();
    slot.matrices = CRef<std::vector<PackedInclusionMatrix>>();
    slot.reduced = slot.restored = slot.matricesBegun = slot.matricesDue = slot.linked = slot.readByNext = false;
    if (s > 0) slotOf(s - 1).readByNext = false;
  }

  void finish(int s, const ElapsedTime& stepTime) {
    Slot& slot = slotOf(s);
    slot.set = CRef<Set>();
    if (s > 0 && m_storeMatrices) {
      requireRoomFor(m_matricesFile, m_matricesName, matricesTextBytes(slot.matrices(), dim),
                     "task=all with storeMatrices=0 skips the file");
      for (int k = 0; k < dim; ++k) m_matricesFile << slot.matrices()[static_cast<std::size_t>(k)].unpacked() << '\n';
    }
    std::vector<int>& bettiRow = m_engine.m_bettiNumbers[static_cast<std::size_t>(s)];
    for (int k = 0; k < dim; ++k) {
      const int betti = slot.homology().bettiNumber(k);
      bettiRow[static_cast<std::size_t>(k)] = betti;
      fcout << "  Betti[" << k << "] is " << betti << std::endl;
      m_bettiFile << betti << " ";
      if (s > 0) {
        // The step's result is dropped below, so its matrix moves into the store.
        m_engine.m_inclusionMatrices()[static_cast<std::size_t>(k)].push_back(
            std::move(slot.matrices()[static_cast<std::size_t>(k)]));
      }
    }
    m_bettiFile << std::endl;
    if (s == 0) return;
    fcout << " Computation completed in " << stepTime << std::endl;

    Slot& below = slotOf(s - 1);
    if (m_bot + s - 1 == m_engine.m_topLevel - 1) m_engine.m_finalHomology = below.homology;
    below.homology = CRef<Homology>();
    slot.matrices = CRef<std::vector<PackedInclusionMatrix>>();
  }

  void closeResultFiles() {
    closeWritten(m_bettiFile, m_bettiName);
    if (m_storeMatrices) closeWritten(m_matricesFile, m_matricesName);
  }

 private:
  // The ends of compute(s) and restore(s), which let matrices be made: the level reduced
  // (the target of its matrices from below), its generators restored (the source of the
  // next level's).
  enum class Point { reduced, restored };

  struct Slot {
    CRef<Set> set;  // the shaved set, until the step is finished
    bool wholeBox = false;  // the set before the shave filled the sub-box
    CRef<Homology> homology;
    CRef<std::vector<PackedInclusionMatrix>> matrices;  // from the level below
    ElapsedTime matricesTime{0, 0};
    ElapsedTime filterTime{0, 0};  // of the reduction
    // Under m_linkMutex: the points of compute(s) reached, the matrices from below begun
    // before the link (due: left to be made beside the restore), link(s) (for step 0 its
    // compute) done, and the matrices of the next level made from this level's generators.
    bool reduced = false;
    bool restored = false;
    bool matricesBegun = false;
    bool matricesDue = false;
    bool linked = false;
    bool readByNext = false;
  };

  Slot& slotOf(int s) { return m_slots[static_cast<std::size_t>(s)]; }

  std::string homologyOf(int s) const {
    std::string what;
    what << "The homology computation of level " << level(s) << " exceeds";
    return what;
  }
  // Runs a stage; an integer overflow fails as `exceeds` (what overflowed, with its verb)
  // and the range.
  template <typename Stage>
  static void namingOverflow(const std::string& exceeds, const Stage& stage) {
    try {
      stage();
    } catch (const CoefficientOverflow&) {
      std::string message = exceeds;
      message << " " << coefficientRange;
      throw message;
    }
  }

  // At a point of step s: makes the matrices that the point allows and no other point has
  // begun, into step s (reduced) or step s + 1 (restored). Those into step s wait for its
  // restore, which is next, to be made beside it. A failure leaves them to the link, which
  // then makes them, or fails, as with one thread.
  void reached(int s, Point point) {
    const int target = point == Point::reduced ? s : s + 1;
    {
      std::lock_guard<std::mutex> lock(m_linkMutex);
      Slot& slot = slotOf(s);
      (point == Point::reduced ? slot.reduced : slot.restored) = true;
      if (target == 0 || target >= m_levels) return;
      Slot& next = slotOf(target);
      if (!next.reduced || !slotOf(target - 1).restored || next.matricesBegun) return;
      next.matricesBegun = true;
      if (point == Point::reduced) {
        next.matricesDue = true;
        return;
      }
    }
    tryMatrices(target);
  }

  void tryMatrices(int s) {
    try {
      makeMatrices(s);
    } catch (...) {
      slotOf(s).matrices = CRef<std::vector<PackedInclusionMatrix>>();
    }
  }

  // Runs `work`, a part of the restore of step s that logs, beside the matrices into step
  // s: neither changes what the other reads (the restore index is the restore's own). The
  // part that runs on another thread logs to this phase's capture and times by its clock,
  // as the phase does; the matrices log nothing.
  template <typename Work>
  void besideMatrices(int s, const Work& work) {
    LogCapture* const log = threadLogCapture();
    parallelFor(2, [&](std::size_t part) {
      if (part == 0) {
        tryMatrices(s);
        return;
      }
      const ThreadClockStopwatches clock;
      if (log == nullptr) {
        work();
        return;
      }
      const CapturingLog capture(*log);
      work();
    });
  }

  void makeMatrices(int s) {
    Slot& slot = slotOf(s);
    Stopwatch time;
    slot.matrices = CRef<std::vector<PackedInclusionMatrix>>(
        new std::vector<PackedInclusionMatrix>(packedInclusionMatrices(slotOf(s - 1).homology(), slot.homology())));
    slot.matricesTime = ElapsedTime{time.procTime(), time.worldTime()};
    bool releaseBelow = false;
    {
      std::lock_guard<std::mutex> lock(m_linkMutex);
      Slot& below = slotOf(s - 1);
      below.readByNext = true;
      releaseBelow = below.linked;
    }
    if (releaseBelow) releaseGenerators(s - 1);
  }

  // At the end of link(s) (for step 0 of its compute). The restored generators of a level
  // are read by the next level's matrices alone; they go once those are made and the
  // level's own link is done (a retry of the level's own link drops the next step, whose
  // matrices then read them again). Those of the level below the top stay, as the final
  // homology.
  void markLinked(int s) {
    bool releaseThis = false;
    {
      std::lock_guard<std::mutex> lock(m_linkMutex);
      Slot& slot = slotOf(s);
      slot.linked = true;
      releaseThis = slot.readByNext;
    }
    if (releaseThis) releaseGenerators(s);
  }

  void releaseGenerators(int s) {
    if (level(s) != m_engine.m_topLevel - 1) slotOf(s).homology().releaseGenerators();
  }

  void openResultFiles() {
    m_matricesName = m_engine.m_prefix + "imatrices.txt";
    m_bettiName = m_engine.m_prefix + "betti.txt";
    if (m_storeMatrices) m_matricesFile = openForWriting(m_matricesName);
    m_bettiFile = openForWriting(m_bettiName);
    m_engine.ensureBettiRows(m_levels);
  }

  Engine& m_engine;
  const int m_bot;
  const bool m_shave;
  const bool m_storeMatrices;
  const int m_levels;
  std::vector<Slot> m_slots;  // sized once: the threads share it, each on its own slots
  std::mutex m_linkMutex;  // the flags of the slots
  CRef<Set> m_previousSet;    // preparing thread only
  std::string m_matricesName;
  std::string m_bettiName;
  std::ofstream m_matricesFile;
  std::ofstream m_bettiFile;
};

#endif
