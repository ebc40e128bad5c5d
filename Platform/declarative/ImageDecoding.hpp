#pragma once

// What the image views' decoding of files has done, for tests and benchmarks, and the switch
// that turns the decoding for the shown size off.

#include <cstddef>

namespace platform::declarative::detail {

/// How many decodes of a file the image views have asked the thread pool for.
std::size_t fileImageDecodesAsked();
/// How many pixels those decodes have given (counted on the thread pool as each one ends),
/// decoded or taken from the recently decoded reductions.
std::size_t fileImagePixelsDecoded();
/// How many of those decodes have ended, decoded or not (counted once their pixels are on their
/// way to the view through the main executor): while it is below the number asked, a picture
/// drawn now may still show a file's smaller pixels, or none.
std::size_t fileImageDecodesEnded();
/// How many times a view took a reduction decoded before for the same unchanged file and size (a
/// card scrolled out and back in): on the thread pool for one of the decodes asked, or at once in
/// the view's draw when the pixels were already kept then.
std::size_t fileImageReductionsReused();
/// How many of those were taken at once in the view's draw, without asking the thread pool (so
/// the view showed its picture in the paint that first drew it).
std::size_t fileImageReductionsShownAtOnce();
/// How many bytes of decoded pixels that no view draws any more the image views keep for views
/// of the same files to come.
std::size_t fileImageReductionBudget();
/// How many decodes were not tried because the same file, unchanged since, gave no pixels
/// before (the view draws nothing, as it did when the decode failed).
std::size_t fileImageFailuresSkipped();
/// True under `MARIVOLT_NO_SHOWN_SIZE_DECODE=1`: every file is decoded at its own size, however
/// small it is shown (how before and after are measured in one build).
bool decodesWholeFiles();
/// True under `MARIVOLT_KEPT_PICTURES_THROUGH_POOL=1`: kept reductions are handed to their views
/// through the thread pool, as files not kept are, so a view draws once without its picture
/// (how before and after are measured in one build).
bool keptPicturesThroughPool();

} // namespace platform::declarative::detail
