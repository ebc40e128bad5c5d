#include "Platform/ui/OpaqueInterior.hpp"

#include <algorithm>
#include <vector>

namespace platform::ui::detail {

QRect opaqueInterior(const QImage& image) {
    if (image.isNull() || image.format() != QImage::Format_ARGB32_Premultiplied) {
        return {};
    }
    const int w = image.width(), h = image.height(), cx = w / 2, cy = h / 2;
    auto opaque = [&](int x, int y) {
        return qAlpha(reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]) == 255;
    };
    if (!opaque(cx, cy)) {
        return {};
    }
    // The opaque column run through the centre bounds the rows that can take part.
    int top = cy, bottom = cy;
    while (top > 0 && opaque(cx, top - 1)) {
        --top;
    }
    while (bottom + 1 < h && opaque(cx, bottom + 1)) {
        ++bottom;
    }
    // Each of those rows' opaque run through the centre column.
    std::vector<int> left(static_cast<std::size_t>(h)), right(static_cast<std::size_t>(h));
    for (int y = top; y <= bottom; ++y) {
        auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int l = cx, r = cx;
        while (l > 0 && qAlpha(row[l - 1]) == 255) {
            --l;
        }
        while (r + 1 < w && qAlpha(row[r + 1]) == 255) {
            ++r;
        }
        left[std::size_t(y)] = l;
        right[std::size_t(y)] = r;
    }
    // Rows taken symmetrically about the centre row, from the middle out: the rectangle over
    // rows [cy - k, cy + k] spans the narrowest of their runs. The largest such one wins.
    QRect best;
    long long bestArea = 0;
    int l = left[std::size_t(cy)], r = right[std::size_t(cy)];
    for (int k = 0; cy - k >= top || cy + k <= bottom; ++k) {
        int t = std::max(cy - k, top), b = std::min(cy + k, bottom);
        l = std::max({l, left[std::size_t(t)], left[std::size_t(b)]});
        r = std::min({r, right[std::size_t(t)], right[std::size_t(b)]});
        long long area = (long long)(r - l + 1) * (b - t + 1);
        if (area > bestArea) {
            bestArea = area;
            best = QRect(QPoint(l, t), QPoint(r, b));
        }
    }
    return best;
}

} // namespace platform::ui::detail
