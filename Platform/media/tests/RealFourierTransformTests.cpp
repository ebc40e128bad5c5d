// The real forward transform against the defining sum, its sizes and its sharing.

#include "Platform/media/RealFourierTransform.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace platform::media {
namespace {

// Checks the forward real transform against a directly computed Fourier sum, then checks how
// transforms are shared and which sizes are refused. The helper supplies the aligned buffers that
// the comparison passes to the transform: it over-allocates a vector by one alignment's worth of
// bytes and rounds the start address up, which moves it by less than that, so n elements still
// fit. The mask needs the alignment to be a power of two.
template <class T> struct Aligned {
    explicit Aligned(std::size_t n) : storage(n + RealFourierTransform::alignment / sizeof(T)) {
        auto address = reinterpret_cast<std::uintptr_t>(storage.data());
        auto aligned =
            (address + RealFourierTransform::alignment - 1) & ~(RealFourierTransform::alignment - 1);
        data = reinterpret_cast<T*>(aligned);
    }
    std::vector<T> storage;
    T* data;
};

TEST(RealFourierTransform, MatchesTheDefiningSum) {
    for (std::size_t size : {2u, 8u, 2048u}) {
        SCOPED_TRACE(size);
        auto transform = RealFourierTransform::shared(size);
        Aligned<float> samples(size);
        // Real input gives conjugate-symmetric output, so bins 0 to size / 2 hold everything: 5
        // bins for size 8.
        Aligned<std::complex<float>> coefficients(size / 2 + 1);
        for (std::size_t n = 0; n < size; ++n)
            samples.data[n] =
                float(std::sin(0.37 * double(n)) + 0.25 * std::cos(2.1 * double(n)) + (n == 1 ? 1 : 0));
        // Copied before the transform runs, so the reference sum and the final comparison both use
        // untouched input.
        const std::vector<float> kept(samples.data, samples.data + size);
        transform->forward(samples.data, coefficients.data);
        // Small sizes check every bin; 2048 steps by 128, giving 9 bins from 0 to 1024.
        for (std::size_t k = 0; k <= size / 2; k += std::max<std::size_t>(1, size / 16)) {
            std::complex<double> sum = 0;
            for (std::size_t n = 0; n < size; ++n)
                sum +=
                    double(kept[n]) * std::polar(1.0, -2 * std::numbers::pi * double(k * n) / double(size));
            // The tolerance grows with the square root of the size: about 0.0057 for 8 and 0.09
            // for 2048.
            EXPECT_NEAR(coefficients.data[k].real(), sum.real(), 2e-3 * std::sqrt(double(size))) << k;
            EXPECT_NEAR(coefficients.data[k].imag(), sum.imag(), 2e-3 * std::sqrt(double(size))) << k;
        }
        EXPECT_EQ(std::vector<float>(samples.data, samples.data + size), kept) << "the input is kept";
    }
}

TEST(RealFourierTransform, OneTransformPerSizeAndOnlyEvenSizes) {
    // Both pointers live through the comparison, so equality means one shared object.
    EXPECT_EQ(RealFourierTransform::shared(64), RealFourierTransform::shared(64));
    EXPECT_NE(RealFourierTransform::shared(64), RealFourierTransform::shared(128));
    EXPECT_EQ(RealFourierTransform::shared(128)->size(), 128u);
    // Zero is refused too, although it is even.
    for (std::size_t size : {0u, 1u, 3u, 1001u})
        EXPECT_THROW(RealFourierTransform::shared(size), std::invalid_argument) << size;
}

} // namespace
} // namespace platform::media
