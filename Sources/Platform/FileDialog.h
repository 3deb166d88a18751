#pragma once
// Open, save and folder choosers, and the yes/no question that goes with a
// save: what the system's common dialogs are to the file dialog service
// (UI/Window/CFileDialog.h), as background jobs that never block the caller.
//
// A dialog is a job: start() hands it to the backend and returns at once;
// the caller polls it (the service does from a 50 ms window timer) until it
// is answered, cancelled or failed, and may cancel it. Once poll() has
// reported anything but Running, the job is over and its id is forgotten.
//
// Answers are POSIX paths in the service's form: one full path, or (several
// files chosen) the folder followed by the chosen names. '\' is a character
// of a name like any other.
//
// Backends:
// - SpawnFileDialogBackend runs one dialog program per job, the first of
//   zenity and kdialog on PATH, through the spawn routine (Platform/Spawn.h):
//   an argument vector, never a shell; standard input and error on
//   /dev/null, standard output a non-blocking pipe. Exit status 0 with a
//   path answers; any other end cancels. Output over kMaxDialogOutput bytes,
//   output that is not valid UTF-8 and paths that are not absolute fail the
//   job (the reason says why).
// - ScriptedFileDialogBackend: tests script the answers and read what was
//   asked.
// - Under the Offscreen window backend no program starts: every job cancels
//   and every question is answered "no", unless a backend is installed.
//
// Threads: a backend is used from the editor's UI thread; the installed
// backend is read and set under a lock.
#include "Platform/Window/NativeWindow.h"
#include "Platform/Spawn.h"
#include "Platform/Utf8Strict.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace brm::platform {

/// What a dialog chooses.
enum class FileDialogMode : int32_t { Open = 0, Save = 1, Folder = 2 };

/// One filter line: "<description> (*.<extension>)" matching *.<extension>
/// (an empty extension matches every file).
struct FileDialogFilter {
    std::string description;
    std::string extension;
};

/// What start() shows.
struct FileDialogSpec {
    FileDialogMode mode = FileDialogMode::Open;
    /// The folder the dialog starts in; empty: the dialog's own choice.
    std::string startFolder;
    /// The name proposed in the name box.
    std::string proposedName;
    /// Filter lines in order; `selectedFilter` is shown first (selected).
    std::vector<FileDialogFilter> filters;
    size_t selectedFilter = 0;
    /// The open dialog may return several files.
    bool multiSelect = false;
    /// The window the dialog belongs to (an X window id); 0 for none.
    WindowHandle owner = 0;
};

/// A job's id: never 0.
using FileDialogJob = uint64_t;

enum class FileDialogState : uint8_t { Running, Answered, Cancelled, Failed };

/// What poll() found.
struct FileDialogResult {
    FileDialogState state = FileDialogState::Running;
    /// Answered file dialog: the answer strings (never empty, first one not
    /// empty). A question answered "yes" has none.
    std::vector<std::string> answer;
    /// Failed: why (for the log). Answered: a note on what was dropped, or
    /// empty.
    std::string reason;
};

class FileDialogBackend {
public:
    virtual ~FileDialogBackend() = default;
    /// Starts a dialog; returns its job at once. A dialog that cannot be
    /// shown is a job whose first poll reports Failed or Cancelled.
    virtual FileDialogJob start(const FileDialogSpec& spec) = 0;
    /// Starts a yes/no question (plain text, no mark-up) over `owner`; poll
    /// reports Answered for "yes", Cancelled for "no" or a closed question.
    virtual FileDialogJob ask(const std::string& question, WindowHandle owner) = 0;
    /// The job's state; anything but Running ends it.
    virtual FileDialogResult poll(FileDialogJob job) = 0;
    /// Ends a running job (its program is ended and reaped); unknown jobs
    /// are ignored.
    virtual void cancel(FileDialogJob job) = 0;
};

/// The backend in force: the one installed, else (Offscreen window backend)
/// one that cancels everything, else the process's spawn backend.
FileDialogBackend& fileDialogBackend();
/// Installs a backend (nullptr restores the default); it must outlive its
/// installation.
void setFileDialogBackend(FileDialogBackend* backend);

/// The most bytes a dialog program may print.
inline constexpr size_t kMaxDialogOutput = 1u << 20;
/// The failure reason when neither zenity nor kdialog is on PATH, worded for
/// the person at the editor.
inline constexpr const char* kNoDialogProgramMessage = "No file dialog program found: install zenity or kdialog.";

/// Turns a dialog program's output into answer strings: at most
/// kMaxDialogOutput bytes of valid UTF-8 without zero bytes; one final line
/// feed is dropped; with `multiSelect` the paths are split at `separator`
/// (empty pieces dropped). Every path must be absolute. One path gives
/// {path}; several give {folder of the first, its name, the names of the
/// others in that folder}, and paths in another folder are dropped (noted
/// in `note`). Empty output gives an empty answer (a cancel). False, with
/// `note` saying why, for output that breaks a rule.
bool parseDialogOutput(std::string_view output, bool multiSelect, char separator, std::vector<std::string>& answer,
                       std::string& note);

/// The dialog programs the spawn backend knows.
enum class DialogProgram : uint8_t { Zenity, Kdialog };

/// The argument vector of a dialog (`program` first). `attach` adds the
/// owner window (zenity's --attach, kdialog's --attach) when the request names
/// one.
std::vector<std::string> dialogArguments(DialogProgram kind, const std::string& program, const FileDialogSpec& spec,
                                         bool attach);
/// The argument vector of a yes/no question.
std::vector<std::string> questionArguments(DialogProgram kind, const std::string& program, const std::string& question,
                                           WindowHandle owner, bool attach);
/// The separator of several paths in the program's output.
char dialogSeparator(DialogProgram kind);
/// Whether zenity of this "--version" output accepts --attach (below 3.91).
bool zenityAcceptsAttach(std::string_view versionOutput);

/// One dialog program per job, started through the spawn routine.
class SpawnFileDialogBackend final : public FileDialogBackend {
public:
    /// Picks the first of zenity and kdialog on PATH at its first start.
    SpawnFileDialogBackend() = default;
    /// Runs `program` (a path, or a name looked up on PATH) as a dialog
    /// program of that kind.
    SpawnFileDialogBackend(DialogProgram kind, std::string program);
    /// Ends and reaps every running program.
    ~SpawnFileDialogBackend() override;
    SpawnFileDialogBackend(const SpawnFileDialogBackend&) = delete;
    SpawnFileDialogBackend& operator=(const SpawnFileDialogBackend&) = delete;

    FileDialogJob start(const FileDialogSpec& spec) override;
    FileDialogJob ask(const std::string& question, WindowHandle owner) override;
    FileDialogResult poll(FileDialogJob job) override;
    void cancel(FileDialogJob job) override;

    /// The pid of a running job's program (0 when none); for tests.
    int64_t pidOf(FileDialogJob job) const;
    /// Ends and reaps every running program.
    void cancelAll();
    /// How long the one zenity version probe may take (2 s unless set; a
    /// probe that takes longer counts as a version refusing --attach).
    void setVersionProbeTimeout(std::chrono::milliseconds timeout) { m_probeTimeout = timeout; }

private:
    struct Job {
        SpawnedProcess process;
        std::string output;
        bool isQuestion = false;
        bool multiSelect = false;
        bool outputDone = false;
        char separator = '\n';
        FileDialogResult early; // a job that never started: reported at its first poll
        bool hasEarly = false;
    };
    bool choose(std::string& why);
    FileDialogJob launch(std::vector<std::string> arguments, Job job);

    mutable std::mutex m_mutex;
    bool m_chosen = false;
    bool m_attachProbed = false;
    bool m_attachAccepted = false;
    std::chrono::milliseconds m_probeTimeout{2000};
    DialogProgram m_kind = DialogProgram::Zenity;
    std::string m_program;
    FileDialogJob m_lastJob = 0;
    std::map<FileDialogJob, Job> m_jobs;
};

/// Answers scripted by a test; records what was asked.
class ScriptedFileDialogBackend final : public FileDialogBackend {
public:
    struct Script {
        FileDialogResult result;
        /// Polls that report Running before the result.
        int runningPolls = 0;
    };
    /// The next start answers with these strings (state Answered).
    void answer(std::vector<std::string> strings, int runningPolls = 0);
    /// The next start cancels (or fails with `reason`).
    void cancelNext(int runningPolls = 0);
    void failNext(std::string reason);
    /// The next question is answered yes or no.
    void answerQuestion(bool yes);

    FileDialogJob start(const FileDialogSpec& spec) override;
    FileDialogJob ask(const std::string& question, WindowHandle owner) override;
    FileDialogResult poll(FileDialogJob job) override;
    void cancel(FileDialogJob job) override;

    /// What was asked, in order.
    std::vector<FileDialogSpec> started;
    std::vector<std::string> questions;
    std::vector<FileDialogJob> cancelled;
    /// Jobs started and not yet over.
    size_t runningCount() const { return m_jobs.size(); }

private:
    std::vector<Script> m_scripts;
    std::vector<bool> m_questionAnswers;
    FileDialogJob m_lastJob = 0;
    std::map<FileDialogJob, Script> m_jobs;
};

} // namespace brm::platform
