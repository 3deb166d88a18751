#include "Core/Text/CDebugLog.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace brm {

namespace {

std::atomic<CDebugLogSink*> g_sink{nullptr};

// Writers inside a sink, counted in two slots by epoch: a writer counts
// itself in the slot of the epoch it saw (checking the epoch again after,
// so it never counts in a slot the setter is already draining), then reads
// the sink. setDebugLogSink swaps the sink, opens the next epoch and waits
// until the old epoch's slot is empty: every writer that may hold the old
// sink has left it. Writers never wait; only the setter does.
std::atomic<uint32_t> g_epoch{0};
std::atomic<int32_t> g_writers[2] = {{0}, {0}};
std::mutex g_setterLock; // one setter at a time

class SinkUse {
public:
    SinkUse() {
        for (;;) {
            m_slot = g_epoch.load() & 1;
            g_writers[m_slot].fetch_add(1);
            if ((g_epoch.load() & 1) == m_slot)
                break;
            g_writers[m_slot].fetch_sub(1);
        }
    }
    ~SinkUse() { g_writers[m_slot].fetch_sub(1, std::memory_order_release); }
    SinkUse(const SinkUse&) = delete;
    SinkUse& operator=(const SinkUse&) = delete;

private:
    uint32_t m_slot = 0;
};

struct LogFile {
    std::mutex lock;
    std::string path;      // empty: no file
    bool firstLine = true; // the next write deletes the file first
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

CString CDebugLogCollector::line(int32_t i) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return *m_lines.at(i);
}

void CDebugLogCollector::clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.deleteAll();
}

void debugLog(const CString& line) {
    {
        SinkUse use;
        if (CDebugLogSink* sink = g_sink.load())
            sink->writeLine(line);
    }

    LogFile& file = logFile();
    std::lock_guard<std::mutex> guard(file.lock);
    if (file.path.empty())
        return;
    if (file.firstLine) {
        file.firstLine = false; // once, whether or not the deletion succeeds
        std::remove(file.path.c_str());
    }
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
    file.firstLine = true;
}

bool isDebugLogPathSet() {
    LogFile& file = logFile();
    std::lock_guard<std::mutex> guard(file.lock);
    return !file.path.empty();
}

void setDebugLogSink(CDebugLogSink* sink) {
    std::lock_guard<std::mutex> guard(g_setterLock);
    g_sink.store(sink);
    const uint32_t old = g_epoch.fetch_add(1) & 1;
    while (g_writers[old].load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
}

CDebugLogSink* debugLogSink() { return g_sink.load(std::memory_order_acquire); }

} // namespace brm
