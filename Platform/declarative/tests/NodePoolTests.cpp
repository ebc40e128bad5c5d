// Nodes are taken from and handed back to free lists of their thread, by size. What such lists can
// get wrong: a block handed to a larger node than it was made for (the node then writes over its
// neighbour), a block handed out while its node still lives, a node freed on another thread than
// the one that made it, or after that thread ended.

#include "Platform/declarative/tests/TestSupport.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace platform::declarative::test {
namespace {

/// A view carrying `N` bytes of a pattern of its own (so its body node holds copies of them, of
/// about that size and more), which its body checks before it lays out a box of its width.
template <std::size_t N> struct Payload : View<Payload<N>> {
    std::array<std::uint8_t, N> bytes{};
    int seed = 0;
    double width = 0;
    std::shared_ptr<int> damaged;

    Payload(int s, double w, std::shared_ptr<int> d) : seed(s), width(w), damaged(std::move(d)) {
        for (std::size_t i = 0; i < N; ++i) {
            bytes[i] = std::uint8_t((i * 31 + std::size_t(seed)) & 0xFF);
        }
    }
    bool intact() const {
        for (std::size_t i = 0; i < N; ++i) {
            if (bytes[i] != std::uint8_t((i * 31 + std::size_t(seed)) & 0xFF)) {
                return false;
            }
        }
        return true;
    }
    AnyView body() const {
        if (!intact()) {
            ++*damaged;
        }
        return box(width, 4);
    }
};

/// A column of payloads of every kind of size: small nodes, nodes near a kilobyte, several
/// kilobytes and over the largest size the lists keep.
AnyView column(int round, const std::shared_ptr<int>& damaged) {
    std::vector<AnyView> rows;
    for (int i = 0; i < 6; ++i) {
        const int seed = round * 7 + i;
        const double w = 10 + i + round % 3;
        switch (i % 6) {
        case 0: rows.push_back(AnyView(Payload<8>(seed, w, damaged))); break;
        case 1: rows.push_back(AnyView(Payload<200>(seed, w, damaged))); break;
        case 2: rows.push_back(AnyView(Payload<700>(seed, w, damaged))); break;
        case 3: rows.push_back(AnyView(Payload<1500>(seed, w, damaged))); break;
        case 4: rows.push_back(AnyView(Payload<3000>(seed, w, damaged))); break;
        default: rows.push_back(AnyView(Payload<6000>(seed, w, damaged))); break;
        }
    }
    return AnyView(VStack(HorizontalAlignment::leading, 0, rows)).id(round);
}

TEST(DeclarativeNodePool, NodesOfEverySizeMadeAfterOthersWereFreedKeepTheirOwnBytes) {
    auto damaged = std::make_shared<int>(0);
    auto view = host(column(0, damaged), {100, 100});
    for (int round = 1; round < 40; ++round) {
        // A new identity each round: the whole column is freed and made again.
        view->setRootView(column(round, damaged));
        view->updateNow();
        const auto laid = frames(*view);
        ASSERT_EQ(laid.size(), 6u) << "round " << round;
        for (std::size_t i = 0; i < laid.size(); ++i) {
            EXPECT_EQ(laid[i].size.width, 10 + double(i) + round % 3) << "round " << round << ", row " << i;
            EXPECT_EQ(laid[i].origin.y - laid[0].origin.y, 4 * double(i)) << "round " << round << ", row " << i;
        }
    }
    EXPECT_EQ(*damaged, 0);
}

TEST(DeclarativeNodePool, NodesFreedOnAnotherThreadOrAfterTheThreadThatMadeThemEnded) {
    auto damaged = std::make_shared<int>(0);
    auto view = host(column(0, damaged), {100, 100});
    ViewGraph& graph = view->graph();
    std::vector<std::unique_ptr<Node>> madeHere;
    for (int i = 0; i < 50; ++i) {
        madeHere.push_back(AnyView(Payload<1500>(i, 10, damaged)).makeNode(graph));
        madeHere.push_back(AnyView(Payload<8>(i, 10, damaged)).makeNode(graph));
    }
    std::vector<std::unique_ptr<Node>> madeThere;
    // Freed on a thread that never made a node; then nodes made, some freed (kept by that thread)
    // and the rest outliving the thread.
    std::thread([&] {
        madeHere.clear();
        for (int i = 0; i < 50; ++i) {
            madeThere.push_back(AnyView(Payload<700>(i, 10, damaged)).makeNode(graph));
        }
        madeThere.resize(20);
        for (int i = 0; i < 10; ++i) {
            madeThere.push_back(AnyView(Payload<700>(i, 10, damaged)).makeNode(graph));
        }
    }).join();
    ASSERT_EQ(madeThere.size(), 30u);
    madeThere.clear();
    // The main thread's nodes as before.
    view->setRootView(column(1, damaged));
    view->updateNow();
    EXPECT_EQ(frames(*view).size(), 6u);
    EXPECT_EQ(*damaged, 0);
}

} // namespace
} // namespace platform::declarative::test
