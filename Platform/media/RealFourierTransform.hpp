#pragma once

// The forward discrete Fourier transform of real single-precision samples, for the audio
// analysers. One transform of each size is set up once per process (setting up is not safe from
// several threads; running it is) and shared by every user of that size.

#include <complex>
#include <cstddef>
#include <memory>

namespace platform::media {

class RealFourierTransform {
public:
    /// The process's transform of `size` points (even, at least 2); throws std::invalid_argument
    /// for another size and std::runtime_error when it cannot be set up.
    static std::shared_ptr<const RealFourierTransform> shared(std::size_t size);

    RealFourierTransform(const RealFourierTransform&) = delete;
    RealFourierTransform& operator=(const RealFourierTransform&) = delete;
    ~RealFourierTransform();

    std::size_t size() const { return size_; }

    /// Transforms `size()` samples into the `size() / 2 + 1` coefficients X_0 ... X_{size/2}
    /// (unnormalised: X_k is the sum of x_n e^(-2 pi i k n / size)). Both arrays must be aligned
    /// to 64 bytes, as the transform's vector code is set up for such arrays; the input is kept.
    void forward(const float* samples, std::complex<float>* coefficients) const;

    /// The alignment `forward` needs of both arrays.
    static constexpr std::size_t alignment = 64;

private:
    explicit RealFourierTransform(std::size_t size);
    std::size_t size_;
    void* plan_ = nullptr;
};

} // namespace platform::media
