#pragma once

// The playback records' JSON text written straight from the records: byte for byte the compact
// text writeJson gives for their toJSON() values (members in the same order, slashes escaped),
// without building those values first. The same errors too: a non-finite number throws the
// coding::EncodingError toJSON() throws, a string that is not valid UTF-8 the writer's JsonError.

#include "Marivolt/Model/PlayerConfiguration.hpp"
#include "Marivolt/Model/PlayerQueue.hpp"
#include "Marivolt/Model/PlaylistItem.hpp"
#include "Marivolt/Model/SurfaceSettings.hpp"

#include "Platform/foundation/JsonTextWriter.hpp"

#include <string>

namespace marivolt {

void writeJSON(platform::foundation::JsonTextWriter& out, const PlaylistItem& item);
void writeJSON(platform::foundation::JsonTextWriter& out, const PlaybackMode& mode);
void writeJSON(platform::foundation::JsonTextWriter& out, const PlayerQueue& queue);
void writeJSON(platform::foundation::JsonTextWriter& out, const SlotSettings& slot);
// The configuration without its surfaces, as toJSON() (they are stored apart).
void writeJSON(platform::foundation::JsonTextWriter& out, const PlayerConfiguration& configuration);
void writeJSON(platform::foundation::JsonTextWriter& out, const SurfaceSettings& surfaces);

// The whole text of one record.
template <class Record> std::string jsonText(const Record& record) {
    platform::foundation::JsonTextWriter out;
    writeJSON(out, record);
    return out.take();
}

} // namespace marivolt
