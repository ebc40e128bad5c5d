#pragma once

#include "Platform/foundation/SystemLog.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace pelwarn::test {

// Collects the system log's entries (debug and up) while it lives.
class LogCapture {
public:
    LogCapture() {
        previousThreshold_ = platform::foundation::SystemLog::threshold();
        platform::foundation::SystemLog::setThreshold(platform::foundation::LogType::debug);
        previousSink_ = platform::foundation::SystemLog::setSink(sink_);
    }
    ~LogCapture() {
        platform::foundation::SystemLog::setSink(previousSink_);
        platform::foundation::SystemLog::setThreshold(previousThreshold_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<platform::foundation::LogEntry> entries() const { return sink_->entries(); }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& entry : sink_->entries()) {
            out.push_back(entry.message);
        }
        return out;
    }
    // How many lines end with `text` (the message follows the location segment).
    std::size_t countEndingWith(const std::string& text) const {
        auto all = lines();
        return std::size_t(std::count_if(all.begin(), all.end(), [&](const std::string& line) {
            return line.size() >= text.size() &&
                   line.compare(line.size() - text.size(), text.size(), text) == 0;
        }));
    }
    // The messages that contain `marker` (an emoji), with everything up to the marker's segment
    // cut: what the component said, in order.
    std::vector<std::string> messagesWith(const std::string& marker) const {
        std::vector<std::string> out;
        for (const auto& line : lines()) {
            auto at = line.find(marker);
            if (at == std::string::npos) {
                continue;
            }
            // "<emoji> [File.cpp:N] function(args) message": the message follows the function's ") ".
            auto close = line.find(") ", at);
            out.push_back(close == std::string::npos ? line.substr(at) : line.substr(close + 2));
        }
        return out;
    }
    void clear() { sink_->clear(); }

private:
    std::shared_ptr<platform::foundation::MemoryLogSink> sink_ =
        std::make_shared<platform::foundation::MemoryLogSink>();
    std::shared_ptr<platform::foundation::LogSink> previousSink_;
    platform::foundation::LogType previousThreshold_ = platform::foundation::LogType::default_;
};

} // namespace pelwarn::test
