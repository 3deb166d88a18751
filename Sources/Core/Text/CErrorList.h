#pragma once
// Error lists: the result of every framework operation that can fail, null
// meaning success.
//
// The code that detects a failure calls makeError with a null list, its
// message and its own source position; every caller that passes the list on
// calls makeError again with the same list, its own position and an empty
// message, so a list carries the message followed by the trail of positions
// it travelled through. At the top the list is logged (logError), turned
// into text (errorListToText, which deletes it) or shown, and deleted.
//
// Lines, in the order makeError adds them:
//   message line:  the message text after its identifier, %1..%5 filled
//                  (absent when the message is empty);
//   position line: path "( " line " ) // " context, or path "( " line " )"
//                  when the context is empty.
// Positions are fixed source paths under Sources/ and line numbers chosen by
// each reporting site, not __FILE__/__LINE__: they are observable behaviour.
//
// A list belongs to one thread at a time and nothing locks it. The list
// object lives on the C heap; its lines and line storage come from the pool.
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CString.h"
#include "Core/Text/CStringPtrArray.h"

#include <cstddef>

namespace brm {

class CErrorList : public CStringPtrArray {
public:
    CErrorList() noexcept = default;

    /// Error lists live on the C runtime heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    /// Set to 1 when the list is made.
    int32_t value() const noexcept { return m_value; }

private:
    int32_t m_value = 1;
};

/// Adds to `list` (a new list when null) a message line, when `message` is
/// not empty, and a position line. A message that starts with "@" and holds
/// a space contributes only the text after its first space (its identifier
/// never reaches a line); %1..%5 are filled from the arguments. Returns the
/// list, never null.
CErrorList* makeError(CErrorList* list, const CString& path, int32_t line, const CString& context,
                      const CString& message, const CString& arg1 = CString::empty(),
                      const CString& arg2 = CString::empty(), const CString& arg3 = CString::empty(),
                      const CString& arg4 = CString::empty(), const CString& arg5 = CString::empty());

/// Fills `out` with `text`, "%n" (n = 1..9) replaced by argument n when there
/// is one (else nothing), "%%" by "%"; a "%" before any other character drops
/// both, and a final "%" is dropped. Arguments may be null (nothing). The
/// output becomes 16-bit when a 16-bit argument or a character above 255
/// arrives. `out` may be the text or an argument. Returns `out`.
CString& formatMessage(const CString& text, CString& out, const CString* const* args, int32_t argCount);
CString& formatMessage(const CString& text, CString& out, const CArray<const CString*, 4>& args);

/// Writes every line of a non-null list to the debug log, as 8-bit text; a
/// line longer than kLogLineBytes bytes is split into pieces of at most that
/// many bytes, each logged as one line. The list stays with the caller.
void logError(const CErrorList* list);
inline constexpr int32_t kLogLineBytes = 1023;

/// Owns an error list to the end of its life: the destructor logs the list
/// (logError) and deletes it, so a site that only reports a failure holds the
/// list in a CErrorPtr instead of pairing logError with delete. Move-only; a
/// null handle does nothing. release() hands the list on unlogged; drop()
/// deletes it unlogged.
class CErrorPtr {
public:
    CErrorPtr() noexcept = default;
    explicit CErrorPtr(CErrorList* list) noexcept : m_list(list) {}
    CErrorPtr(CErrorPtr&& other) noexcept : m_list(other.release()) {}
    /// Logs and deletes the list held before taking `other`'s.
    CErrorPtr& operator=(CErrorPtr&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    CErrorPtr(const CErrorPtr&) = delete;
    CErrorPtr& operator=(const CErrorPtr&) = delete;
    ~CErrorPtr() { reset(); }

    CErrorList* get() const noexcept { return m_list; }
    explicit operator bool() const noexcept { return m_list != nullptr; }

    /// Gives up the list without logging it; the caller owns it.
    CErrorList* release() noexcept {
        CErrorList* list = m_list;
        m_list = nullptr;
        return list;
    }
    /// Logs and deletes the list held now, then holds `list`.
    void reset(CErrorList* list = nullptr) noexcept {
        CErrorList* old = m_list;
        m_list = list;
        if (old != nullptr) {
            logError(old);
            delete old;
        }
    }
    /// Deletes the list without logging it.
    void drop() noexcept { delete release(); }

private:
    CErrorList* m_list = nullptr;
};

/// Empties `out`; for a null list returns false. Otherwise appends every
/// line (all) or only the first one (!all), each followed by CR LF, deletes
/// the list and returns true.
bool errorListToText(CErrorList* list, CString& out, bool all);

} // namespace brm
