// The least-squares point of a set of planes, by pseudo-inverse.
#pragma once

#include <cstddef>

#include "shared/export.h"

namespace clubsight {

/// x = pinv(A)·b for A of `rows` x 3 (row-major) and b of `rows`: the least-squares solution, the one of
/// least norm when A is rank-deficient. The pseudo-inverse comes from a singular value decomposition of
/// A (one-sided Jacobi); singular values below rows · σmax · ε count as zero. Returns the mean squared
/// residual |A·x − b|² / rows; 0 rows give x = 0 and 0.
QS_EXPORT double PseudoInverseSolve(const double *A, const double *b, size_t rows, double x[3]);

}  // namespace clubsight
