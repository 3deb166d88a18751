#pragma once
// The debug log: the line writer behind logError.
//
// Each line goes first to the installed sink, if any, then to the log file,
// if a path is set; with neither, lines are formatted and discarded. The
// first line written to a log file after its path was set deletes the file,
// so every run starts a new log; each line is appended (file mode "ab") as
// 8-bit text followed by CR LF, the file being opened and closed per line.
// A file that cannot be opened drops the line silently.
//
// Threads: any thread may log. The sink is called without a lock and must
// be callable from any thread (a writer only counts itself in and out of it);
// file writes are serialised. Logging does file
// I/O and allocates, so the audio thread never logs.
#include "Core/Text/CString.h"
#include "Core/Text/CStringPtrArray.h"

#include <mutex>

namespace brm {

/// Receives every debug-log line in process.
class CDebugLogSink {
public:
    virtual ~CDebugLogSink() = default;
    /// One line, without line terminator. Any thread.
    virtual void writeLine(const CString& line) = 0;
};

/// A sink that keeps the lines in memory (tests, diagnostics).
class CDebugLogCollector : public CDebugLogSink {
public:
    void writeLine(const CString& line) override;

    /// Number of lines collected so far.
    int32_t count() const;
    /// A copy of line i (0 <= i < count()).
    CString line(int32_t i) const;
    void clear();

private:
    mutable std::mutex m_lock;
    CStringPtrArray m_lines;
};

/// Hands one line to the sink and the log file, when they are set.
void debugLog(const CString& line);

/// Sets the log file path (8-bit text; null or empty: no file). Setting a
/// path re-arms the deletion of the file by the next line written.
void setDebugLogPath(const char* path);

/// Whether a log file path is set (lines go to a file).
bool isDebugLogPathSet();

/// Installs the process-wide sink (null: none). Returns once no thread is
/// inside the sink it replaced, so that sink may be destroyed then. Must not
/// be called from inside a sink (it would wait for itself).
void setDebugLogSink(CDebugLogSink* sink);
CDebugLogSink* debugLogSink();

} // namespace brm
