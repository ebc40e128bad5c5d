#include "Platform/media/RealFourierTransform.hpp"

#include <fftw3.h>

#include <map>
#include <mutex>
#include <stdexcept>

namespace platform::media {

std::shared_ptr<const RealFourierTransform> RealFourierTransform::shared(std::size_t size) {
    if (size < 2 || size % 2 != 0 || size > (std::size_t(1) << 24)) {
        throw std::invalid_argument("a real Fourier transform needs an even size of at least 2");
    }
    // The planner is not thread-safe: every plan is made under one lock, once per size.
    static std::mutex lock;
    static auto* transforms = new std::map<std::size_t, std::shared_ptr<const RealFourierTransform>>();
    std::lock_guard guard(lock);
    auto& slot = (*transforms)[size];
    if (!slot) {
        slot = std::shared_ptr<const RealFourierTransform>(new RealFourierTransform(size));
    }
    return slot;
}

RealFourierTransform::RealFourierTransform(std::size_t size) : size_(size) {
    // Planned on arrays of the library's own alignment, so the plan applies to every array
    // aligned as `alignment` says.
    float* in = fftwf_alloc_real(size);
    fftwf_complex* out = fftwf_alloc_complex(size / 2 + 1);
    if (in && out) {
        plan_ = fftwf_plan_dft_r2c_1d(int(size), in, out, FFTW_ESTIMATE);
    }
    fftwf_free(in);
    fftwf_free(out);
    if (!plan_) {
        throw std::runtime_error("the " + std::to_string(size) + "-point transform could not be set up");
    }
}

RealFourierTransform::~RealFourierTransform() {
    if (plan_) {
        fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
    }
}

void RealFourierTransform::forward(const float* samples, std::complex<float>* coefficients) const {
    // The real-to-complex plan does not write its input.
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(plan_), const_cast<float*>(samples),
                          reinterpret_cast<fftwf_complex*>(coefficients));
}

} // namespace platform::media
