#pragma once
// Errors: the result of every framework operation that can fail, a CError
// that is null for success or owns an error list.
//
// The code that detects a failure calls makeError with a null error, its
// message and its own source position; every caller that passes the error on
// calls makeError again with it (moved in), its own position and an empty
// message, so a list carries the message followed by the trail of positions
// it travelled through. At the top the error is logged (CErrorPtr), turned
// into text (errorListToText, which takes it) or shown, or dropped.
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
#include <utility>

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

/// An error: null for success, or the owner of one error list. Every
/// operation that can fail returns one, and a caller cannot drop it unseen
/// ([[nodiscard]]): it passes the error on with its own position
/// (makeError), turns it into text (errorListToText), holds it in a CErrorPtr
/// to have it logged, or lets it go on purpose (drop). Move-only; the
/// destructor deletes the list unlogged.
class [[nodiscard]] CError {
public:
    CError() noexcept = default;
    CError(std::nullptr_t) noexcept {}
    explicit CError(CErrorList* list) noexcept : m_list(list) {}
    CError(CError&& other) noexcept : m_list(other.release()) {}
    CError& operator=(CError&& other) noexcept {
        if (this != &other) {
            CErrorList* old = m_list;
            m_list = other.release();
            delete old;
        }
        return *this;
    }
    CError& operator=(std::nullptr_t) noexcept {
        drop();
        return *this;
    }
    CError(const CError&) = delete;
    CError& operator=(const CError&) = delete;
    ~CError() { delete m_list; }

    CErrorList* get() const noexcept { return m_list; }
    CErrorList* operator->() const noexcept { return m_list; }
    CErrorList& operator*() const noexcept { return *m_list; }
    explicit operator bool() const noexcept { return m_list != nullptr; }
    friend bool operator==(const CError& error, std::nullptr_t) noexcept { return error.m_list == nullptr; }

    /// Gives up the list without deleting it; the caller owns it.
    [[nodiscard]] CErrorList* release() noexcept {
        CErrorList* list = m_list;
        m_list = nullptr;
        return list;
    }
    /// Deletes the list, unlogged: for a failure the caller has decided not
    /// to report.
    void drop() noexcept { delete release(); }

private:
    CErrorList* m_list = nullptr;
};

/// Adds to `list` (a new list when null) a message line, when `message` is
/// not empty, and a position line. A message that starts with "@" and holds
/// a space contributes only the text after its first space (its identifier
/// never reaches a line); %1..%5 are filled from the arguments. Returns the
/// list, never null.
CError makeError(CError list, const CString& path, int32_t line, const CString& context, const CString& message,
                 const CString& arg1 = CString::empty(), const CString& arg2 = CString::empty(),
                 const CString& arg3 = CString::empty(), const CString& arg4 = CString::empty(),
                 const CString& arg5 = CString::empty());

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
inline void logError(const CError& error) { logError(error.get()); }
inline constexpr int32_t kLogLineBytes = 1023;

/// Owns an error to the end of its life: the destructor logs the list
/// (logError) and deletes it, so a site that only reports a failure holds the
/// error in a CErrorPtr instead of pairing logError with drop. Move-only; a
/// null handle does nothing. release() hands the error on unlogged; drop()
/// deletes it unlogged.
class CErrorPtr {
public:
    CErrorPtr() noexcept = default;
    explicit CErrorPtr(CError error) noexcept : m_error(std::move(error)) {}
    CErrorPtr(CErrorPtr&& other) noexcept : m_error(other.release()) {}
    /// Logs and deletes the list held before taking `other`'s.
    CErrorPtr& operator=(CErrorPtr&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    CErrorPtr(const CErrorPtr&) = delete;
    CErrorPtr& operator=(const CErrorPtr&) = delete;
    ~CErrorPtr() { reset(); }

    CErrorList* get() const noexcept { return m_error.get(); }
    explicit operator bool() const noexcept { return m_error.get() != nullptr; }

    /// Gives up the error without logging it; the caller owns it.
    [[nodiscard]] CError release() noexcept { return std::move(m_error); }
    /// Logs and deletes the list held now, then holds `error`.
    void reset(CError error = nullptr) noexcept {
        CError old = std::move(m_error);
        m_error = std::move(error);
        logError(old);
    }
    /// Deletes the list without logging it.
    void drop() noexcept { m_error.drop(); }

private:
    CError m_error;
};

/// Empties `out`; for a null error returns false. Otherwise appends every
/// line (all) or only the first one (!all), each followed by CR LF, deletes
/// the list and returns true.
bool errorListToText(CError error, CString& out, bool all);

} // namespace brm
