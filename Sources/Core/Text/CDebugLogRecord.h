#pragma once
// Debug lines from threads that must not log (the audio thread: logging
// formats text, takes a lock and writes a file).
//
// Such a thread posts a fixed-size record instead: a format of static
// storage and two numbers. The records wait in one process-wide ring of
// kCapacity records; a thread that may log writes them out, in the order
// posted, through debugLog (flushDebugLogRecords; the plug-in adapter calls
// it from every dispatcher call). When the ring is full a record is dropped
// and counted; the next flush writes one line saying how many were dropped.
//
// Formats: "%i" stands for the record's integer, "%f" for its floating
// value with six decimals (no locale), "%%" for '%'; any other character is
// copied.
//
// Threads: posting is lock-free (a compare-and-swap on the write position,
// a sequence number per cell), allocates nothing and makes no system call;
// any thread may post and any thread may flush (several flushing threads
// take records one at a time, each once).
#include <cstdint>

namespace brm {

class CString;

struct CDebugLogRecord {
    /// Records the ring holds.
    static constexpr uint32_t kCapacity = 256;

    const char* format = nullptr;
    int64_t integer = 0;
    double value = 0.0;

    /// The line the record stands for.
    CString text() const;
};

/// Posts a record (`format` of static storage: a string literal); false when
/// the ring was full and the record was dropped.
bool postDebugLog(const char* format, int64_t integer = 0, double value = 0.0);

/// Writes every posted record out through debugLog (a line for dropped
/// records first, when there are any) and returns the lines written. Never
/// on the audio thread.
int32_t flushDebugLogRecords();

/// Records dropped since the process started (counted on a full ring).
uint64_t droppedDebugLogRecords();

} // namespace brm
