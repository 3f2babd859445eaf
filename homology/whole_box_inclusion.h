#ifndef VORREL_HOMOLOGY_WHOLE_BOX_INCLUSION_H
#define VORREL_HOMOLOGY_WHOLE_BOX_INCLUSION_H

#include <vector>

#include "homology/cell_set_homology.h"

// The matrices of CrbIncHom into a target that is its whole box, without projecting: every
// cell of grade 0 is homologous to the target's one generator, so a column of grade 0 is
// the sum of the coefficients of the source's generator (reduced mod 2 where the matrices
// are Z2's); the other grades have no rows. One matrix per entry of the target's generators.
template <int dim>
CRef<std::vector<InclusionMatrix>> wholeBoxInclusionMatrices(const CubCellSetHomology<dim>& source,
                                                             const CubCellSetHomology<dim>& target);

#endif
