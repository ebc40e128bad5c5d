#pragma once

struct AVFrame;

namespace platform::media {

// Turns HDR pictures (BT.2020 primaries with the PQ or HLG transfer) into BT.709 SDR ones with
// FFmpeg's filters: linear light, BT.709 primaries, a Hable tone curve, BT.709 transfer and matrix,
// full range, 10-bit 4:2:0. One mapper serves one thread and one picture format at a time.
class ToneMapper {
public:
    ToneMapper() = default;
    ~ToneMapper();
    ToneMapper(const ToneMapper&) = delete;
    ToneMapper& operator=(const ToneMapper&) = delete;

    // Whether a picture needs mapping: its transfer is PQ or HLG.
    static bool isHighDynamicRange(const AVFrame* frame);
    // The SDR picture (a new frame the caller frees), or null when the filters fail.
    AVFrame* map(const AVFrame* frame);

private:
    struct Graph;
    Graph* graph_ = nullptr;
};

} // namespace platform::media
