// Least squares by pseudo-inverse: a one-sided Jacobi decomposition of a tall matrix of three columns.
#include "clubsight/least_squares.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace clubsight {

namespace {

/// The column work of the decomposition, for the 4-row systems of the search without allocation.
template <size_t kFixedRows> double solve(const double *A, const double *b, size_t rows, double x[3]) {
    // Rows up to kFixedRows are worked on in this stack buffer, so the 4-row systems of the search
    // never allocate. Taller systems use the vector. The guard keeps the array at one element when
    // kFixedRows is 0.
    double fixed[kFixedRows > 0 ? kFixedRows * 3 : 1];
    std::vector<double> dynamic;
    double *W = fixed;
    // W is a row-major working copy of A with three columns, because the rotations overwrite its
    // columns in place.
    if (rows > kFixedRows) {
        dynamic.resize(rows * 3);
        W = dynamic.data();
    }
    for (size_t i = 0; i < rows * 3; ++i)
        W[i] = A[i];
    // V gathers every rotation applied to W's columns, so A = W·Vᵀ holds after each step.
    double V[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    constexpr double eps = std::numeric_limits<double>::epsilon();
    // Rotate column pairs until all three are orthogonal: then W = U·Σ and A = U·Σ·Vᵀ.
    for (int sweep = 0; sweep < 30; ++sweep) {
        // A sweep that finds every pair already orthogonal ends the loop early; otherwise it stops
        // after 30 sweeps.
        bool rotated = false;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                // alpha and beta are the squared norms of columns p and q, and gamma is their dot
                // product.
                double alpha = 0, beta = 0, gamma = 0;
                for (size_t r = 0; r < rows; ++r) {
                    const double wp = W[r * 3 + p], wq = W[r * 3 + q];
                    alpha += wp * wp;
                    beta += wq * wq;
                    gamma += wp * wq;
                }
                // The negated test also skips a pair when a column is zero (gamma is 0, so 0 > 0
                // fails) or when NaN appears.
                if (!(std::abs(gamma) > eps * std::sqrt(alpha * beta))) continue;
                rotated = true;
                // t is the tangent of the smaller rotation that zeroes gamma. For alpha = beta,
                // zeta is 0, copysign gives 1 and t = 1/(0+1) = 1, so c = s = 1/√2, a 45° turn.
                const double zeta = (beta - alpha) / (2.0 * gamma);
                const double t = std::copysign(1.0, zeta) / (std::abs(zeta) + std::sqrt(1.0 + zeta * zeta));
                const double c = 1.0 / std::sqrt(1.0 + t * t), s = c * t;
                for (size_t r = 0; r < rows; ++r) {
                    const double wp = W[r * 3 + p], wq = W[r * 3 + q];
                    W[r * 3 + p] = c * wp - s * wq;
                    W[r * 3 + q] = s * wp + c * wq;
                }
                for (int r = 0; r < 3; ++r) {
                    const double vp = V[r][p], vq = V[r][q];
                    V[r][p] = c * vp - s * vq;
                    V[r][q] = s * vp + c * vq;
                }
            }
        if (!rotated) break;
    }
    // Each column of W is σ_j·U_j, so its squared norm is σ_j² and wb[j] = σ_j·U_jᵀb.
    double sigma2[3] = {0, 0, 0}, wb[3] = {0, 0, 0}, largest = 0;
    for (int j = 0; j < 3; ++j) {
        for (size_t r = 0; r < rows; ++r) {
            sigma2[j] += W[r * 3 + j] * W[r * 3 + j];
            wb[j] += W[r * 3 + j] * b[r];
        }
        largest = std::max(largest, std::sqrt(sigma2[j]));
    }
    // Singular values at or below rows·σ_max·eps count as zero. Their terms are left out, which
    // gives the minimum-norm solution of a rank-deficient system.
    const double tolerance = double(rows) * largest * eps;
    x[0] = x[1] = x[2] = 0.0;
    for (int j = 0; j < 3; ++j) {
        if (!(std::sqrt(sigma2[j]) > tolerance)) continue;
        // V_j · (U_jᵀ·b) / σ_j, with U_j = W_j / σ_j.
        const double k = wb[j] / sigma2[j];
        for (int r = 0; r < 3; ++r)
            x[r] += V[r][j] * k;
    }
    // The residual is measured on the original A, and the mean of the squared residuals over the
    // rows is returned.
    double sum = 0.0;
    for (size_t r = 0; r < rows; ++r) {
        const double e = A[r * 3] * x[0] + A[r * 3 + 1] * x[1] + A[r * 3 + 2] * x[2] - b[r];
        sum += e * e;
    }
    return sum / double(rows);
}

}  // namespace

double PseudoInverseSolve(const double *A, const double *b, size_t rows, double x[3]) {
    // With no rows the solution and the error are both zero, and the solver never runs.
    if (rows == 0) {
        x[0] = x[1] = x[2] = 0.0;
        return 0.0;
    }
    // Eight rows fit the stack buffer; larger systems fall back to the heap.
    return solve<8>(A, b, rows, x);
}

}  // namespace clubsight
