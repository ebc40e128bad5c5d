// Making both avatar squares of a picture (Lanczos scale to fill, centre crop, JPEG at 0.8 and
// 0.9), as setAvatar does on the main thread, for a 1000 x 600 and a 3000 x 2000 picture. Beside
// it, Python's PIL doing the same job (LANCZOS resize, crop, JPEG quality 80 and 90) on the same
// pixels in the same run.

#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/graphics/ImageEncoder.hpp"

#include <benchmark/benchmark.h>
#include <fstream>
#include <unistd.h>

using namespace marivolt;
namespace foundation = platform::foundation;
namespace graphics = platform::graphics;

namespace {

// A picture with detail everywhere (a gradient crossed by stripes), so the encoder has work.
graphics::Image picture(int width, int height) {
    graphics::Image image(width, height, graphics::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.mutableRow(y);
        for (int x = 0; x < width; ++x) {
            // Integer division keeps each gradient within a byte: the last column of the 1000 wide
            // picture gives 999 * 255 / 1000 = 254.
            row[x * 4 + 0] = std::uint8_t(x * 255 / width);
            row[x * 4 + 1] = std::uint8_t(y * 255 / height);
            // Cells 7 pixels wide and 5 high alternate between 0 and 200. At x = 7, y = 0 the sum
            // is 1 and blue is 200; at x = 7, y = 5 it is 2 and blue is 0.
            row[x * 4 + 2] = std::uint8_t(((x / 7 + y / 5) % 2) * 200);
            row[x * 4 + 3] = 255;
        }
    }
    return image;
}

// The folder is declared first because both paths are built from it, and the pictures exist before
// the constructor body encodes them.
struct Fixture {
    foundation::TemporaryDirectory folder{"kit-profile-avatar-bench"};
    graphics::Image small = picture(1000, 600);
    graphics::Image large = picture(3000, 2000);
    std::filesystem::path smallPNG = folder.path() / "small.png";
    std::filesystem::path largePNG = folder.path() / "large.png";

    Fixture() {
        for (auto [image, path] : {std::pair{&small, smallPNG}, std::pair{&large, largePNG}}) {
            auto png = graphics::encodePNG(*image);
            // The stream is a temporary, so it is flushed and closed at the end of this statement,
            // before Python opens the file.
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), png.size());
        }
    }
};

// Built on the first call and shared by both benchmarks, which call it ahead of their timed loops,
// so drawing and PNG encoding are not measured.
Fixture& fixture() {
    static Fixture* instance = new Fixture();
    return *instance;
}

void BM_AvatarSquares(benchmark::State& state) {
    auto& f = fixture();
    const graphics::Image& image = state.range(0) == 0 ? f.small : f.large;
    for (auto _ : state) {
        auto [small, large] = ProfileManager::encodeAvatars(image);
        benchmark::DoNotOptimize(small.data());
        benchmark::DoNotOptimize(large.data());
    }
}
// Ten iterations match the ten rounds of the Python script.
BENCHMARK(BM_AvatarSquares)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

// The PNG is decoded before the clock starts, so only scaling, cropping and encoding count. For
// 1000 x 600 and side 64 the scale is max(0.064, 0.1067), giving 107 x 64 and a crop starting at x
// = 21. It prints the mean seconds for one pair of squares.
const char* kPythonScript = R"(
import io, sys, time
from PIL import Image
source = Image.open(sys.argv[1]).convert('RGB')
source.load()
def square(image, side, quality):
    scale = max(side / image.width, side / image.height)
    w, h = max(side, round(image.width * scale)), max(side, round(image.height * scale))
    scaled = image.resize((w, h), Image.LANCZOS)
    x, y = (w - side) // 2, (h - side) // 2
    out = io.BytesIO()
    scaled.crop((x, y, x + side, y + side)).save(out, 'JPEG', quality=quality)
    return out.getvalue()
n = 10
start = time.perf_counter()
for _ in range(n):
    square(source, 64, 80)
    square(source, 320, 90)
print((time.perf_counter() - start) / n)
)";

void BM_PythonPILAvatarSquares(benchmark::State& state) {
    auto& f = fixture();
    if (::access("/usr/bin/python3", X_OK) != 0) {
        state.SkipWithError("/usr/bin/python3 is not installed");
        return;
    }
    foundation::Process::Configuration run;
    run.executable = "/usr/bin/python3";
    // With -c, the argument after the script text becomes sys.argv[1], the picture's path.
    run.arguments = {"-c", kPythonScript, (state.range(0) == 0 ? f.smallPNG : f.largePNG).string()};
    auto result = foundation::Process::run(run);
    if (!result.termination.succeeded()) {
        state.SkipWithError(("python failed: " + result.error).c_str());
        return;
    }
    // Python runs once and times itself, so its startup is left out. Each benchmark iteration then
    // reports this same mean, in the seconds that SetIterationTime takes.
    const double perRun = std::stod(result.output);
    for (auto _ : state)
        state.SetIterationTime(perRun);
}
BENCHMARK(BM_PythonPILAvatarSquares)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace
