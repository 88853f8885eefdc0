#include "core/Int16.h"

#include "core/AppError.h"

#include <cmath>

namespace tnv {

namespace {
[[noreturn]] void overflow()
{
    throw AppError(err::Overflow,
                   QStringLiteral("Overflow: a number went outside the range -32768 to 32767."));
}
} // namespace

qint16 CInt16(double value)
{
    if (!std::isfinite(value))
        overflow();
    // The default rounding mode is round-to-nearest-even, which is what we want.
    const double r = std::nearbyint(value);
    if (r < -32768.0 || r > 32767.0)
        overflow();
    return static_cast<qint16>(r);
}

qint16 Add16(qint16 a, qint16 b)
{
    const int sum = int(a) + int(b);
    if (sum < -32768 || sum > 32767)
        overflow();
    return static_cast<qint16>(sum);
}

} // namespace tnv
