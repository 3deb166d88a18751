/*
 * Hands each debug line to the sink, if one is set, and then also to the log file, if a path is
 * set. The sink pointer is atomic and the sink is called outside the file lock, while the path and
 * the first-line flag share one mutex. The collector keeps its lines in memory under a lock of its
 * own.
 */
#include "Core/CDebugLog.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace brm {

namespace {

std::atomic<CDebugLogSink*> g_sink{nullptr};

struct LogFile {
    std::mutex lock;
    std::string path;       // empty: no file
    bool firstLine = true;  // the next write deletes the file first
};

LogFile& logFile() {
    static LogFile file;
    return file;
}

} // namespace

void CDebugLogCollector::writeLine(const CString& line) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.add(line);
}

int32_t CDebugLogCollector::count() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines.count();
}

// Returns a copy made under the lock, so a later clear() cannot take the text from the caller.
// count() locks separately, so an index can go stale between the two calls.
CString CDebugLogCollector::line(int32_t i) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return *m_lines.at(i);
}

void CDebugLogCollector::clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.deleteAll();
}

void debugLog(const CString& line) {
    if (CDebugLogSink* sink = g_sink.load(std::memory_order_acquire))
        sink->writeLine(line);

    LogFile& file = logFile();
    std::lock_guard<std::mutex> guard(file.lock);
    if (file.path.empty())
        return;
    if (file.firstLine) {
        file.firstLine = false; // once, whether or not the deletion succeeds
        std::remove(file.path.c_str());
    }
    // Binary append keeps "\r\n" as written, and closing after every line flushes it to the
    // system.
    std::FILE* f = std::fopen(file.path.c_str(), "ab");
    if (f == nullptr)
        return;
    CString narrow(line);
    if (narrow.isWide())
        narrow.makeNarrow();
    std::fwrite(narrow.chars(), 1, size_t(narrow.length()), f);
    std::fwrite("\r\n", 1, 2, f);
    std::fclose(f);
}

void setDebugLogPath(const char* path) {
    LogFile& file = logFile();
    std::lock_guard<std::mutex> guard(file.lock);
    file.path = path != nullptr ? path : "";
    // Set even when the path is unchanged, so naming the same file again starts it afresh.
    file.firstLine = true;
}

void setDebugLogSink(CDebugLogSink* sink) {
    g_sink.store(sink, std::memory_order_release);
}

CDebugLogSink* debugLogSink() {
    return g_sink.load(std::memory_order_acquire);
}

} // namespace brm
