#pragma once
// The progress line morvelance-render shows on standard error while it
// renders, when standard error is a terminal: one line rewritten in place
// ("\r"), with the share rendered and the time left estimated from the time
// so far. Nothing is shown when standard error is a file or a pipe.
// Header-only, so that its tests can use the formatting as a unit.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace brm::render {

/// Seconds as M:SS, or H:MM:SS from an hour on (rounded up to whole
/// seconds: a time left never reads 0:00 before the end).
inline std::string clockText(double seconds) {
    const int64_t whole = seconds > 0.0 ? int64_t(std::ceil(std::min(seconds, 359999.0))) : 0;
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%d:%02d:%02d", int(whole / 3600), int(whole / 60 % 60), int(whole % 60));
    else
        std::snprintf(text, sizeof text, "%d:%02d", int(whole / 60), int(whole % 60));
    return text;
}

/// The line for `done` of `total` frames after `elapsed` seconds:
/// " 42% rendered, 1:23 left". Before a frame is done, or before a tenth of
/// a second has passed, the time left is not estimated yet.
inline std::string progressText(int64_t done, int64_t total, double elapsed) {
    if (total <= 0 || done >= total)
        return "100% rendered";
    done = done < 0 ? 0 : done;
    const int percent = int(done * 100 / total);
    char text[64];
    if (done == 0 || elapsed < 0.1) {
        std::snprintf(text, sizeof text, "%3d%% rendered", percent);
        return text;
    }
    const double left = elapsed * double(total - done) / double(done);
    std::snprintf(text, sizeof text, "%3d%% rendered, %s left", percent, clockText(left).c_str());
    return text;
}

/// Shows the progress of one render on `to` when it is a terminal.
class ProgressLine {
public:
    /// `enabled`: whether `to` is a terminal. `prefix` starts the line.
    ProgressLine(FILE* to, bool enabled, std::string prefix, int64_t total)
        : m_to(to), m_enabled(enabled), m_prefix(std::move(prefix)), m_total(total),
          m_start(std::chrono::steady_clock::now()), m_shown(m_start) {
        if (m_enabled)
            show(progressText(0, m_total, 0.0));
    }
    /// A render that ends early (a failure) ends the line for the message.
    ~ProgressLine() {
        if (m_enabled) {
            std::fputc('\n', m_to);
            std::fflush(m_to);
        }
    }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    /// Rewrites the line at most four times a second.
    void update(int64_t done) {
        if (!m_enabled)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_shown < std::chrono::milliseconds(250))
            return;
        m_shown = now;
        show(progressText(done, m_total, std::chrono::duration<double>(now - m_start).count()));
    }

    /// The last line, with the time the render took; the line is ended.
    void finish() {
        if (!m_enabled)
            return;
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        show("100% rendered in " + clockText(took));
        std::fputc('\n', m_to);
        std::fflush(m_to);
        m_enabled = false;
    }

private:
    void show(const std::string& text) {
        std::string line = m_prefix + text;
        // Spaces cover what a longer line before left.
        const size_t width = line.size();
        if (line.size() < m_width)
            line.append(m_width - line.size(), ' ');
        m_width = width;
        std::fprintf(m_to, "\r%s", line.c_str());
        std::fflush(m_to);
    }

    FILE* m_to;
    bool m_enabled;
    std::string m_prefix;
    int64_t m_total;
    std::chrono::steady_clock::time_point m_start, m_shown;
    size_t m_width = 0;
};

} // namespace brm::render
