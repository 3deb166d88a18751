#pragma once
// The multiband split: the process a definition with "is-multiband" yields.
//
// The split does no signal processing of its own. It runs a variable number
// of bands; each band has a band module (a plain process of the split's own
// definition, element base = band index) and, for every input port p of the
// split, a chain of filter processes made from the definitions that
// "multiband-lp" (required), "multiband-hp" and "multiband-pre" name. The
// band modules are the split's instances, so every link out of the split is
// made from every band module.
//
// The band count follows the parameter "multiband-count-param", limited by
// the crossover frequencies of "multiband-freq-param":
//   N = min(B, 1 + the leading frequencies that are >= 0, do not decrease
//           and lie below half the sample rate), N >= 1,
// B being the count rounded half away from zero (1 when it is not finite).
//
// Wiring of band k for port p (M the band's module, H' the high-pass of band
// k - 1 for p, "split p" the split's input port p forwarding):
//   single band (k = 0, last)          split p -> M:p
//   no high-pass, other bands          split p -> L:0, L -> M:p
//   high-pass set, last band k > 0     H' -> M:p
//   high-pass set, not last            src -> L:0, src -> H:0, L -> [P:0, P ->] M:p
//                                      (src: split p for k = 0, else H')
// The last band is rebuilt whenever its position changes, since its wiring
// differs from the other bands'.
//
// Every structural change (bands, chains, run list) happens in the parameter
// hook (preparePorts), when a due event of either parameter arrived or the split's
// inputs changed; the per-block step only walks the run list. A band the
// hook drops is unwired and leaves the run list at once (nothing reads or
// hears it from that step on) but is released at the start of the split's
// next block, so that the block which builds the new bands does not also pay
// for releasing the old ones. In a block processed in real time that block
// only gives the band's kernel state back and retires it to the instance's
// environment (CAudioEnv::retire), whose job deletes it on the background
// worker: deleting a band's processes took about a quarter of the block.
//
// A growth that needs more than kInlineModules new band modules, while
// bands play, is staged so that no step builds them all: the switch to the
// new count is put secondsPerModule of stream time (0.2 ms) per new module
// after the step that saw the change (a timed flag, so the step before ends
// there whatever the host's block size). Until then the current bands play
// on and each step builds up to two new bands per secondsPerModule of its
// length (so the building ends about half-way to the switch): the module
// with its children (buildAhead) and the filters of its chains, unwired and
// out of the run list, each having taken the values due at its time into its
// bindings (absorbDueEvents: the first values of every parameter it binds, the
// bulk of a new band's first step). The step that starts at the switch builds
// what is still missing, sets the staged processes to its time, and wires
// them; their first step then only prepares them. The
// change's other values reach the current bands at once; the band count
// follows 0.2 ms per new module later (5.6 ms from 4 to 32 bands: at 64
// frames and 48 kHz, 13 bands built per block over three blocks, the switch
// in the fifth). A count that stops growing first retires the staged bands.
//
// In a block processed in real time (CBackgroundWorker::RealtimeScope) of
// an instance whose environment has a pool-stock job, a band is built, ahead
// or at the switch, only while the memory pool's stock covers what one
// band's build took before, and as much again as a margin (measured by a
// tally over a staged band's build, the most per size class kept
// process-wide; the tally's set is made off the audio thread; checked before
// each band). A growth that finds the stock short asks the job for a
// restock (one atomic store) and builds nothing more in that step; the next
// steps build on, and the switch waits until every new band is built, so
// the count changes as many steps later as the restock took (a growth of up
// to kInlineModules bands is staged then too). In such blocks the split also
// builds at most one band per kFramesPerStagedBand frames of its step, in the
// switch's block too, whose switch then waits for the rest. The bands played in the
// end are the same. Until a first staged band was measured, and outside such
// blocks (a resume's frame, an offline render), nothing waits.
//
// A change of the band count while bands play crossfades the sum of the
// bands: the bands of the new count are all built anew (staged as above
// when more than kInlineModules). The playing bands stop listening when a
// staged change begins, or at the switch (they play on with the values they
// had), and from the switch fade out while the new ones fade in, both along
// the same raised cosine over the band filter's "xfade-length": each band's
// module fades its output (startOutputFade; a band whose module cannot
// fades its filters' output, the module's input, instead), so that the
// output is (1 - g) times the old bands' sum plus g times the new ones'.
// Keeping a band and giving it the new count's frequency, or adding or
// dropping one, stepped the sum: the bands' filters cover the spectrum
// together, a band added from rest passed the input's current value at
// once, and a dropped one took its share away in one sample. The old bands
// stay wired, silent after their fade, for one more fade length (`fading`)
// and are then dropped as any band is; a count change that arrives
// meanwhile waits for that drop. Through the crossfade each band port
// forwards to the old bands and the new ones together: a change whose two
// counts need more than CAudioProcessPort::kMaxForwards together is made in
// place (bands past the limit would not be fed). Whenever it applies its
// structure off the audio thread (its first build included) the split
// reserves what a change of up to that many bands takes, the band ports'
// forwards among it (reserveChangeStorage), so that a change there grows
// none of it. A split with a high-pass chain, and bands
// that cannot fade (bandsFade), change the count in place as before, and so
// does a split that has run no step since it was made or prepared
// (playedSincePrepare): a program set while the plug-in was suspended is
// applied by the resume's first frame, and the host's first block must
// hear it whole, not the bands of the count before fading out.
//
// The gain that follows the bands' sum may depend on the band count (the
// parameter "multiband-gain-param" names, optional; the process after the
// split applies it, and it changes with the count, at the same time): a
// count change gives it the new count's value at once, while the bands of
// the old count still play until the switch and fade out after it. Each
// set of bands is heard at the gain its count was made for: the split
// scales the playing bands' output by the gain they were applied with over
// the one in force (setOutputScale of the module, or of the filters where
// it fades those), from the step that takes the gain's change on, and the
// fading bands' by the gain of theirs, so that the output is
// (1 - g) times the old bands' sum at the old gain plus g times the new
// ones' at the new gain. A gain that changes while the count stays is the
// playing bands' at once (unless a change waits: then at its switch, or at
// the drop of the fading bands), as is the gain of a change made in place.
// Settled, every scale is 1 and nothing is scaled. For this to hold the
// gain after the split must take its changes as steps, not crossfade them.
//
// A count change that a preset brings (a program, a chunk, the editor's
// preset menu) has its bands built on the thread that applies the preset:
// the split is a builder of the parameter collector
// (CAudioParamCollector::AheadBuilder), and applyPreset, before it hands
// the values over, has every builder build what the new values ask for,
// under the build locks (no structure change on the audio thread
// meanwhile) and inside a ValuesAheadScope. The split reads the count from
// the parameters' current values and, when it differs from the bands it
// runs, builds every band of the new count (module with children and
// filters, as buildStagedBand does, without taking events: their listeners
// join on the audio side) into a set of its own (CAudioProcessMBAhead),
// published by an atomic exchange (no more than kMostUntaken wait untaken;
// a change within kAheadInterval of the last set, a burst, is left to the
// audio thread).
// The audio thread takes the newest set at the start of a block (older
// ones, never used, stop listening and are retired); the hand-over of that
// block has joined the set's listeners, whose first values the bands take
// from the next step on, as staged bands do (absorbIntoStaged). A
// structure change to the set's count moves its bands into the free staged
// slots (stagedFromAhead); a change to another count retires the set, and
// so does a set unused for kAheadSeconds. A crossfade to such bands is
// staged: the playing bands stop listening, and from the step after the
// one that took the set the new bands are wired ahead of the switch with
// their output silent (warming), one per kFramesPerWarmBand frames of a
// step (8 in a 64-frame block), so that their first steps (modules and
// filters prepared) fall in several blocks; the switch follows
// once all are wired and fades them in. The count is heard that much
// later: 32 new bands at 64 frames switch about 6 ms after the block that
// brought the values, which comes once the preset's build (a few ms for 32
// bands) has left the locks. Automation of the count in a block keeps the
// staged path above.
//
// A band module is built with its children (CAudioProcess::buildAhead),
// whether at once or ahead. On the audio thread a tally running there (a
// meter start's) is paused for the structure change: band builds are
// measured apart.
//
// Threads: init on the instance-creating thread; everything else on the
// thread that runs the graph's steps (the audio thread). A structural change
// and the deletion of dropped bands make and delete processes, which bind
// parameters and add or drop remaps: they run under the parameter
// collector's instance and collector locks, which a block processed in real
// time only tries (CAudioParamCollector::BuildScope). Held by another
// thread, the change stays due (buildDue) and is tried again at each step,
// the current bands playing on; dropped bands wait in `retired`. A step
// without structural change allocates nothing and takes no lock.
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Graph/CAudioProcessParamBinding.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/CPtrArray.h"

#include <atomic>
#include <memory>
#include "Core/Text/CString.h"

#include <cstdint>

namespace brm {

class CBackgroundJob;

/// One band of a multiband split; owns its module and filter processes.
/// A dropped band may be retired to the instance's environment, which
/// deletes it on the background worker.
struct CAudioProcessMBBand : CRetired {
    using PortMap = CArray<uint8_t, 32>;
    using ProcessList = CPtrArray<CAudioProcessBase>;

    /// Position of the band, 0 = lowest.
    uint32_t index = 0;
    /// Per port number: 1 when the band has built its chain for that port.
    PortMap portMap;
    /// Per port number: the band's pre-filter, low-pass and high-pass
    /// processes (null where there is none).
    ProcessList preProcs;
    ProcessList lpProcs;
    ProcessList hpProcs;
    CAudioProcessBase* module = nullptr;
    /// The band's chains were wired as those of the last band.
    bool wiredLast = false;
    /// The factor its output is scaled by (setOutputScale of its module,
    /// else of its filters): the gain after the sum its count was made for
    /// over the one in force (see CAudioProcessMB::bandsGain).
    double scale = 1.0;

    CAudioProcessMBBand() = default;
    /// Deletes the module, then the high-pass, low-pass and pre-filter
    /// processes (each list from the last to the first).
    ~CAudioProcessMBBand() override;
    /// stopListening of the module and the filter processes.
    void stopListening();
    /// releaseKernelState of the module and the filter processes and of
    /// every process below them.
    void releaseKernelState();
    CAudioProcessMBBand(const CAudioProcessMBBand&) = delete;
    CAudioProcessMBBand& operator=(const CAudioProcessMBBand&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }
};

/// The bands a host thread built ahead for a count change (see above): up
/// to kMaxBands, by band index; `older` links sets published before it that
/// the audio thread has not taken yet.
struct CAudioProcessMBAhead {
    static constexpr int32_t kMaxBands = 64;
    int32_t count = 0;
    CAudioProcessMBBand* bands[kMaxBands] = {};
    CAudioProcessMBAhead* older = nullptr;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }
};

class CAudioProcessMB : public CAudioProcessBase, public CAudioParamCollector::AheadBuilder {
public:
    using PortMap = CAudioProcessMBBand::PortMap;
    /// Ports that get band chains: 0 to kMaxPorts - 1.
    static constexpr uint32_t kMaxPorts = 32;

    CAudioProcessMB();
    /// Deletes the bands with their processes (unlinkAll first).
    ~CAudioProcessMB() override;

    /// Installs the split as the class multiband definitions instantiate.
    static void provideFactory();

    /// Host thread (CAudioParamCollector::buildAhead): builds the bands of
    /// the count the parameters now ask for, when it differs from the
    /// bands the split runs, into `building`.
    void buildAhead() override;
    /// Publishes `building` for the audio thread (m_published).
    void publishAhead() override;
    /// A set the audio thread took waits this long at most for the change
    /// it was built for (stream time), then it is retired.
    static constexpr double kAheadSeconds = 0.5;

    /// Binds the two parameters (and the gain after the sum, when named)
    /// and finds the filter definitions.
    /// Fails when "multiband-freq-param" or "multiband-count-param" is empty
    /// or "multiband-lp" names no process definition.
    CError init() override;
    /// The base's prepare, then that of every process of the run list;
    /// the old bands of a crossfade are dropped at the next step.
    void prepare() override;
    /// The parameter hook: applyParamEvents.
    void preparePorts() override;
    /// Deletes the bands an earlier block dropped, then: schedule, advance
    /// the time, commit (handing the input on to the band chains), run the
    /// run list; until the input is drained.
    void processBlock() override;
    /// Unlinks every process of the run list, then the split.
    void unlinkAll() override;
    /// Every band's and staged band's processes', then the base's.
    void stopListening() override;
    /// The base's, then that of the staged bands and of the dropped bands
    /// that wait in `retired` (the run list's processes are walked by
    /// forEachChild): a retired section's split leaves no kernel buffer to
    /// its destructor.
    void releaseKernelState() override;

    /// Takes the due events of the two parameters and of the gain; when one
    /// was applied, the inputs changed or a change is still due,
    /// applyStructure; then scaleBands.
    void applyParamEvents();
    /// Adjusts the bands' ports and the band count and rebuilds the run
    /// list, under the parameter collector's build locks
    /// (CAudioParamCollector::BuildScope); when they are not free, nothing
    /// changes and buildDue is set: the split's next step tries again.
    /// Then scaleBands.
    void applyStructure();
    /// Built ahead: its first build, every band at once (nothing plays).
    void buildAheadLike(const CAudioProcessBase* live) override;
    /// Every process of the run list.
    void forEachChild(void (*fn)(void*, CAudioProcessBase*), void* arg) override;

    /// The band count rule for the values of group g (see above).
    static int32_t bandCountFor(const CAudioParamStorage& count, const CAudioParamStorage& freqs, int32_t g,
                                double sampleRate);

    /// The most pool blocks of size class `c` that one staged band's build
    /// took (its module with its children and its filters, with the
    /// parameter-change records and list nodes they append) in any split
    /// of the process so far; 0 before the first.
    static int32_t stagedBandBlocks(unsigned c);
    /// Processes (band modules and their filters, not counting a module's
    /// children) that the splits of the process instantiated inside blocks
    /// processed in real time, since the library was loaded: a count change
    /// a host thread prepared builds none there (tests read it).
    static int64_t realtimeBuilds();
    /// Bands' builds the pool-stock job keeps stocked (at 64 frames and
    /// 48 kHz a step builds up to 13).
    static constexpr int32_t kStockedBands = 16;

    /// Grows or shrinks to n bands, rebuilding the last band where its
    /// wiring changes.
    void setBandCount(int32_t n);
    /// Links the ports `wanted` asks for and the band lacks, unlinks the
    /// others.
    void syncBandPorts(CAudioProcessMBBand* band, bool last, const PortMap& wanted);
    /// Creates and wires the band's chain for port p.
    void linkBandPort(CAudioProcessMBBand* band, uint32_t p, bool last);
    /// Undoes linkBandPort.
    void unlinkBandPort(CAudioProcessMBBand* band, uint32_t p);
    /// Deletes the dropped bands that wait in `retired`; in a block
    /// processed in real time of an instance with a retire job, gives their
    /// kernel state back instead and retires them to the environment, whose
    /// job deletes them on the background worker.
    void releaseRetired();
    /// In a block processed in real time with a pool-stock job, a block
    /// builds at most one staged band per this many frames of its step
    /// (4 at 64 frames), the switch's block too.
    static constexpr int32_t kFramesPerStagedBand = 16;

    // --- State --------------------------------------------------------------

    /// Names of the low-pass, high-pass, pre-filter and band module processes:
    /// the split's name followed by ".lp", ".hp", ".pre", ".mod".
    CString lpName;
    CString hpName;
    CString preName;
    CString modName;
    CAudioProcessParamBinding freqStorage;
    CAudioProcessParamBinding countStorage;
    /// The gain after the sum ("multiband-gain-param"; unbound when absent).
    CAudioProcessParamBinding gainStorage;
    /// The gain after the sum in force (1 without the parameter).
    double gainNow() const;
    /// The gain in force when the playing bands' count was applied, and
    /// when that of the fading bands was (see above).
    double bandsGain = 1.0;
    double fadingGain = 1.0;
    /// Sets each playing and fading band's scale from its set's gain and
    /// the gain in force, where it changed.
    void scaleBands();
    /// Every sub-process in run order, then null.
    CArray<CAudioProcessBase*, 4> runList;
    /// Per port number: 1 when the split has that port.
    PortMap portMap;
    /// The bands, lowest first.
    CPtrArray<CAudioProcessMBBand> bands;
    /// Bands dropped by the last structural change: unwired, out of the run
    /// list and of the instances, waiting for releaseRetired.
    CPtrArray<CAudioProcessMBBand> retired;
    /// The set the audio thread took from a host thread's preparation, until
    /// a change to its count adopts it (null: none), and when it took it.
    CAudioProcessMBAhead* ahead = nullptr;
    double aheadSince = 0.0;
    /// `ahead` was taken in the current block (its listeners joined at this
    /// block's hand-over at the earliest), and a change adopted such a set:
    /// its switch waits for the next step, so that the joins, the first
    /// values and the switch's wiring and first steps fall in two blocks.
    bool aheadFresh = false;
    bool adoptedFresh = false;
    /// The staged bands came from such a set: a crossfade to them wires them
    /// ahead of its switch, silent (OutputFade::Silent), at most one per
    /// kFramesPerWarmBand frames of a step, so that their first steps (the
    /// first values applied, modules and filters prepared) fall in several
    /// blocks; the switch comes once all are wired, and fades them in.
    bool stagedFromAhead = false;
    static constexpr int32_t kFramesPerWarmBand = 8;
    /// The stream time from which a staging warms bands (the step after
    /// the one that took the set).
    double warmFrom = 0.0;
    /// The bands wired so ahead of a switch to warmingCount bands, by band
    /// index (null where none yet): in the run list and the instances, not
    /// in `bands`.
    CArray<CAudioProcessMBBand*, 4> warming;
    int32_t warmingCount = 0;
    /// Host side, under the build locks: the set buildAhead is building.
    CAudioProcessMBAhead* building = nullptr;
    /// Bands built ahead for a staged growth (module and filters), by band
    /// index (null where none waits); unwired, out of the run list and of
    /// the instances.
    CArray<CAudioProcessMBBand*, 4> staged;
    /// Set by the timed flags of a staged growth and of the end of a
    /// band crossfade.
    bool stagingDue = false;
    /// A structure change waits for the build locks.
    bool buildDue = false;
    /// Set by the owner of a copied section that runs beside the live one
    /// (an oversampling switch's new chain) once the split has settled: a
    /// change of the band count is not made here but held (structureHeld),
    /// for the owner to prepare a new copy for it off the audio thread;
    /// other changes apply as usual. Cleared by the owner when the copy
    /// takes over, with buildDue set when a change was held, so that the
    /// next step makes it.
    bool holdStructure = false;
    bool structureHeld = false;
    /// Whether the split runs the band count its values ask for, with no
    /// change due, staged or waiting.
    bool settled() const;
    /// The stream time of a staged growth's switch (negative: none), and of
    /// the step that began it.
    double stageSwitchTime = -1.0;
    double stageStartTime = 0.0;
    /// Staged bands built in the current block (reset by processBlock).
    int32_t stagedInBlock = 0;
    /// The bands of the count before a change, fading out or silent after
    /// their fade (deaf, wired, in the run list, still instances), until
    /// fadeEndTime; empty outside a band crossfade.
    CPtrArray<CAudioProcessMBBand> fading;
    double fadeEndTime = -1.0;
    /// The playing bands stopped listening when a staged change that
    /// crossfades began: they are replaced at the switch, whatever the
    /// count is by then (at once, without the crossfade, when the split
    /// was prepared since and has not played yet).
    bool bandsFrozen = false;
    /// A step ran since the split was made or last prepared: only then is
    /// there a sum of bands that was heard to crossfade from.
    bool playedSincePrepare = false;
    /// How the bands fade: 2 their modules' output, 1 their filters' only
    /// (so not a single band, which has none), 0 not at all (count changes
    /// are made in place); -1 until asked of the first band with more
    /// than one band or a module that fades.
    int8_t bandsFade = -1;
    /// The band crossfade's length: the low-pass definition's
    /// "xfade-length" (15 ms when it has none); 0: no crossfade.
    double bandFadeSeconds = 0.015;
    /// New band modules a growth builds at once.
    static constexpr int32_t kInlineModules = 4;
    /// Stream time per staged module (see above); 0: no staging.
    double secondsPerModule = 0.0002;
    CAudioProcessDefBase* preDef = nullptr;
    CAudioProcessDefBase* lpDef = nullptr;
    CAudioProcessDefBase* hpDef = nullptr;

private:
    // Instantiates a band's module or filter into *slot at stream time `at`
    // (negative: the split's time); a failure is logged and leaves the slot
    // empty.
    void makeProcess(CAudioProcessDefBase* def, CAudioProcessBase** slot, const CString* procName, uint32_t k,
                     double at = -1.0);
    // A new band k of n: its module with children and the filters its
    // chains will take, at stream time `at` (see makeProcess).
    CAudioProcessMBBand* makeBand(int32_t k, int32_t n, double at);
    // Audio thread: takes the newest published set into `ahead` (the one it
    // held and older ones are retired).
    void takeAhead();
    // Audio thread, in a structure change to n bands: moves the bands of
    // `ahead` into the free staged slots when it was built for n, retires it
    // when the count moves elsewhere.
    void adoptAhead(int32_t n);
    // Wires staged band k of n silent into `warming`.
    void warmBand(int32_t k, int32_t n);
    // Unwires the warming bands and moves them to `retired`.
    void dropWarming();
    // A staged band joins at this step's time; the filters its wiring as
    // band k (the last or not) does not take go.
    void joinStaged(CAudioProcessMBBand* band, int32_t k, bool last);
    // Stops a set's bands listening and moves them to `retired`; deletes the
    // set.
    void retireAhead(CAudioProcessMBAhead* set);
    // The parameters' full names, as init bound them.
    CString countParamName;
    CString freqParamName;
    // The sets published by buildAhead, newest first; taken by the audio
    // thread.
    std::atomic<CAudioProcessMBAhead*> m_published{nullptr};
    // How many published sets the audio thread has not taken: a split that
    // does not run (a copy waiting beside) gets no more than kMostUntaken.
    std::atomic<int32_t> m_untaken{0};
    static constexpr int32_t kMostUntaken = 2;
    // Host side, under the build locks: when buildAhead last built a set
    // (steady clock, seconds). Changes closer than kAheadInterval (a burst
    // of programs or chunks) leave their bands to the audio thread, as
    // before: built ahead, every change of a burst renewed all the bands
    // and the resident memory of the real-time stress grew by 140 MB a
    // minute (25 to 82 MB with 100 ms between builds).
    double m_lastBuild = -1.0;
    static constexpr double kAheadInterval = 0.4;
    // Registered as a builder with this collector.
    CAudioParamCollector* m_builderOf = nullptr;
    // Set when the split stops listening (a section dropped or retired, a
    // split on its way to deletion): nothing is built ahead for it any more.
    std::atomic<bool> m_deaf{false};
    // The instance's parameter collector (null: none).
    CAudioParamCollector* collector() const;
    // Creates band C (appended) and wires it.
    void appendBand(bool last);
    // Unwires the last band and moves it to `retired`.
    void dropLastBand();
    // Whether a change to n bands crossfades the band sums (see above).
    bool crossfadesTo(int32_t n) const;
    // Off the audio thread: the storage a count change takes on the audio
    // thread, for the most bands it may run at once (kMaxForwards): the
    // band ports' forwards of a split whose changes may crossfade (the old
    // bands and the new ones together), the instances, the band lists and
    // the run list, so that no change there grows them.
    void reserveChangeStorage();
    // The band crossfade: the playing bands fade out into `fading`, n new
    // ones fade in.
    void crossfadeToCount(int32_t n);
    // Starts a band's fade: its module's output, else its filters'.
    void fadeBand(CAudioProcessMBBand* band, OutputFade fade, int32_t frames);
    // Scales a band's output as fadeBand fades it.
    void scaleBand(CAudioProcessMBBand* band, double scale);
    // Unwires the bands of `fading` and moves them to `retired`.
    void dropFading();
    // The first band index a growth from the current count to n makes a
    // new module for.
    int32_t firstNewBand(int32_t n) const;
    // Builds up to the step's share of the band modules a growth to n
    // needs; true when the count may change in this step.
    bool stageModules(int32_t n);
    // How many bands this step of a staging builds: all that are missing
    // when the switch is due, else twice the switch's pace, and in real
    // time at most one per kFramesPerStagedBand frames of the block.
    int32_t stagingBudget(int32_t frames, int32_t missing, bool late, bool realTime) const;
    // Builds band k of n into staged[k] with its modules, the filters its
    // chains will take and their first values.
    void buildStagedBand(int32_t k, int32_t n);
    // Whether the pool's stock covers the builds of `bands` bands and a
    // margin of one more (true while no build was measured).
    static bool stockCovers(int32_t bands);
    // The job to ask for a restock: the environment's, inside a block
    // processed in real time; null elsewhere (nothing waits for the stock).
    CBackgroundJob* stockJob() const;
    // Moves the staged bands at indices >= from to `retired`.
    void retireStaged(int32_t from);
    // Moves the staged bands to the step's time and hands their bindings
    // the changes due by then (their lists would otherwise keep every
    // change until the switch).
    void absorbIntoStaged();
    void rebuildRunList();
};

} // namespace brm
