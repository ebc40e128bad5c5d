/*
 * Converts high dynamic range pictures to standard range BT.709 by running them through an FFmpeg
 * filter graph. The graph is built on the first call to map and reused while the pictures keep the
 * same size, pixel format and transfer function. It is shared by successive calls without a lock,
 * so calls on one mapper must not overlap. A null result means that a step failed or no picture
 * came out.
 */
#include "Platform/media/ToneMapper.hpp"

#include "Platform/media/FFmpegSupport.hpp"

#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

namespace platform::media {

struct ToneMapper::Graph {
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    int width = 0, height = 0, format = -1, transfer = -1;
    // Freeing the graph also frees the source and sink contexts, which are borrowed pointers into
    // it.
    ~Graph() { avfilter_graph_free(&graph); }
};

ToneMapper::~ToneMapper() {
    delete graph_;
}

bool ToneMapper::isHighDynamicRange(const AVFrame* frame) {
    // The two transfer functions are PQ and HLG; a null frame counts as not high dynamic range.
    return frame && (frame->color_trc == AVCOL_TRC_SMPTE2084 || frame->color_trc == AVCOL_TRC_ARIB_STD_B67);
}

AVFrame* ToneMapper::map(const AVFrame* frame) {
    // The source filter is configured for one kind of picture, so a stream going from PQ to HLG at
    // the same size still gets a new graph.
    if (!graph_ || graph_->width != frame->width || graph_->height != frame->height ||
        graph_->format != frame->format || graph_->transfer != frame->color_trc) {
        delete graph_;
        graph_ = new Graph;
        graph_->width = frame->width;
        graph_->height = frame->height;
        graph_->format = frame->format;
        graph_->transfer = frame->color_trc;
        graph_->graph = avfilter_graph_alloc();
        std::string args = "video_size=" + std::to_string(frame->width) + "x" +
                           std::to_string(frame->height) + ":pix_fmt=" + std::to_string(frame->format) +
                           ":time_base=1/90000:pixel_aspect=1/1";
        int rc = avfilter_graph_create_filter(&graph_->source, avfilter_get_by_name("buffer"), "in",
                                              args.c_str(), nullptr, graph_->graph);
        if (rc >= 0) {
            rc = avfilter_graph_create_filter(&graph_->sink, avfilter_get_by_name("buffersink"), "out",
                                              nullptr, nullptr, graph_->graph);
        }
        if (rc < 0) {
            delete graph_;
            // Resetting the pointer keeps a half-built graph from being reused; the next call
            // builds again from scratch.
            graph_ = nullptr;
            return nullptr;
        }
        // The picture's own colour description (read from each frame) into linear light, mapped
        // to BT.709 and down to SDR, then coded as BT.709 full range.
        const char* chain = "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
                            "tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=full,format=yuv420p10le";
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        // The names are seen from outside the chain: the source's output feeds the chain's open
        // input, "in", and the chain's open output, "out", feeds the sink.
        outputs->name = av_strdup("in");
        outputs->filter_ctx = graph_->source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = graph_->sink;
        rc = avfilter_graph_parse_ptr(graph_->graph, chain, &inputs, &outputs, nullptr);
        // Parsing updates both lists to whatever is left unlinked, so they are freed here on
        // success and failure alike.
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        if (rc >= 0) {
            rc = avfilter_graph_config(graph_->graph, nullptr);
        }
        if (rc < 0) {
            delete graph_;
            graph_ = nullptr;
            return nullptr;
        }
    }
    // The source takes over the reference it is given, so it gets a clone and the caller's frame
    // stays intact. The emptied frame structure still has to be freed afterwards.
    AVFrame* in = av_frame_clone(frame);
    if (!in || av_buffersrc_add_frame(graph_->source, in) < 0) {
        av_frame_free(&in);
        return nullptr;
    }
    av_frame_free(&in);
    AVFrame* out = av_frame_alloc();
    if (av_buffersink_get_frame(graph_->sink, out) < 0) {
        av_frame_free(&out);
        return nullptr;
    }
    // The caller owns this frame and releases it with av_frame_free.
    return out;
}

} // namespace platform::media
