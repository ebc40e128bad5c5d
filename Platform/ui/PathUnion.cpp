/*
 * Joins two outlines by handing both to Qt as painter paths and reading the resulting element list
 * back into a Path.
 */
#include "Platform/ui/PathUnion.hpp"

#include <QPainterPath>

namespace platform::ui {

Path pathFromQt(const QPainterPath& q) {
    Path out;
    // Qt stores no close element, so a closed subpath comes back as segments ending at its start
    // point.
    for (int i = 0; i < q.elementCount(); ++i) {
        const auto e = q.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            out.moveTo({e.x, e.y});
            break;
        case QPainterPath::LineToElement:
            out.lineTo({e.x, e.y});
            break;
        case QPainterPath::CurveToElement: {
            // A curve is its first control point followed by two data elements.
            const auto c2 = q.elementAt(i + 1), end = q.elementAt(i + 2);
            out.cubicTo({e.x, e.y}, {c2.x, c2.y}, {end.x, end.y});
            // With a curve at index 4, elements 5 and 6 are consumed here and the loop resumes at
            // 7.
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    out.fillRule = q.fillRule() == Qt::WindingFill ? Path::FillRule::nonZero : Path::FillRule::evenOdd;
    return out;
}

Path united(const Path& a, const Path& b) {
    auto qa = a.toQt(), qb = b.toQt();
    qa.setFillRule(Qt::WindingFill);
    qb.setFillRule(Qt::WindingFill);
    auto joined = qa.united(qb);
    // Must precede the conversion, which copies the fill rule into the result.
    joined.setFillRule(Qt::WindingFill);
    return pathFromQt(joined);
}

} // namespace platform::ui
