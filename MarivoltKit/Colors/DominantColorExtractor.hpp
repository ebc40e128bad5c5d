#pragma once

#include "Platform/core/Task.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/graphics/Color.hpp"
#include "Platform/graphics/Image.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace marivolt {

// Finds the few colours that dominate an image: shrinks it, samples a coarse grid, drops samples
// that are too dark, too bright or too grey, clusters the rest with k-means in RGB and reports
// each cluster's mean with its share of the samples. Immutable after creation; share it freely.
class DominantColorExtractor {
public:
    struct Configuration {
        int colorCount = 3;          // clusters asked for, 1...5
        double maxImageSize = 200;   // the longer side of the shrunken image, in points (pixels here)
        double minSaturation = 0.15; // lowest saturation of a sample that takes part in clustering
        int maxIterations = 20;      // most k-means iterations

        // Limits colorCount to 1...5; the other values are kept as given.
        explicit Configuration(int colorCount = 3, double maxImageSize = 200, double minSaturation = 0.15,
                               int maxIterations = 20);
        // The configuration called `default` elsewhere (a reserved word in C++).
        static Configuration defaultConfiguration() { return Configuration(); }
        bool operator==(const Configuration&) const = default;
    };

    struct DominantColor {
        double red = 0; // sRGB components 0...1
        double green = 0;
        double blue = 0;
        double prominence = 0; // the cluster's share of the clustered samples, 0...1

        bool operator==(const DominantColor&) const = default;

        // "#RRGGBB" of each component times 255, truncated toward zero (components outside 0...1
        // are clamped first, a non-finite one counts as 0).
        std::string hexString() const;
        // The platform colour with these components and alpha 1 (`nsColor` elsewhere).
        platform::graphics::Color color() const;
        // The sRGB components of `color` with the given prominence (`init(color:prominence:)`).
        static DominantColor fromColor(const platform::graphics::Color& color, double prominence);
        // Euclidean distance in RGB; prominence plays no part.
        double distance(const DominantColor& other) const;

        platform::foundation::Json toJSON() const;
        // Needs the four keys as numbers; throws std::invalid_argument otherwise.
        static DominantColor fromJSON(const platform::foundation::Json& json);

        // --- Colour naming in OKLab ---
        struct Lab {
            double L = 0, a = 0, b = 0;
        };
        struct Lch {
            double L = 0, a = 0, b = 0, chroma = 0;
        };
        // One named prototype colour of the naming table.
        struct ColorPrototype {
            std::string identifier;
            double L = 0, a = 0, b = 0;
            // The 43 prototypes in table order, converted once (thread-safe first use).
            static const std::vector<ColorPrototype>& all();
        };
        static constexpr double chromaLimit = 0.02;
        static constexpr double lightnessSplit = 0.5;

        // Gamma-encoded sRGB (0...1) to OKLab.
        static Lab oklab(double red, double green, double blue);
        // The vocabulary word of an OKLab colour: near-grey by lightness, else the nearest prototype.
        static std::string colorName(double L, double a, double b);
        std::string colorName() const;
        Lch oklch() const;
    };

    explicit DominantColorExtractor(Configuration config = Configuration::defaultConfiguration())
        : config_(config) {}

    const Configuration& config() const { return config_; }

    // The dominant colours, most prominent first, computed in a task detached from the caller on
    // the shared background pool. The image is taken by value (move it in); it is only read.
    platform::core::Task<std::vector<DominantColor>> extractColors(platform::graphics::Image image) const;
    // Decodes the bytes first; bytes that do not decode give an empty list.
    platform::core::Task<std::vector<DominantColor>> extractColors(std::vector<std::uint8_t> imageData) const;
    // The names of the dominant colours in prominence order without repeats, at most one per colour.
    platform::core::Task<std::vector<std::string>> colorNames(platform::graphics::Image image) const;
    platform::core::Task<std::vector<std::string>> colorNames(std::vector<std::uint8_t> imageData) const;

    // The synchronous pipeline: the dominant colours of `image`, most prominent first; an empty
    // list when the image has no pixels (a zero side included) or cannot be sampled.
    std::vector<DominantColor> extract(const platform::graphics::Image& image) const;
    // The same for encoded image bytes; bytes that do not decode give an empty list.
    std::vector<DominantColor> extract(std::span<const std::uint8_t> imageData) const;
    // The colours' names in prominence order, repeats dropped (first occurrence kept).
    static std::vector<std::string> names(const std::vector<DominantColor>& colors);

    // The colour samples of an image: a grid with a step of width / 50 (1 below 50 pixels), read
    // from premultiplied pixels (so transparent ones read as black). None for an empty image.
    static std::optional<std::vector<DominantColor>> samplePixels(const platform::graphics::Image& image);

    // k-means over the samples as described in the class comment: deterministic initial
    // centroids at evenly spaced sample indices, ties to the lower index, empty clusters keep
    // their centroid, result sorted by prominence (stable).
    std::vector<DominantColor> kMeans(const std::vector<DominantColor>& samples, int k) const;

private:
    Configuration config_;
};

} // namespace marivolt
