/*
 * Runs file choosers and yes/no questions as polled jobs, normally by spawning zenity or kdialog
 * and reading what the program prints. A request becomes an argument vector, the spawned child is
 * kept in a map under a new id, and poll() drains its pipe, reaps it and turns exit status and
 * output into a result. The pure helpers for arguments, version text and output parsing hold no
 * state, while the spawn backend guards its map and its program choice with one mutex. A separate
 * lock guards the installed backend pointer, which takes precedence over the built-in backends.
 */
#include "Platform/FileDialog.h"

#include "Platform/Window/OffscreenWindowSystem.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace brm::platform {

namespace {

// Answers nothing: every dialog cancels, every question is "no" (the
// Offscreen window backend, where no program may start).
class CancellingBackend final : public FileDialogBackend {
public:
    // The counter is raised before it is returned, so ids begin at 1 and 0 stays free to mean no
    // job.
    FileDialogJob start(const FileDialogSpec&) override { return ++m_lastJob; }
    FileDialogJob ask(const std::string&, WindowHandle) override { return ++m_lastJob; }
    // No job is recorded, so any id gets this answer; for a question, Cancelled is how "no" is
    // reported.
    FileDialogResult poll(FileDialogJob) override { return {FileDialogState::Cancelled, {}, {}}; }
    void cancel(FileDialogJob) override {}

private:
    std::atomic<FileDialogJob> m_lastJob{0};
};

// A function-local static is built on first use, so the lock is ready even when a backend is
// installed during static initialisation.
std::mutex& backendMutex() {
    static std::mutex mutex;
    return mutex;
}
// Not owned; null selects the built-in backends. Read and written under backendMutex().
FileDialogBackend* g_installed = nullptr;

std::string decimal(uint64_t value) { return std::to_string(value); }

// A filter description goes into zenity's "name | pattern" form: its own
// '|' would split it, and a line feed would split kdialog's filter list.
std::string cleanDescription(const std::string& description) {
    std::string out = description;
    for (char& c : out)
        if (c == '|' || c == '\n' || c == '\r')
            c = ' ';
    return out;
}

// Extension "txt" gives "*.txt"; an empty extension gives "*", which also matches names without a
// dot.
std::string pattern(const FileDialogFilter& filter) {
    return filter.extension.empty() ? std::string("*") : "*." + filter.extension;
}

// The filter lines in the order shown: the selected one first.
std::vector<const FileDialogFilter*> filterOrder(const FileDialogSpec& spec) {
    std::vector<const FileDialogFilter*> order;
    // An index past the end falls back to the first filter. With filters A, B, C and index 2 the
    // order becomes C, A, B. The returned pointers point into the spec, so it has to outlive them.
    const size_t selected = spec.selectedFilter < spec.filters.size() ? spec.selectedFilter : 0;
    if (!spec.filters.empty())
        order.push_back(&spec.filters[selected]);
    for (size_t i = 0; i < spec.filters.size(); ++i)
        if (i != selected)
            order.push_back(&spec.filters[i]);
    return order;
}

// The start location: the folder and the proposed name joined.
std::string startLocation(const FileDialogSpec& spec) {
    // The proposed name plays no part when choosing a folder. The closing slash marks the path as
    // a folder to start in, so "/home/u" becomes "/home/u/"; an empty folder stays empty rather
    // than turning into the root.
    if (spec.mode == FileDialogMode::Folder)
        return spec.startFolder.empty() || spec.startFolder.back() == '/' ? spec.startFolder : spec.startFolder + "/";
    if (spec.startFolder.empty())
        return spec.proposedName;
    // "/home/u" and "a.txt" give "/home/u/a.txt". With no proposed name the result ends in the
    // slash and so still names the folder.
    return spec.startFolder + (spec.startFolder.back() == '/' ? "" : "/") + spec.proposedName;
}

} // namespace

FileDialogBackend& fileDialogBackend() {
    {
        // The lock covers only the pointer read and is released before the window system is asked.
        // The reference returned is used without it, which is why an installed backend has to stay
        // alive while callers may hold it.
        std::lock_guard<std::mutex> lock(backendMutex());
        if (g_installed)
            return *g_installed;
    }
    if (dynamic_cast<OffscreenWindowSystem*>(&windowSystem())) {
        static CancellingBackend cancelling;
        return cancelling;
    }
    // Built at the first call that gets this far. Its destructor runs at normal process exit and
    // ends dialogs that are still open.
    static SpawnFileDialogBackend spawning;
    return spawning;
}

void setFileDialogBackend(FileDialogBackend* backend) {
    std::lock_guard<std::mutex> lock(backendMutex());
    g_installed = backend;
}

// --- The answer parser ---------------------------------------------------------------

bool parseDialogOutput(std::string_view output, bool multiSelect, char separator, std::vector<std::string>& answer,
                       std::string& note) {
    answer.clear();
    note.clear();
    // The size is tested first, so the scans below run over a bounded amount of text.
    if (output.size() > kMaxDialogOutput) {
        note = "dialog output longer than " + decimal(kMaxDialogOutput) + " bytes";
        return false;
    }
    if (output.find('\0') != std::string_view::npos) {
        note = "dialog output holds a zero byte";
        return false;
    }
    if (!isValidUtf8(output)) {
        note = "dialog output is not valid UTF-8";
        return false;
    }
    // Removes just the line feed the program adds after its answer. A second one is kept, because
    // a file name may itself end in a line feed.
    if (!output.empty() && output.back() == '\n')
        output.remove_suffix(1);
    std::vector<std::string_view> paths;
    if (multiSelect) {
        size_t start = 0;
        // The bound includes output.size() so that the last piece, which has no separator after
        // it, is handled; start then becomes size + 1 and ends the loop. "/a\n/b" split at a line
        // feed yields "/a" at 0 to 2 and "/b" at 3 to 5.
        while (start <= output.size()) {
            size_t end = output.find(separator, start);
            if (end == std::string_view::npos)
                end = output.size();
            if (end > start)
                paths.push_back(output.substr(start, end - start));
            start = end + 1;
        }
    } else if (!output.empty()) {
        paths.push_back(output);
    }
    // Indexing the first character is valid because empty pieces were never added to paths.
    for (std::string_view path : paths)
        if (path[0] != '/') {
            note = "dialog answer is not an absolute path";
            return false;
        }
    if (paths.size() == 1) {
        answer.emplace_back(paths[0]);
    } else if (paths.size() > 1) {
        // The first path fixes the folder for the whole answer. "/d/a", "/d/b" and "/e/c" give
        // slash 2 and folder "/d", so the answer is "/d", "a", "b" and one path is counted as
        // dropped.
        const size_t slash = paths[0].rfind('/');
        const std::string_view folder = paths[0].substr(0, slash);
        // For a file directly under the root, such as "/a", the part before the slash is empty and
        // "/" has to be put in its place.
        answer.emplace_back(slash == 0 ? std::string_view("/") : folder);
        size_t dropped = 0;
        for (std::string_view path : paths) {
            const size_t s = path.rfind('/');
            // The last slash must sit at the same position and the text before it must match, so
            // files in subfolders are dropped too. A path ending in a slash has no name to add and
            // is also dropped.
            if (s == slash && path.substr(0, s) == folder && s + 1 < path.size())
                answer.emplace_back(path.substr(s + 1));
            else
                ++dropped;
        }
        if (dropped)
            note = decimal(dropped) + " chosen path(s) outside the folder of the first dropped";
        // Only the folder was stored, meaning no path supplied a name. Left alone, that single
        // string would read as one chosen path; cleared, poll() reports a cancel.
        if (answer.size() == 1)
            answer.clear();
    }
    return true;
}

// --- Argument vectors ------------------------------------------------------------------

std::vector<std::string> dialogArguments(DialogProgram kind, const std::string& program, const FileDialogSpec& spec,
                                         bool attach) {
    std::vector<std::string> args{program};
    const std::string start = startLocation(spec);
    const bool withFilters = spec.mode != FileDialogMode::Folder;
    if (kind == DialogProgram::Zenity) {
        args.emplace_back("--file-selection");
        if (spec.mode == FileDialogMode::Save) {
            args.emplace_back("--save");
            args.emplace_back("--confirm-overwrite");
        } else if (spec.mode == FileDialogMode::Folder) {
            args.emplace_back("--directory");
        } else if (spec.multiSelect) {
            args.emplace_back("--multiple");
            args.emplace_back(std::string("--separator=") + dialogSeparator(kind));
        }
        // Without a start location the option is left out, and zenity chooses where to begin.
        if (!start.empty())
            args.push_back("--filename=" + start);
        // A filter described as "Text" with extension "txt" becomes "--file-filter=Text (*.txt) |
        // *.txt". Zenity takes one option per filter, while kdialog below takes them joined in one
        // argument.
        if (withFilters)
            for (const FileDialogFilter* filter : filterOrder(spec))
                args.push_back("--file-filter=" + cleanDescription(filter->description) + " (" + pattern(*filter) +
                               ") | " + pattern(*filter));
        if (attach && spec.owner)
            args.push_back("--attach=" + decimal(spec.owner));
        return args;
    }
    if (attach && spec.owner) {
        args.emplace_back("--attach");
        args.push_back(decimal(spec.owner));
    }
    // The mode is tested here because multiSelect may also be set on a save or folder request,
    // where it is ignored. Zenity's branch gets the same effect from its else-if chain.
    if (spec.mode == FileDialogMode::Open && spec.multiSelect) {
        args.emplace_back("--multiple");
        args.emplace_back("--separate-output");
    }
    args.emplace_back(spec.mode == FileDialogMode::Save     ? "--getsavefilename"
                      : spec.mode == FileDialogMode::Folder ? "--getexistingdirectory"
                                                            : "--getopenfilename");
    // Passed even when empty: kdialog reads its arguments by position, and without this one the
    // filter list would be taken as the start location.
    args.push_back(start);
    if (withFilters) {
        std::string lines;
        for (const FileDialogFilter* filter : filterOrder(spec)) {
            if (!lines.empty())
                lines += '\n';
            lines += cleanDescription(filter->description) + " (" + pattern(*filter) + ")";
        }
        if (!lines.empty())
            args.push_back(lines);
    }
    return args;
}

std::vector<std::string> questionArguments(DialogProgram kind, const std::string& program, const std::string& question,
                                           WindowHandle owner, bool attach) {
    std::vector<std::string> args{program};
    if (kind == DialogProgram::Zenity) {
        args.emplace_back("--question");
        // Makes zenity show the question literally, so a file name containing '&' or '<' is not
        // read as Pango markup.
        args.emplace_back("--no-markup");
        args.push_back("--text=" + question);
        if (attach && owner)
            args.push_back("--attach=" + decimal(owner));
        return args;
    }
    if (attach && owner) {
        args.emplace_back("--attach");
        args.push_back(decimal(owner));
    }
    args.emplace_back("--yesno");
    args.push_back(question);
    return args;
}

// Must agree with the arguments built above: zenity is told to use this control character, which
// is rare in file names, and kdialog's --separate-output puts each path on its own line.
char dialogSeparator(DialogProgram kind) { return kind == DialogProgram::Zenity ? '\x1f' : '\n'; }

bool zenityAcceptsAttach(std::string_view versionOutput) {
    // "3.44.0\n": major and minor; anything unreadable is taken as new.
    size_t i = 0;
    // Reads up to six digits at i and moves i past them, which keeps the value well inside a long.
    // A longer run leaves a digit where the dot is expected, so the text counts as unreadable.
    const auto number = [&](long& value) {
        const size_t begin = i;
        value = 0;
        while (i < versionOutput.size() && versionOutput[i] >= '0' && versionOutput[i] <= '9' && i - begin < 6)
            value = value * 10 + (versionOutput[i++] - '0');
        return i > begin;
    };
    long major = 0;
    long minor = 0;
    // The tests run left to right, so the bounds check comes before the index and i has passed the
    // dot when the minor number is read.
    if (!number(major) || i >= versionOutput.size() || versionOutput[i++] != '.' || !number(minor))
        return false;
    // "3.44.0" gives 3 and 44 and is accepted; "3.91.0" and "4.0.1" are not. Text after the minor
    // number is not looked at.
    return major < 3 || (major == 3 && minor < 91);
}

// --- The spawn backend -------------------------------------------------------------------

SpawnFileDialogBackend::SpawnFileDialogBackend(DialogProgram kind, std::string program)
    : m_chosen(true), m_kind(kind), m_program(std::move(program)) {}

SpawnFileDialogBackend::~SpawnFileDialogBackend() { cancelAll(); }

// Settles m_kind, m_program and m_attachAccepted before a job is built. start() and ask() call it
// with m_mutex held. When no program is found m_chosen stays false, so the next job searches PATH
// again.
bool SpawnFileDialogBackend::choose(std::string& why) {
    if (!m_chosen) {
        for (auto [kind, name] :
             {std::pair{DialogProgram::Zenity, "zenity"}, std::pair{DialogProgram::Kdialog, "kdialog"}}) {
            const std::string path = findOnPath(name);
            if (!path.empty()) {
                m_kind = kind;
                m_program = path;
                m_chosen = true;
                break;
            }
        }
        if (!m_chosen) {
            why = kNoDialogProgramMessage;
            return false;
        }
    }
    if (!m_attachProbed) {
        // Set before the probe runs, so a probe that fails or times out is not repeated;
        // m_attachAccepted then stays false and dialogs open without an owner window.
        m_attachProbed = true;
        if (m_kind == DialogProgram::Kdialog) {
            m_attachAccepted = true;
        } else {
            // Zenity 3.91 and later refuse --attach: ask the version once,
            // waiting at most m_probeTimeout (two seconds by default).
            SpawnedProcess probe;
            if (spawnProcess({m_program, "--version"}, true, probe) == 0) {
                std::string out;
                int exitCode = 0;
                const auto deadline = std::chrono::steady_clock::now() + m_probeTimeout;
                ChildStatus status = ChildStatus::Running;
                while (status == ChildStatus::Running && std::chrono::steady_clock::now() < deadline) {
                    readChildOutput(probe, out, 256);
                    status = reapChild(probe, exitCode);
                    if (status == ChildStatus::Running)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                // Picks up what the child wrote between the last read in the loop and its exit;
                // otherwise the version text could be missed.
                readChildOutput(probe, out, 256);
                // After a timeout the status is still Running, so the option counts as refused
                // whatever was printed.
                m_attachAccepted = status == ChildStatus::Exited && exitCode == 0 && zenityAcceptsAttach(out);
                terminateChild(probe);
            }
        }
    }
    return true;
}

// Expects m_mutex to be held by the caller. A failed spawn still yields a job id, and the error
// text waits in `early` for the first poll.
FileDialogJob SpawnFileDialogBackend::launch(std::vector<std::string> arguments, Job job) {
    const int code = spawnProcess(arguments, true, job.process);
    if (code != 0) {
        job.hasEarly = true;
        job.early = {FileDialogState::Failed, {}, "cannot start " + arguments[0] + ": " + std::strerror(code)};
    }
    const FileDialogJob id = ++m_lastJob;
    m_jobs.emplace(id, std::move(job));
    return id;
}

FileDialogJob SpawnFileDialogBackend::start(const FileDialogSpec& spec) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Job job;
    job.multiSelect = spec.mode == FileDialogMode::Open && spec.multiSelect;
    std::string why;
    if (!choose(why)) {
        job.hasEarly = true;
        job.early = {FileDialogState::Failed, {}, why};
        const FileDialogJob id = ++m_lastJob;
        m_jobs.emplace(id, std::move(job));
        return id;
    }
    // Can only be set after choose(), which decides the kind of program.
    job.separator = dialogSeparator(m_kind);
    return launch(dialogArguments(m_kind, m_program, spec, m_attachAccepted), std::move(job));
}

FileDialogJob SpawnFileDialogBackend::ask(const std::string& question, WindowHandle owner) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Job job;
    job.isQuestion = true;
    std::string why;
    if (!choose(why)) {
        job.hasEarly = true;
        job.early = {FileDialogState::Failed, {}, why};
        const FileDialogJob id = ++m_lastJob;
        m_jobs.emplace(id, std::move(job));
        return id;
    }
    return launch(questionArguments(m_kind, m_program, question, owner, m_attachAccepted), std::move(job));
}

FileDialogResult SpawnFileDialogBackend::poll(FileDialogJob id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_jobs.find(id);
    if (it == m_jobs.end())
        return {FileDialogState::Failed, {}, "unknown dialog job"};
    Job& job = it->second;
    // Ends the job: the id is unknown afterwards, and `it` and `job` must not be touched again.
    // The result is taken by value because callers pass job.early, which the erase destroys.
    const auto finish = [&](FileDialogResult result) {
        terminateChild(job.process);
        m_jobs.erase(it);
        return result;
    };
    if (job.hasEarly)
        return finish(job.early);
    // Drain the pipe before looking at the exit: a child may block on a
    // full pipe until it is read.
    if (!job.outputDone)
        job.outputDone = readChildOutput(job.process, job.output, kMaxDialogOutput);
    if (job.output.size() > kMaxDialogOutput)
        return finish(
            {FileDialogState::Failed, {}, "dialog output longer than " + decimal(kMaxDialogOutput) + " bytes"});
    int exitCode = 0;
    const ChildStatus status = reapChild(job.process, exitCode);
    // A default result has state Running, so the job stays in the map for the next poll.
    if (status == ChildStatus::Running)
        return {};
    // The child may have written its answer after the read above and before it exited, so the pipe
    // is read once more before the output is judged.
    if (!job.outputDone)
        readChildOutput(job.process, job.output, kMaxDialogOutput);
    // Covers the cancel button, "no" to a question and a program ended by a signal. Any output is
    // ignored.
    if (status != ChildStatus::Exited || exitCode != 0)
        return finish({FileDialogState::Cancelled, {}, {}});
    if (job.isQuestion)
        return finish({FileDialogState::Answered, {}, {}});
    FileDialogResult result;
    // On success `reason` may still carry the note about dropped paths, next to an Answered state.
    if (!parseDialogOutput(job.output, job.multiSelect, job.separator, result.answer, result.reason))
        result.state = FileDialogState::Failed;
    else
        result.state = result.answer.empty() ? FileDialogState::Cancelled : FileDialogState::Answered;
    return finish(std::move(result));
}

void SpawnFileDialogBackend::cancel(FileDialogJob id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_jobs.find(id);
    if (it == m_jobs.end())
        return;
    // The program is ended before the entry goes, since the entry holds the only handle to it. A
    // later poll of this id reports an unknown job.
    terminateChild(it->second.process);
    m_jobs.erase(it);
}

int64_t SpawnFileDialogBackend::pidOf(FileDialogJob id) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_jobs.find(id);
    return it == m_jobs.end() ? 0 : it->second.process.pid;
}

void SpawnFileDialogBackend::cancelAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [id, job] : m_jobs)
        terminateChild(job.process);
    m_jobs.clear();
}

// --- The scripted backend ----------------------------------------------------------------

void ScriptedFileDialogBackend::answer(std::vector<std::string> strings, int runningPolls) {
    // Scripts form a queue shared with cancelNext() and failNext(), and start() uses them up in
    // the order they were added.
    m_scripts.push_back({{FileDialogState::Answered, std::move(strings), {}}, runningPolls});
}

void ScriptedFileDialogBackend::cancelNext(int runningPolls) {
    m_scripts.push_back({{FileDialogState::Cancelled, {}, {}}, runningPolls});
}

void ScriptedFileDialogBackend::failNext(std::string reason) {
    m_scripts.push_back({{FileDialogState::Failed, {}, std::move(reason)}, 0});
}

// Questions have their own queue, so scripted answers to them do not shift the scripts meant for
// file dialogs.
void ScriptedFileDialogBackend::answerQuestion(bool yes) { m_questionAnswers.push_back(yes); }

FileDialogJob ScriptedFileDialogBackend::start(const FileDialogSpec& spec) {
    started.push_back(spec);
    // With no script queued the dialog cancels at its first poll.
    Script script{{FileDialogState::Cancelled, {}, {}}, 0};
    if (!m_scripts.empty()) {
        script = m_scripts.front();
        m_scripts.erase(m_scripts.begin());
    }
    m_jobs.emplace(++m_lastJob, std::move(script));
    return m_lastJob;
}

FileDialogJob ScriptedFileDialogBackend::ask(const std::string& question, WindowHandle) {
    questions.push_back(question);
    // With no scripted answer the question is answered "no".
    bool yes = false;
    if (!m_questionAnswers.empty()) {
        yes = m_questionAnswers.front();
        m_questionAnswers.erase(m_questionAnswers.begin());
    }
    m_jobs.emplace(++m_lastJob, Script{{yes ? FileDialogState::Answered : FileDialogState::Cancelled, {}, {}}, 0});
    return m_lastJob;
}

FileDialogResult ScriptedFileDialogBackend::poll(FileDialogJob job) {
    const auto it = m_jobs.find(job);
    if (it == m_jobs.end())
        return {FileDialogState::Failed, {}, "unknown dialog job"};
    // With runningPolls at 2, two polls report Running and the third delivers the result.
    if (it->second.runningPolls > 0) {
        --it->second.runningPolls;
        return {};
    }
    FileDialogResult result = std::move(it->second.result);
    m_jobs.erase(it);
    return result;
}

void ScriptedFileDialogBackend::cancel(FileDialogJob job) {
    // Only a job that was still open is recorded, so cancelling a finished or unknown id leaves no
    // trace in the list.
    if (m_jobs.erase(job))
        cancelled.push_back(job);
}

} // namespace brm::platform
